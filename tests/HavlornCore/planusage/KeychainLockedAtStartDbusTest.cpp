// The token store against a keyring that is locked from its start, as after
// a login that did not unlock it: gnome-keyring then knows a stored item only
// by its hashed attributes, not by its schema name. The item is stored over
// D-Bus by a child (as the store writes it, schema name included) before this
// process touches the Secret Service, whose connection libsecret keeps: after
// other cases the test runs in a new copy of the program.
#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/FreshProcess.h"
#include "HavlornCore/support/PrivateSessionBus.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

const char* kStore = R"(
import dbus, sys
bus = dbus.SessionBus()
service = bus.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets')
_, session = service.OpenSession('plain', dbus.String('', variant_level=1),
                                 dbus_interface='org.freedesktop.Secret.Service')
collection = bus.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets/aliases/default')
attributes = dbus.Dictionary({'service': sys.argv[1], 'account': sys.argv[2],
                              'xdg:schema': 'app.havlorn.PlanUsageToken'}, signature='ss')
collection.CreateItem({'org.freedesktop.Secret.Item.Label': 'Claude',
                       'org.freedesktop.Secret.Item.Attributes': attributes},
                      (session, dbus.ByteArray(b''), dbus.ByteArray(sys.argv[3].encode()), 'text/plain'),
                      True, dbus_interface='org.freedesktop.Secret.Collection')
)";

} // namespace

TEST(KeychainLockedAtStartTest, APollFindsTheTokenLockedWithoutAPrompt) {
    HAVLORN_RUN_IN_FRESH_PROCESS();
    test::PrivateSessionBus bus(/*withKeyring=*/true);
    if (!bus.problem.empty())
        HAVLORN_SKIP_OR_FAIL("Secret Service unavailable: " << bus.problem << "\n" << bus.log());
    const std::string service = std::string(KeychainPlanTokenStore::defaultService) + ".locked-test";
    const PlanAccount primary = PlanAccount::primary();
    const auto [code, out] =
        test::ChildProcess::run({"/usr/bin/python3", "-c", kStore, service, primary.keychainAccount(), "sk-ant-kept"},
                                60, {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
    ASSERT_EQ(code, 0) << out;

    bus.restartKeyringLocked();
    ASSERT_TRUE(bus.problem.empty()) << bus.problem << "\n" << bus.log();
    bus.useForThisProcess();
    const KeychainPlanTokenStore store(service);
    const PlanTokenLookup lookup = store.lookup(primary, /*mayPrompt=*/false);
    EXPECT_EQ(lookup, PlanTokenLookup::lockedStore()) << lookup.reason;
}
