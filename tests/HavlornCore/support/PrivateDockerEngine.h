// A Docker engine of the test's own: Debian's dockerd started as root on its
// own socket, data root, exec root and pidfile in a temporary folder, with
// two images imported from busybox-static (there is no image registry here):
// `image`, which the tests run containers from, and `unusedImage`, which
// nothing uses. Used by the Docker client and disk scanner tests.
// Not thread-safe: one owner.
#pragma once

#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace havlorn::test {

class PrivateDockerEngine {
  public:
    static constexpr const char* image = "havlorn-test/busybox:1";
    static constexpr const char* unusedImage = "havlorn-test/unused:1";

    PrivateDockerEngine() = default;
    // One engine for a test suite: started and seeded; a problem is written
    // with the log's tail to standard error (tests check it in SetUp).
    static std::unique_ptr<PrivateDockerEngine>
    startForSuite(const std::function<void(PrivateDockerEngine&)>& seed);
    PrivateDockerEngine(const PrivateDockerEngine&) = delete;
    PrivateDockerEngine& operator=(const PrivateDockerEngine&) = delete;
    ~PrivateDockerEngine();

    std::string problem; // empty while the engine runs
    std::filesystem::path root;
    std::string socket;
    std::map<std::string, std::string> ids; // container name -> id

    // Starts the engine and imports the images; any failure lands in `problem`.
    void start();
    // Removes the containers, stops the engine and removes its folder; again is a no-op.
    void stop();

    // `docker run -d` of `image` with the name, options and command; the id
    // goes into `ids`. Does nothing once there is a problem.
    void runContainer(const std::string& name, const std::vector<std::string>& options,
                      const std::vector<std::string>& command);
    // The docker command against this engine: exit code and combined output.
    std::pair<int, std::string> cli(std::vector<std::string> args,
                                    const std::map<std::string, std::string>& extraEnvironment = {});
    std::string log() const;
    // The last part of the engine's log, for a test's failure message.
    std::string logTail(std::size_t bytes = 4000) const;

  private:
    std::string docker_;
    std::unique_ptr<ChildProcess> daemon_;

    void fail(const std::string& why);
    bool makeImages();
};

} // namespace havlorn::test

// In a test's SetUp: nothing while the engine runs; without it a failure
// under CI, else a skip.
#define HAVLORN_REQUIRE_DOCKER_ENGINE(engine)                                                                \
    do {                                                                                                     \
        if (!(engine)->problem.empty())                                                                      \
            HAVLORN_SKIP_OR_FAIL("Docker engine unavailable: " << (engine)->problem);                        \
    } while (0)
