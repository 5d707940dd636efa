/*
 * Follows a desktop entry from its text to the words of its command line. Parsing undoes the key
 * file's own escapes, picks the name for the wanted languages and fills a DesktopEntry;
 * desktopexec then splits the Exec value by a second set of quoting rules. Both layers are checked
 * alone and in sequence, since a backslash passes through each. The language list comes from
 * environment variables, faked here by a map, and the last test reads real files for the size and
 * file type limits.
 */
#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/desktop/DesktopExec.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// An output stream creates no folders, so the parent is made first.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The lookup holds its own copy of the map, so it outlives the argument. A variable set to nothing
// gives an empty string and an absent one gives nullopt, a difference the LANGUAGE case below
// needs.
folders::EnvLookup env(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

} // namespace

TEST(DesktopExec, SplitsWordsByTheDesktopQuotingRules) {
    using Words = std::vector<std::string>;
    // No words at all is a valid result, as for the empty value; nullopt means the value was
    // refused, as for the unclosed quote.
    struct Case {
        std::string value;
        std::optional<Words> words;
    };
    // Field codes are dropped, also inside a word: tool%f becomes tool, while %% leaves one
    // percent sign. A word that was only a code vanishes, but a quoted empty word stays, so the
    // line with "" and %i gives two words. Outside quotes a backslash keeps the next space in the
    // word.
    for (const auto& c : std::vector<Case>{
             {"/usr/bin/editor --new %U", Words{"/usr/bin/editor", "--new"}},
             {"\"/opt/My Apps/run\" -x", Words{"/opt/My Apps/run", "-x"}},
             {R"(sh -c "echo \"hi\" \`x\` \$HOME \\ done")",
              Words{"sh", "-c", R"(echo "hi" `x` $HOME \ done)"}},
             {R"("a\b")", Words{R"(a\b)"}}, // not one of the four escapes: kept
             {"tool%f --x", Words{"tool", "--x"}},
             {"run 100%%", Words{"run", "100%"}},
             {"run \"\" %i", Words{"run", ""}},
             {"  spaced\t\ttabs  ", Words{"spaced", "tabs"}},
             {"a\\ b c", Words{"a b", "c"}},
             {"", Words{}},
             {"\"open", std::nullopt},
         })
        EXPECT_EQ(desktopexec::split(c.value), c.words) << c.value;
    // The program is the first word left after splitting. There is none when a field code was the
    // whole line, or when that first word is empty.
    EXPECT_EQ(desktopexec::program("%u"), std::nullopt);
    EXPECT_EQ(desktopexec::program("\"\" x"), std::nullopt);
    EXPECT_EQ(desktopexec::program("\"/opt/a b/tool\" %F"), "/opt/a b/tool");
}

TEST(DesktopEntry, KeyFileUnescapingLeavesExecQuotingToTheSplitter) {
    // The escapes for space, tab, newline, return and backslash are undone here. A backslash
    // before a quote or a dollar sign stays, because the splitter still needs it to tell a literal
    // character from a quoting one.
    EXPECT_EQ(DesktopEntry::unescape(R"(\sa\tb\nc\rd\\e\"f\$)"), " a\tb\nc\rd\\e\\\"f\\$");
    // The file holds \\\\ for one backslash inside Exec quotes.
    const auto e = DesktopEntry::parse("[Desktop Entry]\nExec=run \"C:\\\\\\\\dir\" \\s\n", {});
    ASSERT_TRUE(e);
    // Parsing turns the four backslashes into two, and splitting inside the quotes turns those
    // into one. The \s has become a trailing space by then, which adds no word.
    EXPECT_EQ(desktopexec::split(*e->exec), (std::vector<std::string>{"run", "C:\\dir"}));
}

TEST(DesktopEntry, ReadsTheDesktopEntryGroupOnly) {
    const auto e = DesktopEntry::parse("# comment\n"
                                       "[Desktop Entry]\r\n"
                                       "Type=Application\n"
                                       "Name=Editor\n"
                                       "  GenericName = Text Editor\n"
                                       "Icon=org.example.Editor\n"
                                       "Exec=editor %F\n"
                                       "TryExec=editor\n"
                                       "NoDisplay=true\n"
                                       "Hidden=maybe\n"
                                       "StartupWMClass=editor-main\n"
                                       "X-Flatpak=org.example.Editor\n"
                                       "X-SnapInstanceName=editor_2\n"
                                       "X-AppImage-Version=2.1.0\n"
                                       "OnlyShowIn=GNOME;KDE\\;Plasma;\n"
                                       "[Desktop Action new]\n"
                                       "Name=New Window\n"
                                       "Exec=other\n"
                                       "[Desktop Entry]\n"
                                       "Icon=later-wins\n",
                                       {});
    ASSERT_TRUE(e);
    // Starts from the defaults, so a field the text does not set is expected to keep its default
    // value.
    DesktopEntry want;
    want.type = "Application";
    want.name = "Editor";
    // Spaces before the key and around the equals sign are not part of either.
    want.genericName = "Text Editor";
    // A second group of the same name goes on filling the same entry, so its Icon replaces the
    // first. The keys of the action group in between change nothing: Name and Exec keep their
    // values.
    want.icon = "later-wins";
    want.exec = "editor %F";
    want.tryExec = "editor";
    want.noDisplay = true;
    // The text says maybe, which is no boolean and counts as false.
    want.hidden = false;
    want.startupWMClass = "editor-main";
    want.xFlatpak = "org.example.Editor";
    want.xSnapInstanceName = "editor_2";
    want.xAppImageVersion = "2.1.0";
    // An escaped semicolon belongs to the item, and the closing semicolon adds no empty item: two
    // entries, not three or four.
    want.onlyShowIn = {"GNOME", "KDE;Plasma"};
    EXPECT_EQ(*e, want);
}

TEST(DesktopEntry, RefusesWhatTheKeyFileParserRefuses) {
    for (const char* text : {"Name=x\n[Desktop Entry]\nType=Application\n",          // key before any group
                             "[Other]\nName=x\n[Desktop Entry]\nType=Application\n", // not first
                             "[Desktop Entry]\nType=Application\njust words\n",
                             "[Desktop Entry\nType=Application\n", "", "# only a comment\n"})
        EXPECT_FALSE(DesktopEntry::parse(text, {})) << text;
    // Blank lines and comments may come before the first group, and spaces may follow its header.
    EXPECT_TRUE(DesktopEntry::parse("\n  # lead\n[Desktop Entry]  \nType=Application\n", {}));
}

TEST(DesktopEntry, PicksTheNameOfTheBestLanguage) {
    const std::string text =
        "[Desktop Entry]\nName=Editor\nName[de]=Bearbeiter\nName[de_AT]=Editor AT\n"
        "Name[sr@latin]=Urednik\nName[pt_BR]=Editor BR\nGenericName[de]=Textbearbeitung\n";
    struct Case {
        std::vector<std::string> languages;
        std::string name;
    };
    // Languages are tried in the order given, each from its most exact form to its plainest. With
    // de_DE there is no exact name, so de serves; sr_RS@latin gets down to sr@latin. It never
    // widens the other way: pt does not take the pt_BR name and falls back to the plain one.
    for (const auto& c : std::vector<Case>{{{}, "Editor"},
                                           {{"de"}, "Bearbeiter"},
                                           {{"de_DE.UTF-8"}, "Bearbeiter"},
                                           {{"de_AT.UTF-8@euro"}, "Editor AT"},
                                           {{"sr_RS@latin"}, "Urednik"},
                                           {{"fr_FR", "pt_BR"}, "Editor BR"},
                                           {{"pt"}, "Editor"}}) {
        const auto e = DesktopEntry::parse(text, c.languages);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->name, c.name) << ::testing::PrintToString(c.languages);
    }
    // The text has no plain GenericName, so a translated key alone is enough to fill the field.
    EXPECT_EQ(DesktopEntry::parse(text, {"de"})->genericName, "Textbearbeitung");
    // The encoding is dropped from each form, and the country outranks the modifier: ll_CC comes
    // before ll@mod.
    EXPECT_EQ(DesktopEntry::localeVariants("ll_CC.UTF-8@mod"),
              (std::vector<std::string>{"ll_CC@mod", "ll_CC", "ll@mod", "ll"}));
}

TEST(DesktopEntry, LanguagesComeFromTheFirstSetVariable) {
    using L = std::vector<std::string>;
    // LANGUAGE is a list split at colons, and LANG adds nothing to it once it is set.
    EXPECT_EQ(DesktopEntry::languages(env({{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}})),
              (L{"de", "fr"}));
    // An empty LANGUAGE counts as not set. The encoding stays in the result, as it is only removed
    // when the variants are formed.
    EXPECT_EQ(DesktopEntry::languages(env({{"LANGUAGE", ""}, {"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de"}})),
              (L{"fr_FR.UTF-8"}));
    EXPECT_EQ(DesktopEntry::languages(env({{"LC_MESSAGES", "pt_BR"}, {"LANG", "de"}})), (L{"pt_BR"}));
    // The C locale names no language, so the untranslated names are used.
    EXPECT_EQ(DesktopEntry::languages(env({{"LANG", "C.UTF-8"}})), L{});
    EXPECT_EQ(DesktopEntry::languages(env({})), L{});
}

TEST(DesktopEntry, ReadsOnlyARegularFileWithinTheLimit) {
    test::TempDir dir;
    // The head ends in a comment sign, so the filler is one long comment and the file stays valid
    // at whatever length.
    const std::string head = "[Desktop Entry]\nType=Application\nName=Big\n#";
    const std::string tail = "\n";
    write(dir / "limit.desktop",
          head + std::string(DesktopEntry::maxFileSize - head.size() - tail.size(), 'x') + tail);
    // One byte more than the file above, with the same content otherwise, so only the size can
    // make the difference.
    write(dir / "over.desktop",
          head + std::string(DesktopEntry::maxFileSize + 1 - head.size() - tail.size(), 'x') + tail);
    // Confirms the sum of head, filler and tail before the reads rely on it.
    ASSERT_EQ(fs::file_size(dir / "limit.desktop"), DesktopEntry::maxFileSize);
    EXPECT_EQ(DesktopEntry::read(dir / "limit.desktop", {})->name, "Big");
    EXPECT_FALSE(DesktopEntry::read(dir / "over.desktop", {}));

    // A link is followed and what it leads to decides: this one reads, while the links to a
    // missing file and to the FIFO below do not.
    fs::create_symlink(dir / "limit.desktop", dir / "link.desktop");
    EXPECT_TRUE(DesktopEntry::read(dir / "link.desktop", {}));
    fs::create_directories(dir / "folder.desktop");
    EXPECT_FALSE(DesktopEntry::read(dir / "folder.desktop", {}));
    EXPECT_FALSE(DesktopEntry::read(dir / "missing.desktop", {}));
    fs::create_symlink(dir / "missing.desktop", dir / "dangling.desktop");
    EXPECT_FALSE(DesktopEntry::read(dir / "dangling.desktop", {}));

    // A FIFO behind a link: no writer ever comes, so a blocking open would hang.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "fifo.desktop");
    EXPECT_FALSE(DesktopEntry::read(dir / "fifo.desktop", {}));
}
