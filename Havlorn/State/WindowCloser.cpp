/*
 * Finds the X11 windows that belong to a set of pids and asks them to close, over an xcb
 * connection opened for the one call. A public method builds a Connection, returns empty when
 * there is no display or no pid, and matches the pid property of the top-level windows against the
 * set. Closing goes on from those matches: whether a window manager runs decides which message is
 * sent and to whom. The messages are then flushed and one reply awaited before the connection
 * goes.
 */
#include "Havlorn/State/WindowCloser.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace havlorn {

namespace {

// Owns the connection for one call. The other methods use c unchecked, so callers test it for null
// first. A copy would disconnect a second time, so it stays a local.
struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    explicit Connection(const std::optional<std::string>& display) {
        const char* name = display ? display->c_str() : std::getenv("DISPLAY");
        // A display given by the caller wins over the environment; an empty name counts as none in
        // both cases.
        if (!name || !*name) return;
        int screen = 0;
        c = xcb_connect(name, &screen);
        // xcb_connect returns an object even when it fails, so the error has to be asked for and
        // the object still released.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        // The screen number comes from the display name: for ":0.1" it is 1, and one step reaches
        // the second screen's root.
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        root = it.data ? it.data->root : 0;
    }
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name) const {
        // The 0 lets the server create a name it doesn't know, so XCB_ATOM_NONE is left for a
        // failed request.
        const auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // A property of 32-bit items, none when it is missing.
    std::optional<std::vector<std::uint32_t>> list(xcb_window_t window, xcb_atom_t property,
                                                   xcb_atom_t type) const {
        // The length counts 32-bit units: up to 65536 items, or 262144 bytes, are read.
        const auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1 << 16);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c, cookie, nullptr), &std::free);
        // When the type differs from the one asked, the server sends the real type and no value. A
        // 32-bit property then gives an empty list instead of none, which is why callers test for
        // both.
        if (!reply || reply->format != 32 || reply->type == XCB_ATOM_NONE) return std::nullopt;
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        const int n = xcb_get_property_value_length(reply.get()) / 4;
        return std::vector<std::uint32_t>(data, data + n);
    }
    // Another client redirecting the root's structure is a window manager.
    bool managed() const {
        // The server lets one client at a time select this mask on a window and answers another
        // with an error, so trying it is the test. The checked request waits for that answer.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        auto* error =
            xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
        if (error) {
            std::free(error);
            return true;
        }
        // The attempt succeeded, so this connection now holds the redirect. It is given back at
        // once, or windows being mapped would wait for a manager that isn't there.
        const std::uint32_t none = 0;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &none);
        xcb_flush(c);
        return false;
    }
    std::vector<xcb_window_t> topLevels() const {
        // A list that is present but empty is taken as it stands; the root's children are asked
        // for only when there is no list.
        if (auto clients = list(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) return *clients;
        std::vector<xcb_window_t> out;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (!tree) return out;
        const auto* children = xcb_query_tree_children(tree.get());
        out.assign(children, children + xcb_query_tree_children_length(tree.get()));
        return out;
    }
    std::vector<xcb_window_t> windowsOf(const std::set<std::int32_t>& pids) const {
        std::vector<xcb_window_t> out;
        // Looked up once before the loop, which saves a round trip per window.
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        for (const auto w : topLevels()) {
            const auto pid = list(w, wmPid, XCB_ATOM_CARDINAL);
            if (pid && !pid->empty() && pids.contains(std::int32_t((*pid)[0]))) out.push_back(w);
        }
        return out;
    }
};

} // namespace

WindowCloser::WindowCloser(std::optional<std::string> display) : display_(std::move(display)) {}

std::vector<std::uint32_t> WindowCloser::windowsOf(const std::set<std::int32_t>& pids) const {
    Connection x(display_);
    if (!x.c || pids.empty()) return {};
    return x.windowsOf(pids);
}

std::set<std::int32_t> WindowCloser::pidsWithWindows(const std::set<std::int32_t>& pids) const {
    Connection x(display_);
    std::set<std::int32_t> out;
    if (!x.c || pids.empty()) return out;
    const xcb_atom_t wmPid = x.atom("_NET_WM_PID");
    // The result is a set, so a pid with several windows comes out once: windows of 40, 40 and 52
    // asked for {40, 77} give {40}.
    for (const auto w : x.topLevels())
        if (const auto pid = x.list(w, wmPid, XCB_ATOM_CARDINAL); pid && !pid->empty())
            if (pids.contains(std::int32_t((*pid)[0]))) out.insert(std::int32_t((*pid)[0]));
    return out;
}

std::vector<std::uint32_t> WindowCloser::close(const std::set<std::int32_t>& pids) const {
    Connection x(display_);
    if (!x.c || pids.empty()) return {};
    const auto windows = x.windowsOf(pids);
    // With nothing to close, the root's event mask is left untouched.
    if (windows.empty()) return {};
    const bool managed = x.managed();
    const xcb_atom_t netClose = x.atom("_NET_CLOSE_WINDOW");
    const xcb_atom_t protocols = x.atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = x.atom("WM_DELETE_WINDOW");
    std::vector<std::uint32_t> asked;
    for (const auto w : windows) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        if (managed) {
            event.type = netClose;
            event.data.data32[0] = XCB_CURRENT_TIME;
            event.data.data32[1] = 2; // a pager, as the user's own request
            // Goes to the root, where the manager listens; event.window names the window that is
            // meant.
            xcb_send_event(x.c, 0, x.root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        } else {
            // Only to windows that take the protocol; others would ignore it anyway.
            const auto taken = x.list(w, protocols, XCB_ATOM_ATOM);
            // Windows passed over here are missing from the result too.
            if (!taken || std::find(taken->begin(), taken->end(), deleteWindow) == taken->end()) continue;
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            // With an empty mask the server delivers the event to the client that created the
            // window.
            xcb_send_event(x.c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        // Means asked, not closed: the app may still refuse or prompt its user.
        asked.push_back(w);
    }
    xcb_flush(x.c);
    // A round trip, so the messages left before the connection closes.
    std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    return asked;
}

} // namespace havlorn
