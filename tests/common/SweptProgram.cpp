// A program with the test programs' environment whose child outlives it
// unless something ends it: a shell in a session of its own (as a test's
// process tree is) that runs a sleep, whose pid it writes to the file named
// by the first argument. The program then waits to be killed.
#include <signal.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string script = "sleep 300 & echo $! > '" + std::string(argv[1]) + "'; wait";
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (;;)
        ::pause();
}
