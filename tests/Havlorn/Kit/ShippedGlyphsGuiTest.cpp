// Every character the shipped texts hold comes from a font the application
// can count on: its own faces (Resources/fonts) or the standard ones of a
// Debian desktop (DejaVu Sans and DejaVu Sans Mono). An emoji such as a
// raised hand is in none of them and draws as an empty box where no emoji
// font is installed; such a mark is a kit symbol instead.
#include <QFont>
#include <QRawFont>
#include <QString>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::set<std::string> rawPrefixes = {"R", "uR", "UR", "LR", "u8R"};

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier or number that ends just before `at`.
std::string wordBefore(const std::string& code, std::size_t at) {
    std::size_t start = at;
    while (start > 0 && identifierChar(code[start - 1]))
        --start;
    return code.substr(start, at - start);
}

int hexValue(const std::string& code, std::size_t at, int digits) {
    if (at + std::size_t(digits) > code.size()) return -1;
    int value = 0;
    for (int k = 0; k < digits; ++k) {
        const char c = code[at + std::size_t(k)];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
        value =
            value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return value;
}

// The non-ASCII characters of the string and character literals of a C++
// source or a JSON file, written out in UTF-8 or as \u and \U escapes (\x
// escapes are bytes of a protocol, not text), each with the first place it
// is used.
void literalCharacters(const std::string& code, const std::string& file,
                       std::map<char32_t, std::string>& found) {
    enum class State { code, lineComment, blockComment, quoted, raw };
    State state = State::code;
    char quote = '"';
    std::string rawEnd;
    std::string literal;
    int line = 1;
    const auto note = [&](char32_t c) {
        if (c >= 0x80) found.try_emplace(c, file + ":" + std::to_string(line));
    };
    const auto endLiteral = [&] {
        for (const char32_t c : QString::fromUtf8(literal).toUcs4())
            note(c);
        literal.clear();
        state = State::code;
    };
    for (std::size_t i = 0; i < code.size();) {
        const char c = code[i];
        const char next = i + 1 < code.size() ? code[i + 1] : '\0';
        if (c == '\n') ++line;
        switch (state) {
        case State::code:
            if (c == '/' && next == '/') {
                state = State::lineComment;
                i += 2;
            } else if (c == '/' && next == '*') {
                state = State::blockComment;
                i += 2;
            } else if (c == '"' && rawPrefixes.contains(wordBefore(code, i))) {
                const std::size_t open = code.find('(', i);
                if (open == std::string::npos) return;
                rawEnd = ")" + code.substr(i + 1, open - i - 1) + "\"";
                state = State::raw;
                i = open + 1;
            } else if (c == '\'' && !wordBefore(code, i).empty() &&
                       std::isdigit(static_cast<unsigned char>(wordBefore(code, i)[0]))) {
                ++i; // a digit separator
            } else if (c == '"' || c == '\'') {
                quote = c;
                state = State::quoted;
                ++i;
            } else {
                ++i;
            }
            break;
        case State::lineComment:
            if (c == '\n') state = State::code;
            ++i;
            break;
        case State::blockComment:
            if (c == '*' && next == '/') {
                state = State::code;
                i += 2;
            } else {
                ++i;
            }
            break;
        case State::quoted:
            if (c == '\\' && (next == 'u' || next == 'U')) {
                const int value = hexValue(code, i + 2, next == 'u' ? 4 : 8);
                if (value > 0) note(char32_t(value));
                i += next == 'u' ? 6 : 10;
            } else if (c == '\\') {
                i += 2;
            } else if (c == quote || c == '\n') {
                endLiteral();
                ++i;
            } else {
                literal += c;
                ++i;
            }
            break;
        case State::raw:
            if (code.compare(i, rawEnd.size(), rawEnd) == 0) {
                endLiteral();
                i += rawEnd.size();
            } else {
                literal += c;
                ++i;
            }
            break;
        }
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(ShippedGlyphs, everyCharacterOfTheShippedTextsIsInTheBundledOrStandardFonts) {
    const fs::path source = HAVLORN_SOURCE_DIR;
    std::map<char32_t, std::string> found;
    for (const char* folder :
         {"Havlorn", "HavlornCore", "HavlornLogic", "HavlornWidgets", "HavlornHelper", "cli"})
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".inc"))
                literalCharacters(readFile(entry.path()), fs::relative(entry.path(), source).string(), found);
        }
    for (const auto& entry : fs::directory_iterator(source / "Resources"))
        if (entry.path().extension() == ".json")
            literalCharacters(readFile(entry.path()), fs::relative(entry.path(), source).string(), found);
    ASSERT_TRUE(found.contains(U'\u2026')) << "the scan reads the sources' literals";

    std::vector<QRawFont> fonts;
    for (const auto& entry : fs::directory_iterator(source / "Resources" / "fonts"))
        if (entry.path().extension() == ".ttf") {
            fonts.emplace_back(QString::fromStdString(entry.path().string()), 13);
            ASSERT_TRUE(fonts.back().isValid()) << entry.path();
        }
    ASSERT_FALSE(fonts.empty());
    for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono"}) {
        QFont font(family);
        font.setStyleStrategy(QFont::NoFontMerging);
        fonts.push_back(QRawFont::fromFont(font));
        ASSERT_EQ(fonts.back().familyName(), family) << "the standard font is not installed";
    }
    for (const auto& [character, where] : found) {
        bool drawn = false;
        for (const QRawFont& font : fonts)
            drawn = drawn || font.supportsCharacter(uint(character));
        EXPECT_TRUE(drawn) << "U+" << std::hex << std::uppercase << uint32_t(character) << " ("
                           << QString::fromUcs4(&character, 1).toStdString() << ") at " << where
                           << " is in no bundled or standard font";
    }
}
