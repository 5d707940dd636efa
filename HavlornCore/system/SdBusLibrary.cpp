// libsystemd's bus client, loaded on first use. Linking it brings seven
// shared libraries (compression, crypto, capabilities) that every start of
// the command-line tool would load and relocate, while most of its runs never
// talk to a bus. These definitions carry sd-bus's own names and forward to
// the real library, opened by the first call. Without it (a dependency of the
// package) every call fails with -ENOSYS, as a call the library refused.
#include "HavlornCore/system/LazyLibrary.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>

namespace {

// The static is built once, by whichever call comes first, even when threads race; all wrappers
// share it.
const havlorn::LazyLibrary& sdBus() {
    static const havlorn::LazyLibrary loaded{"libsystemd.so.0"};
    return loaded;
}

// Ties the shared macro to sdBus, so a wrapper gives only the symbol it needs. After it `real` is
// the library's function or null, and must be tested before use.
#define HAVLORN_SD_BUS_ENTRY(name) HAVLORN_LAZY_ENTRY(sdBus, name)

} // namespace

extern "C" {

// On -ENOSYS `ret` is left unwritten, so a caller has to test the result before using the pointer,
// as connectAddress does.
int sd_bus_new(sd_bus** ret) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_new);
    return real ? real(ret) : -ENOSYS;
}

int sd_bus_open_system(sd_bus** ret) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_open_system);
    return real ? real(ret) : -ENOSYS;
}

int sd_bus_set_address(sd_bus* bus, const char* address) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_set_address);
    return real ? real(bus, address) : -ENOSYS;
}

int sd_bus_set_bus_client(sd_bus* bus, int b) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_set_bus_client);
    return real ? real(bus, b) : -ENOSYS;
}

// Sets the default used by calls that pass 0 as their own timeout; a nonzero timeout on a call
// takes precedence.
int sd_bus_set_method_call_timeout(sd_bus* bus, uint64_t usec) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_set_method_call_timeout);
    return real ? real(bus, usec) : -ENOSYS;
}

int sd_bus_start(sd_bus* bus) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_start);
    return real ? real(bus) : -ENOSYS;
}

// Positive means ready and 0 means the handshake is still going on. -ENOSYS is negative, so
// connectAddress's loop ends on it instead of spinning.
int sd_bus_is_ready(sd_bus* bus) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_is_ready);
    return real ? real(bus) : -ENOSYS;
}

// `r` may be null, as in connectAddress: a message that would have been handed out is then
// dropped.
int sd_bus_process(sd_bus* bus, sd_bus_message** r) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_process);
    return real ? real(bus, r) : -ENOSYS;
}

// The timeout is relative to now, not a point in time, which is why connectAddress passes what
// remains of its deadline.
int sd_bus_wait(sd_bus* bus, uint64_t timeoutUsec) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_wait);
    return real ? real(bus, timeoutUsec) : -ENOSYS;
}

// The real function returns null as well, so `bus = sd_bus_close_unref(bus)` works either way.
sd_bus* sd_bus_close_unref(sd_bus* bus) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_close_unref);
    return real ? real(bus) : nullptr;
}

sd_bus* sd_bus_flush_close_unref(sd_bus* bus) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_flush_close_unref);
    return real ? real(bus) : nullptr;
}

// Without the library `error` and `reply` keep the caller's values, so `error` must start as
// SD_BUS_ERROR_NULL for the later sd_bus_error_free to be valid.
int sd_bus_call(sd_bus* bus, sd_bus_message* m, uint64_t usec, sd_bus_error* error, sd_bus_message** reply) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_call);
    return real ? real(bus, m, usec, error, reply) : -ENOSYS;
}

// The callback runs from a later sd_bus_process on the same bus. With a null `slot` the bus keeps
// the pending call itself, and the caller has no handle to cancel it.
int sd_bus_call_async(sd_bus* bus, sd_bus_slot** slot, sd_bus_message* m, sd_bus_message_handler_t callback,
                      void* userdata, uint64_t usec) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_call_async);
    return real ? real(bus, slot, m, callback, userdata, usec) : -ENOSYS;
}

// Dropping the last reference to a pending call's slot cancels it, so its callback no longer runs.
sd_bus_slot* sd_bus_slot_unref(sd_bus_slot* slot) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_slot_unref);
    return real ? real(slot) : nullptr;
}

int sd_bus_message_new_method_call(sd_bus* bus, sd_bus_message** m, const char* destination, const char* path,
                                   const char* interface, const char* member) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_new_method_call);
    return real ? real(bus, m, destination, path, interface, member) : -ENOSYS;
}

sd_bus_message* sd_bus_message_unref(sd_bus_message* m) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_unref);
    return real ? real(m) : nullptr;
}

// For a string `p` is the char pointer itself, as call passes it; for a number it points to the
// value.
int sd_bus_message_append_basic(sd_bus_message* m, char type, const void* p) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_append_basic);
    return real ? real(m, type, p) : -ENOSYS;
}

// `l` ends with a null pointer and is written as one array of strings.
int sd_bus_message_append_strv(sd_bus_message* m, char** l) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_append_strv);
    return real ? real(m, l) : -ENOSYS;
}

// `contents` is the signature of what goes inside: 'a' with "s" opens an array of strings. Each
// open needs its close before the message is sent.
int sd_bus_message_open_container(sd_bus_message* m, char type, const char* contents) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_open_container);
    return real ? real(m, type, contents) : -ENOSYS;
}

int sd_bus_message_close_container(sd_bus_message* m) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_close_container);
    return real ? real(m) : -ENOSYS;
}

// Returns 0 when there is nothing further to enter, so a reading loop has to stop on 0 as well as
// on an error.
int sd_bus_message_enter_container(sd_bus_message* m, char type, const char* contents) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_enter_container);
    return real ? real(m, type, contents) : -ENOSYS;
}

// Fails while members of the container are still unread; read or skip them first.
int sd_bus_message_exit_container(sd_bus_message* m) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_exit_container);
    return real ? real(m) : -ENOSYS;
}

// For a string `p` is the address of a `const char*`, one level more than in
// sd_bus_message_append_basic. The text belongs to the message and goes away with it.
int sd_bus_message_read_basic(sd_bus_message* m, char type, void* p) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_read_basic);
    return real ? real(m, type, p) : -ENOSYS;
}

int sd_bus_message_peek_type(sd_bus_message* m, char* type, const char** contents) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_peek_type);
    return real ? real(m, type, contents) : -ENOSYS;
}

int sd_bus_message_skip(sd_bus_message* m, const char* types) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_skip);
    return real ? real(m, types) : -ENOSYS;
}

int sd_bus_message_is_method_error(sd_bus_message* m, const char* name) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_is_method_error);
    return real ? real(m, name) : -ENOSYS;
}

// The error belongs to the message and must not be freed by the caller. Null is also the answer
// for a message that is no error.
const sd_bus_error* sd_bus_message_get_error(sd_bus_message* m) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_get_error);
    return real ? real(m) : nullptr;
}

void sd_bus_error_free(sd_bus_error* e) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_error_free);
    if (real) real(e);
}

int sd_bus_error_has_name(const sd_bus_error* e, const char* name) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_error_has_name);
    // 0 and not -ENOSYS: the result is used as yes or no, and a negative number would count as a
    // match.
    return real ? real(e, name) : 0;
}

// The variadic calls forward to their va_list forms.
int sd_bus_message_append(sd_bus_message* m, const char* types, ...) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_appendv);
    // Tested before va_start, so this return leaves no va_list open.
    if (!real) return -ENOSYS;
    va_list args;
    va_start(args, types);
    const int r = real(m, types, args);
    va_end(args);
    return r;
}

int sd_bus_message_read(sd_bus_message* m, const char* types, ...) {
    HAVLORN_SD_BUS_ENTRY(sd_bus_message_readv);
    if (!real) return -ENOSYS;
    va_list args;
    va_start(args, types);
    // The arguments are pointers that the library fills according to `types`; on failure their
    // contents must not be relied on.
    const int r = real(m, types, args);
    va_end(args);
    return r;
}

int sd_bus_call_method(sd_bus* bus, const char* destination, const char* path, const char* interface,
                       const char* member, sd_bus_error* error, sd_bus_message** reply, const char* types,
                       ...) {
    // There is no timeout parameter, so the bus's default for method calls applies.
    HAVLORN_SD_BUS_ENTRY(sd_bus_call_methodv);
    if (!real) return -ENOSYS;
    va_list args;
    va_start(args, types);
    // `args` starts after `types`, the last named parameter; its values must match that signature.
    const int r = real(bus, destination, path, interface, member, error, reply, types, args);
    va_end(args);
    return r;
}

} // extern "C"
