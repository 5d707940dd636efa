// Closing an app's windows on a real X server (Xvfb): without a window
// manager the window itself gets WM_DELETE_WINDOW (when it takes that
// protocol); with a client holding SubstructureRedirect on the root, that
// manager gets _NET_CLOSE_WINDOW. Windows of other pids are left alone.
#include "Havlorn/State/WindowCloser.h"

#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/Xvfb.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace havlorn {
namespace {

// These tests drive WindowCloser against an X server, with Client as a small hand-made X peer on a
// connection of its own. Client creates windows tagged with a pid, and later reads back what the
// closer sent. X keeps requests in order only within one connection, so a test has to sync its
// windows and properties before the closer looks for them from another one.
struct Client {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    explicit Client(const std::string& display) {
        c = xcb_connect(display.c_str(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Client() { xcb_disconnect(c); }
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the name if it is not known yet, so an atom always comes
        // back for a new name too. The reply is heap memory that the caller frees.
        auto* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    xcb_window_t window(std::uint32_t pid, bool takesDelete) {
        const xcb_window_t w = xcb_generate_id(c);
        // The window is never mapped and selects no events. A client message sent with an empty
        // event mask still arrives here, because X then delivers it to the client that created the
        // window.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (takesDelete) {
            const xcb_atom_t del = atom("WM_DELETE_WINDOW");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1,
                                &del);
        }
        sync();
        return w;
    }
    void sync() {
        xcb_flush(c);
        // A reply comes only after the server has handled everything sent earlier on this
        // connection, so any cheap request with a reply works as a barrier.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // The next client message, waiting at most 30 s.
    std::optional<xcb_client_message_event_t> message() {
        // 300 rounds of at most 100 ms each make the 30 s.
        for (int i = 0; i < 300; ++i) {
            // The queue is drained before sleeping: waiting for a reply, as atom() does, may
            // already have read events off the socket, and poll would not wake for those.
            while (auto* e = xcb_poll_for_event(c)) {
                // The top bit marks events sent by another client, so a client message (33)
                // arrives as 161; the mask brings it back to 33.
                const bool isMessage = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE;
                xcb_client_message_event_t m{};
                if (isMessage) std::memcpy(&m, e, sizeof m);
                std::free(e);
                if (isMessage) return m;
            }
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
        return std::nullopt;
    }
};

TEST(WindowCloserX11Test, WithoutAManagerTheWindowGetsDeleteWindow) {
    HAVLORN_START_XVFB(server);
    Client app(server.display());
    const xcb_window_t mine = app.window(4242, true);
    const xcb_window_t plain = app.window(4242, false);
    const xcb_window_t other = app.window(5151, true);
    WindowCloser closer(server.display());
    const auto windows = closer.windowsOf({4242});
    EXPECT_EQ(std::set<std::uint32_t>(windows.begin(), windows.end()),
              (std::set<std::uint32_t>{mine, plain}));
    EXPECT_TRUE(closer.windowsOf({777}).empty());
    // 777 owns no window, so it drops out of the answer.
    EXPECT_EQ(closer.pidsWithWindows({4242, 5151, 777}), (std::set<std::int32_t>{4242, 5151}));

    // The plain window has the right pid but no WM_PROTOCOLS, so it is found by windowsOf yet not
    // reported as closed.
    EXPECT_EQ(closer.close({4242}), std::vector<std::uint32_t>{mine})
        << "only windows that take the protocol";
    const auto m = app.message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->window, mine);
    EXPECT_EQ(m->type, app.atom("WM_PROTOCOLS"));
    EXPECT_EQ(m->data.data32[0], app.atom("WM_DELETE_WINDOW"));
    (void)other;
}

TEST(WindowCloserX11Test, AManagerGetsNetCloseWindow) {
    HAVLORN_START_XVFB(server);
    Client manager(server.display());
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    auto* error = xcb_request_check(manager.c, xcb_change_window_attributes_checked(
                                                   manager.c, manager.root, XCB_CW_EVENT_MASK, &redirect));
    // Only one client at a time may hold this mask on a root. The checked request waits for the
    // server's verdict, so the manager role is settled before the closer starts.
    ASSERT_EQ(error, nullptr);
    Client app(server.display());
    const xcb_window_t w = app.window(4242, false);
    app.sync();
    // The manager keeps a client list, as managers do.
    xcb_change_property(manager.c, XCB_PROP_MODE_REPLACE, manager.root, manager.atom("_NET_CLIENT_LIST"),
                        XCB_ATOM_WINDOW, 32, 1, &w);
    manager.sync();

    // This window does not take WM_DELETE_WINDOW and is still reported, since here the request
    // goes to the manager and not to the window.
    EXPECT_EQ(WindowCloser(server.display()).close({4242}), std::vector<std::uint32_t>{w});
    const auto m = manager.message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->window, w);
    EXPECT_EQ(m->type, manager.atom("_NET_CLOSE_WINDOW"));
    EXPECT_EQ(m->data.data32[1], 2u) << "asked as the user would, through a pager";
}

TEST(WindowCloserX11Test, NoDisplayFindsNothing) {
    WindowCloser closer(std::string(""));
    EXPECT_TRUE(closer.windowsOf({1}).empty());
    EXPECT_TRUE(closer.close({1}).empty());
}

} // namespace
} // namespace havlorn
