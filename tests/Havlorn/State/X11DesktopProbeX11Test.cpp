// The desktop probe against a real X server (Xvfb, no window manager): the
// test plays the windows and the window manager itself, setting the EWMH
// properties a window manager would and catching the activation request.
#include "Havlorn/State/X11DesktopProbe.h"

#include "Havlorn/State/support/QtApp.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/Xvfb.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace havlorn {
namespace {

using test::waitUntil;

// The first test writes window and root properties through one Client, syncs, and only then builds
// the probe, which has to find that state. It next changes the active window and runs the Qt event
// loop until the probe signals it. Last, a second Client takes the window manager's role on the
// root, so that the request made by activate arrives on its connection. The other test checks the
// answers of a probe that is not connected.
struct Client {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    explicit Client(const std::string& display) {
        c = xcb_connect(display.c_str(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Client() { xcb_disconnect(c); }
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    xcb_window_t window() {
        const xcb_window_t w = xcb_generate_id(c);
        // Nothing is flushed here: requests stay in xcb's buffer until a reply is awaited or the
        // test flushes.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    // The type is a parameter because _NET_ACTIVE_WINDOW holds a window id and must be typed
    // WINDOW, while a pid is a CARDINAL; both are one 32-bit item.
    void cardinal(xcb_window_t w, const char* property, std::uint32_t value,
                  xcb_atom_t type = XCB_ATOM_CARDINAL) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(property), type, 32, 1, &value);
    }
    void text(xcb_window_t w, const char* property, const std::string& value) {
        // Format 8 makes the length a count of bytes, sent without a terminating null.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(property), atom("UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    }
    void clients(const std::vector<xcb_window_t>& windows) {
        // Replace mode swaps the whole list at once, and the order given is the order the probe is
        // later expected to report.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(windows.size()), windows.data());
    }
};

TEST(X11DesktopProbe, FollowsTheActiveWindowAndAsksToActivate) {
    test::qtApp();
    if (::system("command -v Xvfb >/dev/null 2>&1") != 0) HAVLORN_SKIP_OR_FAIL("Xvfb is missing (xvfb)");
    test::Xvfb server("640x480x24");
    if (server.display().empty()) HAVLORN_SKIP_OR_FAIL("Xvfb did not start");
    Client client(server.display());
    const xcb_window_t terminal = client.window();
    const xcb_window_t editor = client.window();
    client.cardinal(terminal, "_NET_WM_PID", 4242);
    client.text(terminal, "_GTK_APPLICATION_ID", "org.gnome.Terminal");
    client.cardinal(editor, "_NET_WM_PID", 5151);
    client.text(editor, "_KDE_NET_WM_DESKTOP_FILE", "org.kde.kate");
    client.clients({terminal, editor});
    client.cardinal(client.root, "_NET_ACTIVE_WINDOW", terminal, XCB_ATOM_WINDOW);
    xcb_flush(client.c);
    // This round trip makes sure the server has taken in all the properties before the probe, on
    // its own connection, reads them.
    free(xcb_get_input_focus_reply(client.c, xcb_get_input_focus(client.c), nullptr));

    X11DesktopProbe probe(server.display());
    ASSERT_TRUE(probe.connected());
    EXPECT_EQ(probe.frontmostPID(), 4242);
    EXPECT_EQ(probe.frontmostDesktopID(), "org.gnome.Terminal");
    // Compared as a vector, so order counts: 4242 comes first because the terminal is first in the
    // client list.
    EXPECT_EQ(probe.windowPIDs(), (std::vector<std::int32_t>{4242, 5151}));
    // The editor is not active at this point; its id is looked up by pid, and comes from the KDE
    // property where the terminal's came from the GTK one.
    EXPECT_EQ(probe.desktopIDOf(5151), "org.kde.kate");

    // The spy is attached after the first readings, so its count starts at 0 and covers only the
    // change below.
    QSignalSpy changed(&probe, &DesktopProbe::frontmostChanged);
    client.cardinal(client.root, "_NET_ACTIVE_WINDOW", editor, XCB_ATOM_WINDOW);
    // A flush is enough here, since the wait below lasts until the change has come through.
    xcb_flush(client.c);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }, 30'000));
    EXPECT_EQ(probe.frontmostPID(), 5151);
    EXPECT_EQ(probe.frontmostDesktopID(), "org.kde.kate");

    // A window manager (SubstructureRedirect on the root) gets the request.
    Client manager(server.display());
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    auto* error = xcb_request_check(
        manager.c, xcb_change_window_attributes_checked(manager.c, manager.root, XCB_CW_EVENT_MASK, &mask));
    ASSERT_EQ(error, nullptr);
    // The editor is active by now, so this asks for a real switch back to the terminal.
    EXPECT_TRUE(probe.activate(4242));
    EXPECT_FALSE(probe.activate(999)) << "no window of that pid";
    const xcb_atom_t active = manager.atom("_NET_ACTIVE_WINDOW");
    bool seen = false;
    // Qt does not watch the manager's socket, so the condition polls it; waitUntil sleeps at most
    // 20 ms between looks.
    ASSERT_TRUE(waitUntil(
        [&] {
            while (xcb_generic_event_t* e = xcb_poll_for_event(manager.c)) {
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    // For _NET_ACTIVE_WINDOW the source indication is the first data item, and 2
                    // stands for a pager or direct user action.
                    seen = m->type == active && m->window == terminal && m->data.data32[0] == 2;
                }
                std::free(e);
            }
            return seen;
        },
        30'000));
}

TEST(X11DesktopProbe, WithoutADisplayNothingIsKnown) {
    test::qtApp();
    X11DesktopProbe probe(std::string{});
    EXPECT_FALSE(probe.connected());
    EXPECT_FALSE(probe.frontmostPID());
    EXPECT_TRUE(probe.windowPIDs().empty());
    EXPECT_FALSE(probe.activate(1));
}

} // namespace
} // namespace havlorn
