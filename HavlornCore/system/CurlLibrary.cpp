// libcurl, loaded on first use. Linking it brings some thirty shared
// libraries (TLS, LDAP, Kerberos, SSH...) whose loading and relocation cost
// every start of the command-line tool far more than its own work, while
// most runs never make an HTTP request. So the program links none of them:
// these definitions carry curl's own names and forward to the real library,
// which is opened the first time any of them is called. Without libcurl
// (it is a dependency of the package) every call fails as libcurl's own do.
#define CURL_DISABLE_TYPECHECK
#include "HavlornCore/system/LazyLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace {

const havlorn::LazyLibrary& library() {
    static const havlorn::LazyLibrary loaded{"libcurl.so.4"};
    return loaded;
}

#define HAVLORN_CURL_ENTRY(name) HAVLORN_LAZY_ENTRY(library, name)

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    HAVLORN_CURL_ENTRY(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    HAVLORN_CURL_ENTRY(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    HAVLORN_CURL_ENTRY(curl_easy_cleanup);
    if (real) real(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
    HAVLORN_CURL_ENTRY(curl_easy_perform);
    return real ? real(handle) : CURLE_FAILED_INIT;
}

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    HAVLORN_CURL_ENTRY(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = real(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = real(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        code = real(handle, option, va_arg(args, Function));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = real(handle, option, va_arg(args, curl_off_t));
    } else {
        code = real(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

// Every info is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    HAVLORN_CURL_ENTRY(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode code = real(handle, info, va_arg(args, void*));
    va_end(args);
    return code;
}

const char* curl_easy_strerror(CURLcode code) {
    HAVLORN_CURL_ENTRY(curl_easy_strerror);
    return real ? real(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
    HAVLORN_CURL_ENTRY(curl_free);
    if (real) real(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    HAVLORN_CURL_ENTRY(curl_slist_append);
    return real ? real(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    HAVLORN_CURL_ENTRY(curl_slist_free_all);
    if (real) real(list);
}

CURLM* curl_multi_init() {
    HAVLORN_CURL_ENTRY(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    HAVLORN_CURL_ENTRY(curl_multi_add_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    HAVLORN_CURL_ENTRY(curl_multi_remove_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    HAVLORN_CURL_ENTRY(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready) {
    HAVLORN_CURL_ENTRY(curl_multi_poll);
    return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    HAVLORN_CURL_ENTRY(curl_multi_info_read);
    return real ? real(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    HAVLORN_CURL_ENTRY(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLU* curl_url() {
    HAVLORN_CURL_ENTRY(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    HAVLORN_CURL_ENTRY(curl_url_cleanup);
    if (real) real(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    HAVLORN_CURL_ENTRY(curl_url_set);
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    HAVLORN_CURL_ENTRY(curl_url_get);
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

} // extern "C"
