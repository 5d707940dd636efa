// The bytes of the signature file this build ships (Resources/signatures.json),
// built into the program. Their patterns are checked by the tests, so an
// engine built from the same bytes need not check them again at every start.
// Thread-safe: constant data.
#pragma once

#include <string_view>

namespace havlorn::ShippedSignatures {

std::string_view bytes();

} // namespace havlorn::ShippedSignatures
