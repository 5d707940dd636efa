/*
 * Ties libcurl's easy handles and header lists to C++ lifetimes, and gathers a reply through a
 * write callback that enforces a byte cap.
 */
#include "HavlornCore/system/CurlHandle.h"

#include <mutex>

namespace havlorn::curl {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy::Easy() : handle_((globalInit(), curl_easy_init())) {}

Easy::~Easy() {
    if (handle_) curl_easy_cleanup(handle_);
}

Headers::Headers(const std::vector<std::string>& lines) {
    for (const auto& line : lines) append(line);
}

Headers::~Headers() {
    if (list_) curl_slist_free_all(list_);
}

void Headers::append(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so storing that null would leak
    // it.
    if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
}

std::size_t CappedBody::write(char* bytes, std::size_t size, std::size_t count, void* self) {
    auto* body = static_cast<CappedBody*>(self);
    const std::size_t n = size * count;
    // A chunk is refused whole: with a cap of 10 and 8 bytes held, 3 more leave 8.
    if (body->data.size() + n > body->cap) {
        body->overflow = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    body->data.append(bytes, n);
    return n;
}

void CappedBody::attach(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CappedBody::write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

} // namespace havlorn::curl
