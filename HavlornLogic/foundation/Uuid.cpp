/*
 * Generates random UUID text through libuuid and checks the shape of UUID text, without looking at
 * version or variant bits.
 */
#include "HavlornLogic/foundation/Uuid.h"

#include <uuid/uuid.h>

#include <cctype>

namespace havlorn::uuid {

std::string make() {
    uuid_t raw;
    uuid_generate_random(raw);
    // 36 characters plus the terminating NUL that libuuid writes.
    char text[37];
    uuid_unparse_upper(raw, text);
    return std::string(text, 36);
}

bool isValid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace havlorn::uuid
