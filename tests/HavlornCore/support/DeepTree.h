// A chain of folders nested past the longest path (PATH_MAX) below `top`,
// as a runaway node_modules makes: built and removed level by level through
// open folders, so no call ever takes the whole path (a plain recursive
// removal could not reach its bottom). Header-only. Not thread-safe: one owner.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace havlorn::test {

class DeepTree {
  public:
    // `levels` folders named `name`, each in the one before, the first in top.
    DeepTree(const std::filesystem::path& top, int levels, std::string name = "d") : name_(std::move(name)) {
        bottom_ = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (bottom_ >= 0 && made_ < levels && ::mkdirat(bottom_, name_.c_str(), 0755) == 0) {
            const int next = ::openat(bottom_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(bottom_);
            bottom_ = next;
            ++made_;
        }
    }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;
    // Removes every level it made, from the bottom up.
    ~DeepTree() {
        while (bottom_ >= 0 && made_ > 0) {
            const int parent = ::openat(bottom_, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(bottom_);
            bottom_ = parent;
            if (parent < 0 || ::unlinkat(parent, name_.c_str(), AT_REMOVEDIR) != 0) break;
            --made_;
        }
        if (bottom_ >= 0) ::close(bottom_);
    }

    // How many levels were made (fewer than asked when a mkdir failed).
    int levels() const { return made_; }
    // Deep enough that the path of its bottom is longer than PATH_MAX.
    static int pastLongestPath(const std::string& name = "d") {
        return PATH_MAX / static_cast<int>(name.size() + 1) + 1;
    }

  private:
    std::string name_;
    int bottom_ = -1;
    int made_ = 0;
};

} // namespace havlorn::test
