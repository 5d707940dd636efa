#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/EndsWithin.h"
#include "support/ImageChecks.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <vector>

using namespace havlorn;

namespace {
const QString fixtures = QStringLiteral(HAVLORN_FIXTURES_DIR "/icons");

QRgb centre(const QPixmap& pm) {
    const QImage image = pm.toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}
} // namespace

TEST(IconCache, themeNamesAbsolutePathsAndMisses) {
    IconCache& cache = IconCache::shared();
    cache.useDataFolders({fixtures + "/share"}, {fixtures + "/pixmaps"});

    const QPixmap generic = cache.pixmap("no-such-app-icon", 32, 1.0);
    const struct {
        QString value;
        bool found;
        QRgb centre; // 0: the generic symbol
    } cases[] = {
        {"havlorn-fixture-app", true, qRgb(40, 180, 90)},
        {"havlorn-fixture-app.png", true, qRgb(40, 180, 90)}, // an extension some entries carry
        {"havlorn-fixture-vector", true, qRgb(32, 80, 224)},
        {"havlorn-fixture-orange", true, qRgb(240, 120, 20)}, // unthemed, from the pixmaps fallback
        {fixtures + "/pixmaps/havlorn-fixture-orange.png", true, qRgb(240, 120, 20)},
        {fixtures + "/pixmaps/missing.png", false, 0},
        {"no-such-app-icon", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cache.resolves(c.value), c.found) << c.value.toStdString();
        for (qreal dpr : {1.0, 2.0}) {
            const QPixmap pm = cache.pixmap(c.value, 32, dpr);
            ASSERT_FALSE(pm.isNull()) << c.value.toStdString();
            EXPECT_EQ(pm.deviceIndependentSize().toSize(), QSize(32, 32))
                << c.value.toStdString() << " @" << dpr;
            EXPECT_EQ(pm.width(), int(32 * dpr)) << c.value.toStdString();
            if (c.found) {
                EXPECT_EQ(qRed(centre(pm)), qRed(c.centre)) << c.value.toStdString();
            } else if (dpr == 1.0) {
                EXPECT_EQ(pm.toImage(), generic.toImage()) << c.value.toStdString();
            }
        }
    }
    EXPECT_GT(test::drawnShare(generic.toImage()), 0.03) << "a miss still draws the generic app symbol";
}

// An entry may name any file: one too large, a FIFO (which would hold the
// GUI thread until a writer came) or a link to a device is no icon, and the
// answer comes at once.
TEST(IconCache, onlyRegularFilesWithinTheCapAreRead) {
    test::TempDir dir;
    const auto big = dir / "big.png";
    std::filesystem::copy_file(HAVLORN_FIXTURES_DIR "/icons/pixmaps/havlorn-fixture-orange.png", big);
    std::filesystem::resize_file(big, IconCache::maxFileBytes + 1); // a valid PNG header, padded past the cap
    const auto fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto device = dir / "zero.png";
    std::filesystem::create_symlink("/dev/zero", device);
    const auto vector = dir / "vector.svg";
    std::filesystem::copy_file(
        HAVLORN_FIXTURES_DIR "/icons/share/icons/hicolor/scalable/apps/havlorn-fixture-vector.svg", vector);

    std::vector<bool> found;
    ASSERT_TRUE(test::endsWithin(
        [&] {
            for (const auto& file : {big, fifo, device, vector})
                found.push_back(IconCache::shared().resolves(QString::fromStdString(file.string())));
        },
        {fifo}, std::chrono::seconds(20)))
        << "the cache waited on the FIFO";
    EXPECT_EQ(found, (std::vector<bool>{false, false, false, true})) << "big, FIFO, device, a vector icon";
}

// A label made in one theme: after a live switch its stand-in symbol is the
// new theme's, and a found icon stays as it is.
TEST(IconCache, aShownStandInFollowsALiveThemeSwitch) {
    IconCache& cache = IconCache::shared();
    cache.useDataFolders({fixtures + "/share"}, {fixtures + "/pixmaps"});
    Theme theme;
    theme.force(Appearance::light);
    QWidget window;
    auto* missing = new QLabel(&window);
    auto* found = new QLabel(&window);
    showAppIcon(missing, "havlorn-fixture-app", 20);
    showAppIcon(missing, "no-such-app-icon", 20); // the later value is the one kept
    showAppIcon(found, "havlorn-fixture-app", 20);
    window.show();
    const auto drawn = [](const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage lightStandIn = drawn(missing->pixmap());
    for (const Appearance a : {Appearance::dark, Appearance::light}) {
        theme.force(a);
        EXPECT_EQ(drawn(missing->pixmap()), drawn(cache.pixmap("no-such-app-icon", 20, 1.0)));
        EXPECT_EQ(drawn(found->pixmap()), drawn(cache.pixmap("havlorn-fixture-app", 20, 1.0)));
        EXPECT_EQ(drawn(missing->pixmap()) == lightStandIn, a == Appearance::light);
    }
}
