/*
 * Keeps the active window's pid and desktop id current from X events, and answers questions about
 * other windows with blocking requests on the same connection. The constructor connects, looks up
 * the atoms, selects property changes on the root and reads the active window once. From then on
 * the socket notifier drives readEvents, which calls refreshActive, and that signals when the pid
 * or id differs. The window list is read anew for a question and not kept. A null connection_
 * means no display or a lost server, and public methods that query the server test it first.
 */
#include "Havlorn/State/X11DesktopProbe.h"

#include "HavlornCore/desktop/AppUnit.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace havlorn {

namespace {

// Waits for the server's answer. The 0 has an unknown name created, so a property that a client
// sets later under that name still matches.
std::uint32_t intern(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// A property reply, freed with the object.
struct Property {
    // Filled by get. A second get into the same object would leak the first reply, so a read takes
    // a fresh Property.
    xcb_get_property_reply_t* reply = nullptr;
    ~Property() { std::free(reply); }
    int length() const { return reply ? xcb_get_property_value_length(reply) : 0; }
    const void* value() const { return reply ? xcb_get_property_value(reply) : nullptr; }
};

// The length counts 32-bit units: the default 1024 reads at most 4096 bytes and a longer value is
// cut. A failed request leaves the reply null.
void get(xcb_connection_t* c, std::uint32_t window, std::uint32_t atom, std::uint32_t type, Property& out,
         std::uint32_t longs = 1024) {
    const auto cookie = xcb_get_property(c, 0, window, atom, type, 0, longs);
    out.reply = xcb_get_property_reply(c, cookie, nullptr);
}

} // namespace

X11DesktopProbe::X11DesktopProbe(std::optional<std::string> display, QObject* parent,
                                 std::shared_ptr<const ProcFsProcessTable> table)
    : DesktopProbe(parent), table_(std::move(table)) {
    const char* name = display ? display->c_str() : std::getenv("DISPLAY");
    if (!name || !*name) return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // The walk stops when the screens run out, and then there is no root to read.
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = it.data->root;
    atoms_.activeWindow = intern(c, "_NET_ACTIVE_WINDOW");
    atoms_.wmPid = intern(c, "_NET_WM_PID");
    atoms_.gtkApplicationID = intern(c, "_GTK_APPLICATION_ID");
    atoms_.kdeDesktopFile = intern(c, "_KDE_NET_WM_DESKTOP_FILE");
    atoms_.clientList = intern(c, "_NET_CLIENT_LIST");
    atoms_.utf8String = intern(c, "UTF8_STRING");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the first read of the active window, so a change between the two still
    // arrives as an event.
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    // Nobody outside can be connected to the signal yet, so users take the first values from the
    // getters.
    refreshActive();
}

X11DesktopProbe::~X11DesktopProbe() {
    // The notifier goes first, because disconnecting closes the descriptor it watches.
    notifier_.reset();
    if (connection_) xcb_disconnect(connection_);
}

void X11DesktopProbe::readEvents() {
    if (!connection_) return;
    // Several changes waiting in the queue lead to one refresh after the loop.
    bool activeChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events that a client sent by hand; masking it lets those through as
        // well.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (p->window == root_ && p->atom == atoms_.activeWindow) activeChanged = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(connection_)) {
        // The server went away: nothing more is known.
        notifier_.reset();
        xcb_disconnect(connection_);
        connection_ = nullptr;
        // Signals only if something was known until now.
        if (pid_ || desktopID_) {
            pid_.reset();
            desktopID_.reset();
            Q_EMIT frontmostChanged();
        }
        return;
    }
    if (activeChanged) refreshActive();
}

// The first 32-bit item of a property. It accepts any type, so it serves both the active window, a
// WINDOW, and the pid, a CARDINAL.
std::optional<std::uint32_t> X11DesktopProbe::cardinal(std::uint32_t window, std::uint32_t atom) const {
    Property p;
    get(connection_, window, atom, XCB_ATOM_ANY, p, 1);
    if (!p.reply || p.reply->format != 32 || p.length() < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, p.value(), 4);
    return value;
}

std::optional<std::string> X11DesktopProbe::text(std::uint32_t window, std::uint32_t atom) const {
    Property p;
    get(connection_, window, atom, XCB_ATOM_ANY, p);
    if (!p.reply || p.reply->format != 8 || p.length() <= 0) return std::nullopt;
    std::string value(static_cast<const char*>(p.value()), static_cast<std::size_t>(p.length()));
    // The value's length comes from the reply, and a client may have stored a closing nul with it.
    // Cutting there turns "org.app" plus nul into "org.app"; a value that starts with nul ends up
    // empty and counts as missing.
    if (const auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    if (value.empty()) return std::nullopt;
    return value;
}

std::vector<std::uint32_t> X11DesktopProbe::clientList() const {
    Property p;
    get(connection_, root_, atoms_.clientList, XCB_ATOM_WINDOW, p, 65536);
    std::vector<std::uint32_t> windows;
    if (!p.reply || p.reply->format != 32) return windows;
    // The length is in bytes, so 12 bytes are three windows.
    windows.resize(static_cast<std::size_t>(p.length()) / 4);
    if (!windows.empty()) std::memcpy(windows.data(), p.value(), windows.size() * 4);
    return windows;
}

void X11DesktopProbe::refreshActive() {
    std::optional<std::int32_t> pid;
    std::optional<std::string> desktopID;
    // Window 0 means that none is active; pid and id then both become empty.
    if (const auto window = cardinal(root_, atoms_.activeWindow); window && *window != 0) {
        // A pid of 0 or one too large for the signed type is dropped, but the window may still
        // give a desktop id.
        if (const auto p = cardinal(*window, atoms_.wmPid); p && *p > 0 && *p <= INT32_MAX)
            pid = static_cast<std::int32_t>(*p);
        desktopID = this->desktopID(*window, pid);
    }
    // Moving between two windows with the same pid and id stays silent.
    if (pid == pid_ && desktopID == desktopID_) return;
    // Stored before the signal, so that its receivers read the new values.
    pid_ = pid;
    desktopID_ = std::move(desktopID);
    Q_EMIT frontmostChanged();
}

// The window's own properties win over the process's unit, which needs both a pid and a table.
std::optional<std::string> X11DesktopProbe::desktopID(std::uint32_t window,
                                                      std::optional<std::int32_t> pid) const {
    auto id = text(window, atoms_.gtkApplicationID);
    if (!id) id = text(window, atoms_.kdeDesktopFile);
    if (id || !pid) return id;
    // The app unit the launcher put the process in.
    if (!table_) return std::nullopt;
    if (const auto unit = AppUnit::ofProcess(*table_, *pid))
        return unit->settle([](std::string_view) { return true; }).desktopID;
    return std::nullopt;
}

// Goes by the first listed window of the pid; if that one yields no id, later windows aren't
// tried.
std::optional<std::string> X11DesktopProbe::desktopIDOf(std::int32_t pid) const {
    if (!connection_) return std::nullopt;
    for (const auto window : clientList())
        if (const auto p = cardinal(window, atoms_.wmPid); p && static_cast<std::int32_t>(*p) == pid)
            return desktopID(window, pid);
    return std::nullopt;
}

// A pid appears once per window, so the result can hold duplicates.
std::vector<std::int32_t> X11DesktopProbe::windowPIDs() const {
    std::vector<std::int32_t> pids;
    if (!connection_) return pids;
    for (const auto window : clientList())
        if (const auto p = cardinal(window, atoms_.wmPid); p && *p > 0 && *p <= INT32_MAX)
            pids.push_back(static_cast<std::int32_t>(*p));
    return pids;
}

// True means that the request was sent for the pid's first listed window, not that the window has
// come to the front. False means no connection or no window.
bool X11DesktopProbe::activate(std::int32_t pid) {
    if (!connection_) return false;
    for (const auto window : clientList()) {
        const auto p = cardinal(window, atoms_.wmPid);
        if (!p || static_cast<std::int32_t>(*p) != pid) continue;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atoms_.activeWindow;
        message.data.data32[0] = 2; // source: a pager
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = 0;
        // Sent to the root for the window manager; message.window tells it which window to raise.
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        return true;
    }
    return false;
}

} // namespace havlorn
