// Every character the shipped texts hold comes from a font the application
// can count on: its own faces (Resources/fonts) or the standard ones of a
// Debian desktop (DejaVu Sans and DejaVu Sans Mono). An emoji such as a
// raised hand is in none of them and draws as an empty box where no emoji
// font is installed; such a mark is a kit symbol instead.
#include "support/SourceLiterals.h"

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
    for (const auto& literal : havlorn::test::scanSource(code).literals) {
        const auto note = [&](char32_t c) {
            if (c >= 0x80) found.try_emplace(c, file + ":" + std::to_string(literal.line));
        };
        std::string text;
        const std::string& body = literal.body;
        for (std::size_t i = 0; i < body.size();) {
            const char next = i + 1 < body.size() ? body[i + 1] : '\0';
            if (literal.raw || body[i] != '\\') {
                text += body[i++];
            } else if (next == 'u' || next == 'U') {
                const int value = hexValue(body, i + 2, next == 'u' ? 4 : 8);
                if (value > 0) note(char32_t(value));
                i += next == 'u' ? 6 : 10;
            } else {
                i += 2;
            }
        }
        for (const char32_t c : QString::fromUtf8(text).toUcs4())
            note(c);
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
