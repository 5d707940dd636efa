/*
 * The terminal check comes first, so even "yes" gives needsTTY without one; only then is the
 * answer trimmed, lowercased and compared.
 */
#include "HavlornLogic/sessions/StopConfirm.h"

#include "HavlornLogic/foundation/Text.h"

namespace havlorn::StopConfirm {

Decision decide(bool isTTY, const std::optional<std::string>& answer) {
    if (!isTTY) return Decision::needsTTY;
    const std::string word = text::lowercased(text::trimWhitespaceAndNewlines(answer.value_or("")));
    return word == "y" || word == "yes" ? Decision::proceed : Decision::declined;
}

} // namespace havlorn::StopConfirm
