/*
 * Checks the way from font files on disk to the fonts the interface draws with: which files a
 * folder offers, which names registering them yields, and what QFont each text style or figure
 * resolves to. Fonts added to Qt belong to the whole program, so the cases share that state and a
 * font registered in one is still there in the next. The cases about sizes, weights and widths
 * first assert that the custom fonts are available, since Qt would otherwise quietly substitute
 * another face and the measurements would describe that one.
 */
#include "Havlorn/Kit/FontRegistrar.h"
#include "Havlorn/Kit/Fonts.h"
#include "HavlornLogic/support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace havlorn;

namespace {
QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
// Resolved from the program's own location, so the tests can be started from any working
// directory.
QString besideTests() { return QCoreApplication::applicationDirPath() + "/fonts"; }
} // namespace

TEST(FontRegistrar, shippedFontsBesideTheProgramAreAvailable) {
    ASSERT_EQ(FontRegistrar::urls(besideTests()).size(), 11)
        << "the build copies the seven shipped files and the four it derives beside the tests";
    // Fatal on purpose: without the fonts the checks below would measure a substitute.
    ASSERT_TRUE(Fonts::customFontsAvailable());
    EXPECT_TRUE(FontRegistrar::isAvailable("Geist-Regular"));
    EXPECT_TRUE(FontRegistrar::isAvailable("GeistMono-Regular"));
    EXPECT_TRUE(FontRegistrar::isAvailable("Geist-SemiBold"));
    // Two kinds of name are in play. isAvailable() takes the PostScript name, "GeistMono-Regular",
    // while Qt's database lists the family, "Geist Mono", with its style apart.
    for (const char* family : {"Geist", "Geist Mono"}) {
        ASSERT_TRUE(QFontDatabase::families().contains(family)) << family;
        EXPECT_TRUE(QFontDatabase::styles(family).contains("Regular")) << family;
    }
    EXPECT_FALSE(FontRegistrar::isAvailable("Geist-Black")) << "not shipped";
    EXPECT_FALSE(FontRegistrar::isAvailable("geist-regular")) << "names match exactly";

    // A design point is a logical pixel.
    EXPECT_EQ(QFontInfo(Fonts::sans(TextStyle::body)).pixelSize(), 13);
    // QFontInfo describes the font Qt matched and not the one requested, so a missing weight or
    // family shows up here, where QFont itself would just repeat the request.
    EXPECT_EQ(QFontInfo(Fonts::sans(TextStyle::headline)).weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(Fonts::sans(TextStyle::body)).weight(), QFont::Normal);
    EXPECT_EQ(QFontInfo(Fonts::figure(44, FigureDesign::standard)).family(), "Geist");
    EXPECT_EQ(QFontInfo(Fonts::figure(30, FigureDesign::monospaced)).family(), "Geist Mono");
    EXPECT_EQ(QFontInfo(Fonts::mono(TextStyle::callout)).pixelSize(), 12);
}

// Figures that change in place keep their width: every digit of one width,
// in the same face otherwise (its letters as wide as the plain face's).
TEST(Fonts, monospacedDigitsAreOfOneWidthInTheSameFace) {
    ASSERT_TRUE(Fonts::customFontsAvailable());
    ASSERT_TRUE(FontRegistrar::isAvailable("GeistTabular-Bold"));
    // The family column is the one expected after monospacedDigits(): a Geist font moves to Geist
    // Tabular, whatever its size or weight, while Geist Mono has digits of one width already and
    // keeps its family.
    const struct {
        const char* name;
        QFont font;
        const char* family;
    } cases[] = {
        {"sans", Fonts::sans(12), "Geist Tabular"},
        {"semibold", Fonts::sans(14, QFont::DemiBold), "Geist Tabular"},
        {"medium", Fonts::sans(10.5, QFont::Medium), "Geist Tabular"},
        {"figure", Fonts::figure(21, FigureDesign::standard), "Geist Tabular"},
        {"mono figure", Fonts::figure(44, FigureDesign::monospaced), "Geist Mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont digits = Fonts::monospacedDigits(c.font);
        EXPECT_EQ(QFontInfo(digits).family(), c.family);
        // Matched weight against matched weight, so falling back to a neighbouring weight in the
        // tabular family fails even when the request was passed on correctly.
        EXPECT_EQ(QFontInfo(digits).weight(), QFontInfo(c.font).weight());
        const QFontMetricsF tabular(digits), plain(c.font);
        // Comparing 1 to 9 with 0 is enough to show that the ten digits share one width.
        for (const QChar d : QStringLiteral("123456789"))
            EXPECT_EQ(tabular.horizontalAdvance(d), tabular.horizontalAdvance(QChar('0'))) << d.toLatin1();
        // The sample has no digits, so equal widths mean that letters, spaces and punctuation were
        // left as they are.
        EXPECT_EQ(tabular.horizontalAdvance("Memory %, GB"), plain.horizontalAdvance("Memory %, GB"));
    }
    // The shipped face itself has proportional digits: the reason for all this.
    const QFontMetricsF plain(Fonts::sans(12));
    // Keeps the test honest: if 1 and 0 were equally wide in the plain face, the loop above would
    // pass without any tabular font.
    EXPECT_NE(plain.horizontalAdvance(QChar('1')), plain.horizontalAdvance(QChar('0')));
}

TEST(FontRegistrar, namesComeFromTheFilesNameTable) {
    // Reads the names straight from a file path. Names and family can differ in spelling, as here,
    // where "GeistMono" in the PostScript name is "Geist Mono" as a family.
    const auto names = FontRegistrar::faceNames(besideTests() + "/GeistMono-SemiBold.ttf");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->postScript, "GeistMono-SemiBold");
    EXPECT_EQ(names->family, "Geist Mono");
    EXPECT_EQ(names->style, "SemiBold");
}

TEST(FontRegistrar, missingFoldersAndFilesAddNothing) {
    // A folder that does not exist gives an empty list and no error, and registering an empty list
    // is allowed.
    EXPECT_TRUE(FontRegistrar::urls("/nonexistent/havlorn-fonts").isEmpty());
    EXPECT_TRUE(FontRegistrar::registerFonts({}).isEmpty());

    // Only some files present: those, in the shipped order; a file that is no font adds no name.
    // Qt opens a registered file when a later case first draws its face, so
    // the copies stay for the whole program.
    static const test::TempDir dir;
    // The folder is static, so when the test is repeated in one run the copies are already there.
    // Without skip_existing, copy_file would throw on the second pass.
    for (const char* file : {"GeistMono-Medium.ttf", "Geist-Bold.ttf"})
        std::filesystem::copy_file(besideTests().toStdString() + "/" + file, dir / file,
                                   std::filesystem::copy_options::skip_existing);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // folder is searched.
    std::ofstream(dir / "Geist-Regular.ttf") << "not a font";
    const QStringList found = FontRegistrar::urls(q(dir.path()));
    // Regular, Bold, Mono Medium is neither the order of copying nor the alphabetical one, so the
    // list can't simply follow the folder.
    EXPECT_EQ(found, (QStringList{q(dir / "Geist-Regular.ttf"), q(dir / "Geist-Bold.ttf"),
                                  q(dir / "GeistMono-Medium.ttf")}));
    // urls() goes by file name and still lists the broken Geist-Regular.ttf. It drops out here,
    // where the file's content counts, and the fonts after it are registered all the same.
    EXPECT_EQ(FontRegistrar::registerFonts(found), (QStringList{"Geist-Bold", "GeistMono-Medium"}));
    EXPECT_EQ(FontRegistrar::faceNames(q(dir / "Geist-Regular.ttf")), std::nullopt);
}
