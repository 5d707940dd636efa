#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/SymbolTable.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/Model/MainTab.h"
#include "Havlorn/Model/MenuBarItemConfig.h"
#include "Havlorn/Model/PopoverTab.h"
#include "Havlorn/Model/Settings/SettingsPane.h"
#include "support/ImageChecks.h"
#include "support/SourceLiterals.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <vector>

using namespace havlorn;

TEST(SymbolTable, everyEntryRendersNeitherBlankNorSolid) {
    std::set<std::string_view> names;
    for (const auto& entry : SymbolTable::entries()) {
        EXPECT_TRUE(names.insert(entry.name).second) << "listed twice: " << entry.name;
        const auto path = SymbolTable::resourcePath(entry.name);
        ASSERT_TRUE(path && QFile::exists(*path)) << entry.name;
        for (int pixels : {16, 32}) {
            const QImage image = SymbolIcon::image(entry.name, pixels, Qt::red);
            const double drawn = test::drawnShare(image);
            EXPECT_GT(drawn, 0.03) << entry.name << " is blank at " << pixels << " px";
            EXPECT_LT(drawn, 0.97) << entry.name << " is a solid square at " << pixels << " px";
        }
    }
    EXPECT_GE(names.size(), 100u);
}

TEST(SymbolTable, symbolsAreTintedExceptTheAppIcon) {
    const QImage tinted = SymbolIcon::image("xmark", 32, QColor(10, 200, 30));
    bool onlyTint = true;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor c = QColor::fromRgba(tinted.pixel(x, y));
            if (c.alpha() == 255 && c.rgb() != QColor(10, 200, 30).rgb()) onlyTint = false;
        }
    EXPECT_TRUE(onlyTint) << "a tinted symbol draws in the tint only";

    const QImage app = SymbolIcon::image(SymbolTable::appIcon, 32, QColor(10, 200, 30));
    EXPECT_NE(QColor::fromRgba(app.pixel(16, 28)).rgb(), QColor(10, 200, 30).rgb())
        << "the app icon keeps its colours";

    // An unknown name draws the fallback, never nothing.
    EXPECT_EQ(SymbolIcon::image("no.such.symbol", 24, Qt::black),
              SymbolIcon::image(SymbolTable::fallback, 24, Qt::black));
    const QPixmap twice = SymbolIcon::pixmap("cpu", 16, Qt::black, 2.0);
    EXPECT_EQ(twice.size(), QSize(32, 32));
    EXPECT_EQ(twice.deviceIndependentSize(), QSizeF(16, 16));
}

// Symbols of different meanings never draw the same picture: the unknown
// app's question mark and the information mark, a folder and one left out of
// the scan, the settings sidebar's rows, and the folders an app's files lie in
// (settings are sliders, startup entries a gear).
TEST(SymbolTable, symbolsOfDifferentMeaningsDrawDifferentPictures) {
    const auto allApart = [](const std::set<std::string>& meanings) {
        const std::vector<std::string> names(meanings.begin(), meanings.end());
        for (std::size_t i = 0; i < names.size(); ++i)
            for (std::size_t j = i + 1; j < names.size(); ++j)
                EXPECT_NE(SymbolIcon::image(names[i], 32, Qt::black),
                          SymbolIcon::image(names[j], 32, Qt::black))
                    << names[i] << " and " << names[j];
    };
    std::set<std::string> meanings = {"info.circle", "questionmark.app.dashed", "folder",
                                      "questionmark.folder"};
    for (const auto pane : allSettingsPanes)
        meanings.insert(std::string(symbol(pane)));
    allApart(meanings);
    std::set<std::string> folders;
    for (const auto folder : libraryfolder::allCases)
        folders.insert(AppsTexts::folderSymbol(folder));
    allApart(folders);
}

// A few drawings hold the shape their name says: the grid's cells, the ring
// around a minus, the arrow cut out of a filled disc. Points are in a 32 px
// picture; a grid row is counted as runs of drawn pixels across it.
TEST(SymbolTable, drawingsHoldTheShapeTheirNameSays) {
    struct Case {
        const char* name;
        std::vector<QPoint> drawn, clear;
        int row = -1, runs = 0;
    };
    const std::vector<Case> cases = {
        {"square.grid.2x2", {}, {{16, 16}}, 4, 2},
        {"square.grid.2x2.fill", {{8, 8}, {24, 24}}, {{16, 16}}, 8, 2},
        {"square.grid.3x3", {}, {}, 6, 3},
        {"minus.circle", {{16, 3}, {3, 16}, {16, 16}}, {{16, 9}, {16, 23}}},
        {"arrow.right.circle.fill", {{16, 3}, {5, 16}, {16, 28}}, {{12, 16}, {21, 16}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = SymbolIcon::image(c.name, 32, Qt::black);
        const auto isDrawn = [&](QPoint p) { return QColor::fromRgba(image.pixel(p)).alpha() > 128; };
        for (const QPoint p : c.drawn)
            EXPECT_TRUE(isDrawn(p)) << p.x() << "," << p.y() << " is clear";
        for (const QPoint p : c.clear)
            EXPECT_FALSE(isDrawn(p)) << p.x() << "," << p.y() << " is drawn";
        if (c.row < 0) continue;
        int runs = 0;
        for (int x = 0; x < 32; ++x)
            runs += isDrawn({x, c.row}) && (x == 0 || !isDrawn({x - 1, c.row}));
        EXPECT_EQ(runs, c.runs) << "cells across row " << c.row;
    }
}

namespace {

namespace fs = std::filesystem;

struct Source {
    std::string file;
    std::string text;
    test::ScannedSource scanned;
};

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The offset just past the bracket that closes the one at `open`.
std::size_t closing(const std::string& code, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        if (code[i] == '(' || code[i] == '{' || code[i] == '[') ++depth;
        if (code[i] == ')' || code[i] == '}' || code[i] == ']') {
            if (--depth == 0) return i + 1;
        }
    }
    return code.size();
}

// The top-level comma-separated pieces of [from, to), as offsets.
std::vector<std::pair<std::size_t, std::size_t>> pieces(const std::string& code, std::size_t from,
                                                        std::size_t to) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    int depth = 0;
    std::size_t start = from;
    for (std::size_t i = from; i < to; ++i) {
        const char c = code[i];
        if (c == '(' || c == '{' || c == '[') ++depth;
        if (c == ')' || c == '}' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            out.emplace_back(start, i);
            start = i + 1;
        }
    }
    if (to > from) out.emplace_back(start, to);
    return out;
}

// A parameter that holds a symbol name: "std::string symbol",
// "const char* symbol = nullptr", "std::string_view toolSymbol".
bool symbolParameter(std::string piece) {
    if (piece.size() > 200) return false;
    if (const auto eq = piece.find('='); eq != std::string::npos) piece.resize(eq);
    static const std::regex declared(R"(^\s*[A-Za-z_][\w:<>\s\*&]*[\s\*&](symbol|\w*Symbol)\s*$)");
    return std::regex_match(piece, declared);
}

} // namespace

// Every symbol name the application's sources hand to the kit, and every
// "symbol" or "icon" of the bundled JSON files, has a drawing of its own:
// a name missing from the table draws the question mark instead. A name is
// found where it is the argument of a parameter called `symbol` (or
// `...Symbol`), assigned to such a member, or returned by a function whose
// name says symbol; the tables behind the tabs, panes and metrics are asked
// directly.
TEST(SymbolTable, everySymbolTheSourcesAndResourcesNameHasADrawingOfItsOwn) {
    const fs::path root = HAVLORN_SOURCE_DIR;
    std::vector<Source> sources;
    for (const char* folder : {"Havlorn", "HavlornWidgets"})
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".inc"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            Source source{
                fs::relative(entry.path(), root).string(), {std::istreambuf_iterator<char>(in), {}}, {}};
            source.scanned = test::scanSource(source.text);
            sources.push_back(std::move(source));
        }
    ASSERT_FALSE(sources.empty());

    static const std::set<std::string> keywords = {"if",     "for",    "while", "switch",
                                                   "return", "sizeof", "catch"};
    const auto callables = [&](const Source& source, auto&& each) {
        const std::string& code = source.scanned.code;
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (code[i] != '(' || i == 0) continue;
            std::size_t end = i;
            while (end > 0 && code[end - 1] == ' ')
                --end;
            std::size_t start = end;
            while (start > 0 && identifierChar(code[start - 1]))
                --start;
            const std::string name = code.substr(start, end - start);
            if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || keywords.contains(name))
                continue;
            each(name, i, closing(code, i));
        }
    };
    // Which argument of each function or constructor is a symbol, from the
    // declarations, with how many arguments a call of it takes.
    struct SymbolArgument {
        std::size_t index, fewest, most;
    };
    std::map<std::string, std::vector<SymbolArgument>> symbolArguments;
    for (const Source& source : sources)
        callables(source, [&](const std::string& name, std::size_t open, std::size_t close) {
            const std::string& code = source.scanned.code;
            const auto args = pieces(code, open + 1, close - 1);
            std::size_t defaults = 0;
            for (const auto& [from, to] : args)
                defaults += code.substr(from, to - from).find('=') != std::string::npos;
            for (std::size_t k = 0; k < args.size(); ++k)
                if (symbolParameter(code.substr(args[k].first, args[k].second - args[k].first)))
                    symbolArguments[name].push_back({k, args.size() - defaults, args.size()});
        });
    ASSERT_TRUE(symbolArguments.contains("SymbolView")) << "the scan reads the declarations";

    std::map<std::string, std::string> used; // name, the first place it is used
    // The literals that are the value of code[from, to) itself, or one of its
    // choices: not an argument of a call in it, nor a side of a comparison.
    const auto literalsIn = [&](const Source& source, std::size_t from, std::size_t to) {
        const std::string& code = source.scanned.code;
        const auto compared = [&](std::size_t at, int direction) {
            for (std::size_t i = at; i > from && i < to; i += std::size_t(direction)) {
                const char c = code[direction < 0 ? i - 1 : i];
                if (c == ' ' || c == '\n') continue;
                return c == '=' || (direction > 0 && c == '!');
            }
            return false;
        };
        for (const auto& literal : source.scanned.literals) {
            if (literal.begin < from || literal.end > to || literal.quote != '"' || literal.body.empty())
                continue;
            const std::string before = code.substr(from, literal.begin - from);
            if (std::count(before.begin(), before.end(), '(') !=
                std::count(before.begin(), before.end(), ')'))
                continue;
            if (compared(literal.begin, -1) || compared(literal.end, 1)) continue;
            used.try_emplace(literal.body, source.file + ":" + std::to_string(literal.line));
        }
    };
    // An expression from `from` to the first top-level , ; ) or }.
    const auto expressionEnd = [](const std::string& code, std::size_t from) {
        int depth = 0;
        for (std::size_t i = from; i < code.size(); ++i) {
            const char c = code[i];
            if (c == '(' || c == '{' || c == '[') ++depth;
            if ((c == ')' || c == '}' || c == ']') && depth-- == 0) return i;
            if ((c == ',' || c == ';') && depth == 0) return i;
        }
        return code.size();
    };
    static const std::regex assigned(R"(\b(symbol|\w*Symbol)_?\s*=\s*(?=[^=]))");
    for (const Source& source : sources) {
        const std::string& code = source.scanned.code;
        callables(source, [&](const std::string& name, std::size_t open, std::size_t close) {
            // A function whose name says symbol: what its body returns.
            if (name.find("symbol") != std::string::npos || name.find("Symbol") != std::string::npos) {
                std::size_t body = close;
                static const std::regex qualifiers(R"(^\s*(const\s*)?(noexcept\s*)?(override\s*)?\{)");
                std::smatch m;
                const std::string after = code.substr(close, 40);
                if (std::regex_search(after, m, qualifiers)) {
                    body = close + std::size_t(m.length()) - 1;
                    const std::size_t end = closing(code, body);
                    for (std::size_t at = code.find("return", body); at < end;
                         at = code.find("return", at + 6))
                        if (!identifierChar(code[at - 1]) && !identifierChar(code[at + 6]))
                            literalsIn(source, at, expressionEnd(code, at));
                }
            }
            const auto which = symbolArguments.find(name);
            if (which == symbolArguments.end()) return;
            const auto args = pieces(code, open + 1, close - 1);
            for (const auto& [k, fewest, most] : which->second)
                if (k < args.size() && args.size() >= fewest && args.size() <= most &&
                    !symbolParameter(code.substr(args[k].first, args[k].second - args[k].first)))
                    literalsIn(source, args[k].first, args[k].second);
        });
        for (auto it = std::sregex_iterator(code.begin(), code.end(), assigned); it != std::sregex_iterator();
             ++it) {
            const std::size_t from = std::size_t(it->position() + it->length());
            literalsIn(source, from, expressionEnd(code, from));
        }
    }
    ASSERT_TRUE(used.contains("chevron.right")) << "the scan finds the symbols the views pass";

    static const std::regex field(R"re("(symbol|icon)"\s*:\s*"([^"\\]*)")re");
    for (const auto& entry : fs::directory_iterator(root / "Resources"))
        if (entry.path().extension() == ".json") {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            for (auto it = std::sregex_iterator(text.begin(), text.end(), field);
                 it != std::sregex_iterator(); ++it)
                used.try_emplace((*it)[2], fs::relative(entry.path(), root).string());
        }
    for (const auto tab : allMainTabs)
        used.try_emplace(std::string(symbol(tab)), "MainTab " + std::string(toString(tab)));
    for (const auto tab : allPopoverTabs)
        used.try_emplace(std::string(symbol(tab)), "PopoverTab " + std::string(toString(tab)));
    for (const auto pane : allSettingsPanes)
        used.try_emplace(std::string(symbol(pane)), "SettingsPane");
    for (const auto metric : MenuBarItemConfig::allMetrics)
        used.try_emplace(std::string(symbolName(metric)), "MenuBarItemConfig");

    const auto* fallback = SymbolTable::find(SymbolTable::fallback);
    ASSERT_NE(fallback, nullptr);
    for (const auto& [name, where] : used) {
        const auto* entry = SymbolTable::find(name);
        EXPECT_NE(entry, nullptr) << "\"" << name << "\" (" << where << ") has no drawing";
        if (entry && name.find("questionmark") == std::string::npos) {
            EXPECT_NE(entry->file, fallback->file)
                << "\"" << name << "\" (" << where << ") draws the question mark";
        }
    }
}
