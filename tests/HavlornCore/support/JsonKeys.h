// The member names of a JSON object, sorted: for tests that pin exactly which
// keys a document writes.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <algorithm>
#include <string>
#include <vector>

namespace havlorn::test {

inline std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace havlorn::test
