/*
 * Checks how build work is recognised, first from a command line alone and then from a process's
 * place in a tree. isBuildCommand() judges one argument list; isBuild() also looks at the process
 * name and climbs through the parents, so a helper started by a build counts as part of it.
 */
#include "HavlornCore/process/BuildTools.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// Without argv a record can be recognised by its name alone.
ProcessRecord rec(std::int32_t pid, std::int32_t ppid, std::string name,
                  std::optional<std::vector<std::string>> argv = std::nullopt) {
    ProcessRecord r;
    r.identity = {pid, 1000};
    r.ppid = ppid;
    r.name = std::move(name);
    r.argv = argv;
    return r;
}

TEST(BuildTools, buildCommands) {
    using V = std::vector<std::string>;
    struct Case {
        std::optional<V> argv;
        bool build;
    };
    // The program is matched by the last part of its path, with case mattering. For swift and the
    // package managers the subcommand decides: "npm ci" is a build, while "npm run build" and a
    // bare "yarn" are not. For perl and sh, the script they run is what counts, even after an
    // option such as -w.
    const std::vector<Case> cases{
        {std::nullopt, false},
        {V{}, false},
        {V{"swift", "build"}, true},
        {V{"swift"}, false},
        {V{"swift", "repl"}, false},
        {V{"/usr/bin/npm", "ci"}, true},
        {V{"npm", "run", "build"}, false},
        {V{"yarn"}, false},
        {V{"pnpm", "install"}, true},
        {V{"/usr/bin/make", "-j8"}, true},
        {V{"/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus", "-quiet"}, true},
        {V{"Make"}, false},
        {V{"node", "server.js"}, false},
        // A script is known by its own name, whatever its cut process name.
        {V{"/usr/bin/perl", "/usr/bin/dpkg-buildpackage", "-us", "-uc"}, true},
        {V{"perl", "-w", "/usr/bin/dpkg-buildpackage"}, true},
        {V{"/bin/sh", "/usr/bin/make", "-j2"}, true},
        {V{"/usr/bin/perl", "/usr/bin/dpkg-query", "-W"}, false},
        {V{"/bin/sh", "./configure"}, false},
        {V{"/bin/sh"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildTools::isBuildCommand(c.argv), c.build)
            << (c.argv && !c.argv->empty() ? (*c.argv)[0] : "-");
}

TEST(BuildTools, walksAncestors) {
    // 201 is a plain node process below "npm install", while 301 is one below "npm run build", so
    // the two differ by their parent. 700 and 701 form a loop, and 800 has a parent without a
    // record; the climb must end in both cases.
    ProcessSnapshot snap(Timestamp(),
                         {
                             rec(1, 0, "systemd"),
                             rec(100, 1, "bash"),
                             rec(200, 100, "npm", std::vector<std::string>{"npm", "install"}),
                             rec(201, 200, "node", std::vector<std::string>{"node", "postinstall.js"}),
                             rec(300, 100, "npm", std::vector<std::string>{"npm", "run", "build"}),
                             rec(301, 300, "node"),
                             rec(400, 1, "Xcode"),
                             rec(401, 400, "helper"),
                             rec(500, 100, "make"),
                             rec(501, 500, "cc1plus"),
                             rec(600, 100, "mold"),
                             rec(700, 701, "a"),
                             rec(701, 700, "b"),
                             rec(800, 9999, "orphan"),
                             rec(900, 100, "Clang"),
                         });
    struct Case {
        std::int32_t pid;
        bool build;
    };
    // The pids used here must exist in the snapshot, because the lookup result is dereferenced
    // without a check.
    for (Case c : {Case{201, true}, Case{301, false}, Case{401, true}, Case{501, true}, Case{600, true},
                   Case{700, false}, Case{800, false}, Case{900, false}, Case{1, false}, Case{100, false}})
        EXPECT_EQ(BuildTools::isBuild(*snap[c.pid], snap), c.build) << c.pid;
    // The extra name turns 301 from false to true; it has no argv, so its process name is what
    // matches.
    EXPECT_TRUE(BuildTools::isBuild(*snap[301], snap, {"node"}));
}

} // namespace
