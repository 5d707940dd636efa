#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/SymbolTable.h"
#include "Havlorn/Model/Settings/SettingsPane.h"
#include "support/ImageChecks.h"

#include <QFile>

#include <gtest/gtest.h>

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
// app's question mark and the information mark, and the settings sidebar's rows.
TEST(SymbolTable, symbolsOfDifferentMeaningsDrawDifferentPictures) {
    std::set<std::string_view> meanings = {"info.circle", "questionmark.app.dashed"};
    for (const auto pane : allSettingsPanes)
        meanings.insert(symbol(pane));
    const std::vector<std::string_view> names(meanings.begin(), meanings.end());
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            EXPECT_NE(SymbolIcon::image(names[i], 32, Qt::black), SymbolIcon::image(names[j], 32, Qt::black))
                << names[i] << " and " << names[j];
}
