// Runs the built havlorn tool as a child with pipes on standard input and
// output, standard error in a file, and a chosen environment, for the
// command-line tests that talk to it the way a client does. Header-only.
// Not thread-safe: one owner.
#pragma once

#include "HavlornLogic/shared-files/LockedFile.h"
#include "common/TestTime.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace havlorn::test {

class ToolChild {
  public:
    // env: the whole environment of the child (nothing is inherited).
    ToolChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const std::filesystem::path& stderrFile) {
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (err >= 0) ::dup2(err, 2);
            std::vector<std::string> envText;
            for (const auto& [k, v] : env)
                envText.push_back(k + "=" + v);
            std::vector<char*> envp;
            for (auto& e : envText)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            std::string tool = HAVLORN_CLI_PATH;
            std::vector<std::string> copy = args;
            std::vector<char*> argv{tool.data()};
            for (auto& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execve(tool.c_str(), argv.data(), envp.data());
            ::_exit(121);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ToolChild(const ToolChild&) = delete;
    ToolChild& operator=(const ToolChild&) = delete;
    ~ToolChild() {
        closeInput();
        closeOutput();
        if (pid_ > 0 && !exit_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(in_, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    void closeOutput() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // Reads until `done(received)` holds, the output ends or the time
    // (scaled) is up.
    template <typename Done>
    std::string readUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const Deadline deadline(limit);
        while (!done(received_)) {
            if (deadline.passed() || out_ < 0) break;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, deadline.leftMillis()) <= 0) break;
            char buffer[65536];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    // Everything received so far; take() also forgets it.
    const std::string& received() const { return received_; }
    std::string take() { return std::exchange(received_, std::string()); }

    // The exit code, waiting at most `limit` (scaled); nullopt when still
    // running (then killed) or killed by a signal.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const Deadline deadline(limit);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exit_ = true;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            if (deadline.passed()) return std::nullopt;
            ::usleep(5000);
        }
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool exit_ = false;
    std::string received_;
};

} // namespace havlorn::test
