// SHA-256 of bytes, through OpenSSL's libcrypto. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace havlorn::sha256 {

std::array<std::uint8_t, 32> digest(std::string_view bytes);
std::string hex(std::string_view bytes); // 64 lower-case hex digits

} // namespace havlorn::sha256
