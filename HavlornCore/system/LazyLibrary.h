#pragma once
// A shared library opened the first time one of its functions is called. The
// forwarding definitions carry the library's own names, so callers are
// written as against the library itself, while a program that never calls it
// neither loads nor relocates it and its dependencies at start.
#include <dlfcn.h>

namespace havlorn {

struct LazyLibrary {
    explicit LazyLibrary(const char* soname) : handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
    void* handle = nullptr;
    template <typename F> F* get(const char* name) const {
        return handle ? reinterpret_cast<F*>(::dlsym(handle, name)) : nullptr;
    }
};

} // namespace havlorn

// In a forwarding definition: `real` is the library's function of that name,
// looked up once, or null when the library (or the name) is not there.
#define HAVLORN_LAZY_ENTRY(library, name) static auto* const real = (library)().get<decltype(::name)>(#name)
