#include "HavlornLogic/foundation/Sha256.h"

#include "HavlornLogic/foundation/Error.h"

#include <openssl/evp.h>

#include <dlfcn.h>

namespace havlorn::sha256 {

namespace {

// libcrypto, opened on the first digest: linking it costs every start of
// the command-line tool its relocations and page faults, a few milliseconds,
// while most runs hash nothing. Without the library every digest fails.
struct Crypto {
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
};

const Crypto& crypto() {
    static const Crypto loaded = [] {
        Crypto c;
        if (void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL)) {
            c.digest = reinterpret_cast<decltype(c.digest)>(::dlsym(handle, "EVP_Digest"));
            c.sha256 = reinterpret_cast<decltype(c.sha256)>(::dlsym(handle, "EVP_sha256"));
        }
        return c;
    }();
    return loaded;
}

} // namespace

std::array<std::uint8_t, 32> digest(std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    const Crypto& c = crypto();
    if (!c.digest || !c.sha256 ||
        c.digest(bytes.data(), bytes.size(), out.data(), &length, c.sha256(), nullptr) != 1 ||
        length != out.size())
        throw HavlornError(ErrorCode::System, "SHA-256 digest failed");
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest(bytes)) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

} // namespace havlorn::sha256
