// Random (version 4) UUIDs as upper-case text, the form every stored id uses.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace havlorn::uuid {

std::string make(); // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
bool isValid(std::string_view text); // 8-4-4-4-12 hex digits, either case

} // namespace havlorn::uuid
