// The one-line text of what cleaning an item would do: the command it runs
// (home paths in "~" form, each word quoted for a shell where needed, secrets
// masked), "Move to Trash: " and the "~" path, or the rule's own words. The
// inspector shows it; the list's Copy and the menu's Copy Command copy it,
// so what is shown and what is pasted are the same text.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/disk/DiskItem.h"

#include <string>
#include <string_view>

namespace havlorn {

// One word for display: unchanged when it holds nothing a shell treats
// specially, else single-quoted; a leading "~/" stays outside the quotes so
// the shell still expands it.
std::string quoteForPreview(std::string_view word);
std::string commandPreview(const DiskItem& item, std::string_view home);

} // namespace havlorn
