/*
 * Words what cleaning an item would do, as one line. An item with an argument list becomes a
 * command line: each word is shortened, then quoted, then the list is masked and joined. Otherwise
 * the clean action's kind decides between the Trash text and the rule's own words.
 */
#include "Havlorn/Model/Storage/CommandPreview.h"

#include "HavlornCore/disk/DiskItemCommand.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornLogic/foundation/SecretMasker.h"

namespace havlorn {

namespace {

constexpr std::string_view specialCharacters = " '\"$`\\!*?[]{}()&;|<>#~";

// Control characters count too: a line feed in a folder name would end the
// pasted command and start another, and escapes can hide text in a terminal.
bool isSpecial(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || specialCharacters.find(c) != std::string_view::npos;
}

} // namespace

std::string quoteForPreview(std::string_view word) {
    // An empty word needs quotes too, or it would vanish from the command. The tilde itself counts
    // as special, so "~/my dir" gets past the early return and becomes "~/" followed by the quoted
    // "my dir".
    bool special = word.empty();
    for (char c : word)
        if (isSpecial(c)) special = true;
    if (!special) return std::string(word);
    if (word.starts_with("~/")) return "~/" + quoteForPreview(word.substr(2));
    return ShellQuote::singleQuoted(word);
}

std::string commandPreview(const DiskItem& item, std::string_view home) {
    if (const auto argv = commandArgv(item)) {
        std::vector<std::string> words;
        words.reserve(argv->size());
        for (const std::string& word : *argv)
            words.push_back(quoteForPreview(HomePath::display(word, home)));
        const std::vector<std::string> masked = SecretMasker::mask(words);
        std::string line;
        for (std::size_t i = 0; i < masked.size(); ++i)
            line += (i ? " " : "") + masked[i];
        return line;
    }
    if (item.clean.kind == CleanAction::Kind::trash)
        return "Move to Trash: " + HomePath::display(item.path, home);
    return item.ifRemoved;
}

} // namespace havlorn
