// Small libcurl helpers shared by the HTTP clients of the developer services
// (the Docker engine transport, the local model servers, the plan-usage
// request): one-time global initialisation, owning wrappers for easy handles
// and header lists, and a body sink with a byte cap.
// Thread-safe: curlGlobalInit() may be called from any thread; each handle has
// one owner at a time.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace havlorn::curl {

// Runs curl_global_init once per process. Every user calls it before making a
// handle, so no caller has to remember the order.
void globalInit();

class Easy {
public:
    Easy();
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    ~Easy();
    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_;
};

class Headers {
public:
    Headers() = default;
    explicit Headers(const std::vector<std::string>& lines);
    Headers(const Headers&) = delete;
    Headers& operator=(const Headers&) = delete;
    ~Headers();
    void append(const std::string& line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Collects a reply body; a reply past `cap` bytes stops the transfer
// (CURLE_WRITE_ERROR) and sets `overflow`.
struct CappedBody {
    std::string data;
    std::size_t cap = 0;
    bool overflow = false;

    static std::size_t write(char* bytes, std::size_t size, std::size_t count, void* self);
    // Installs the callback and this sink on the handle.
    void attach(CURL* handle);
};

} // namespace havlorn::curl
