#include "HavlornLogic/foundation/Sha256.h"

#include "HavlornLogic/foundation/Error.h"

#include <openssl/evp.h>

namespace havlorn::sha256 {

std::array<std::uint8_t, 32> digest(std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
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
