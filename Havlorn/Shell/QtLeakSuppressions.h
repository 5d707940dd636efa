// For sanitizer builds of the programs that make a tray icon: Qt 6.4 keeps
// the D-Bus meta-objects it builds for the StatusNotifierWatcher interface in
// a cache of the session connection that is never freed at exit. Qt's
// libraries carry no frame pointers, so the leak's stack ends in libQt6DBus
// and is matched by that module. Included once, by each program's main.cpp.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QDBusMetaObject::createMetaObject\nleak:libQt6DBus.so\n";
}
#endif
