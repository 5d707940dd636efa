// Every test program runs as a private user: before any other code of the
// program (its static objects, Qt, the libraries under test) reads them,
// HOME and every XDG variable point into a new folder under /tmp, removed
// when the program ends. Settings Qt keeps (QtProject.conf), the boot-time
// pin, file-chooser state and every Havlorn file a test writes without
// naming a folder land there, never among the caller's own, and the tests
// run the same whatever the caller set. Linked into every test program.
// A program that a test starts inherits the folder (or whatever the test set
// in its place); one that replaces itself (exec) keeps owning it.
#include "common/PrivateUser.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// "<folder>:<pid of its owner>".
constexpr const char* kVariable = "HAVLORN_TEST_PRIVATE_USER";

// Pointers, not objects: static objects are destroyed before leavePrivateUser runs.
havlorn::test::PrivateUser* made = nullptr;
std::filesystem::path* adopted = nullptr;
pid_t owner = 0;

__attribute__((constructor(101))) void enterPrivateUser() {
    const std::string pid = std::to_string(::getpid());
    if (const char* value = std::getenv(kVariable)) {
        const std::string text(value);
        const auto colon = text.rfind(':');
        // The same process after an exec still owns the folder.
        if (colon != std::string::npos && text.substr(colon + 1) == pid) {
            adopted = new std::filesystem::path(text.substr(0, colon));
            owner = ::getpid();
        }
        return;
    }
    made = new havlorn::test::PrivateUser();
    owner = ::getpid();
    for (const auto& [name, value] : made->environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv(kVariable, (made->root().string() + ":" + pid).c_str(), 1);
}

// Runs after every static object's destructor and atexit handler. A forked
// child that exits leaves the folder to its parent.
__attribute__((destructor(101))) void leavePrivateUser() {
    if (::getpid() != owner) return;
    delete made;
    made = nullptr;
    if (adopted) {
        std::error_code ignored;
        std::filesystem::remove_all(*adopted, ignored);
        delete adopted;
        adopted = nullptr;
    }
}

} // namespace
