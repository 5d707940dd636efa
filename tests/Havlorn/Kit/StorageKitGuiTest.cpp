// The storage kit's marks as a screen reader reads them: a safety capsule by
// its level's full title, the colour legend as one element of its keys, and
// a category badge not at all.
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "common/AccessibleWalk.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

using namespace havlorn;
using namespace havlorn::test;

TEST(StorageKitGui, aCapsuleSaysItsLevelsTitleTheLegendReadsAsOneAndABadgeSaysNothing) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* capsule = new SafetyCapsule(DiskSafety::safe, &host);
    auto* badge = new CategoryBadge("folder", ColorRole::accent, 28, &host);
    auto* legend = new CategoryLegend({DiskCategory::docker, DiskCategory::aiModels}, &host);
    row->addWidget(capsule);
    row->addWidget(badge);
    row->addWidget(legend);
    host.show();

    const QString keys = "Docker, AI models, Safe to clear";
    for (const auto& [safety, title] :
         {std::pair{DiskSafety::safe, "Safe to clear"}, std::pair{DiskSafety::review, "Review first"},
          std::pair{DiskSafety::reportOnly, "Report only"}}) {
        capsule->setSafety(safety);
        EXPECT_EQ(namesRead(&host), (QStringList{title, keys})) << title;
    }
    EXPECT_FALSE(isRead(&host, badge));
    const ReadNode key = nodeNamed(&host, keys);
    EXPECT_EQ(key.role, QAccessible::StaticText);
    EXPECT_EQ(key.children, 0);
}

// A capsule's word is semibold caption 2, set 6 points in from either end
// and 2 from the top and bottom.
TEST(StorageKitGui, aCapsulesWordIsSemiboldWithSixPointsEitherSide) {
    EXPECT_EQ(SafetyCapsule::font().weight(), QFont::DemiBold);
    const QFontMetrics metrics(SafetyCapsule::font());
    for (const auto& [safety, word] :
         {std::pair{DiskSafety::safe, "Safe"}, std::pair{DiskSafety::review, "Review"},
          std::pair{DiskSafety::reportOnly, "Report only"}}) {
        const QSize size = SafetyCapsule::sizeFor(safety);
        EXPECT_EQ(size.width(), metrics.horizontalAdvance(word) + 12) << word;
        EXPECT_EQ(size.height(), metrics.height() + 4) << word;
    }
}
