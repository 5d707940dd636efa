// The Docker engine the state's and the views' Docker tests share: one
// private engine per test program with the compose project "shop" (services
// web and db, containers shop-web and shop-db) and the plain container
// "loner", all idle loops that end on TERM, restocked before each case. A
// test fixture derives from ShopDockerTest and points its state at the
// engine with useEngine().
// Not thread-safe: the test's main thread.
#pragma once

#include "Havlorn/State/support/StateHarness.h"
#include "HavlornCore/support/PrivateDockerEngine.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace havlorn::test {

class ShopDockerTest : public ::testing::Test {
  public:
    static std::unique_ptr<PrivateDockerEngine>& engine() {
        static std::unique_ptr<PrivateDockerEngine> shared;
        return shared;
    }

    static void SetUpTestSuite() { engine() = PrivateDockerEngine::startForSuite(restock); }
    static void TearDownTestSuite() { engine().reset(); }
    // A case may stop the project, remove a container or stop the engine:
    // each one starts from the shop as seeded, in any order.
    void SetUp() override {
        if (engine()->problem.empty() && engine()->root.empty())
            engine() = PrivateDockerEngine::startForSuite(restock);
        else
            restock(*engine());
        HAVLORN_REQUIRE_DOCKER_ENGINE(engine());
    }

    // Runs the shop's containers that are missing and starts those stopped.
    static void restock(PrivateDockerEngine& e) {
        if (!e.problem.empty()) return;
        const auto [code, out] = e.cli({"ps", "-a", "--format", "{{.Names}} {{.State}}"});
        if (code != 0) {
            e.problem = "docker ps failed: " + out;
            return;
        }
        std::map<std::string, std::string> states; // name -> state
        std::istringstream listing(out);
        for (std::string name, state; listing >> name >> state;)
            states[name] = state;
        const char* idle = "trap 'exit 0' TERM; while true; do sleep 0.2; done";
        for (const char* service : {"web", "db", ""}) {
            const std::string name = *service ? std::string("shop-") + service : "loner";
            std::vector<std::string> labels;
            if (*service)
                labels = {"--label", "com.docker.compose.project=shop", "--label",
                          std::string("com.docker.compose.service=") + service};
            if (!states.contains(name))
                e.runContainer(name, labels, {"/bin/sh", "-c", idle});
            else if (states[name] != "running") {
                const auto [started, why] = e.cli({"start", name});
                if (started != 0) e.problem = "docker start " + name + " failed: " + why;
            }
        }
    }

    // The state's Docker requests go to the engine, with a limit that only
    // bounds a hang (a statistics request alone takes a second); the sampler
    // is held.
    static void useEngine(StateHarness& h) {
        h.fakes.services().dockerEnvironment["DOCKER_HOST"] = "unix://" + engine()->socket;
        h.fakes.services().dockerTimeout = scaledSeconds(60);
        h.fakes.sampler->holdSamples = true;
    }

    static const DockerGroup* shopGroup(const AppState& s) {
        const auto it = std::find_if(s.dockerGroups().begin(), s.dockerGroups().end(),
                                     [](const DockerGroup& g) { return g.project == "shop"; });
        return it == s.dockerGroups().end() ? nullptr : &*it;
    }
    // Containers the engine runs with the label.
    static std::string runningWith(const std::string& label) {
        const auto [code, out] = engine()->cli({"ps", "-q", "--filter", "label=" + label});
        return code == 0 ? out : "error: " + out;
    }
};

} // namespace havlorn::test
