#include "Havlorn/Kit/ShownWatch.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace havlorn;

TEST(ShownWatch, heldExactlyWhileShownAndGivenBackWhenDeletedShown) {
    int watchers = 0;
    auto* window = new QWidget;
    auto* watch = new ShownWatch(
        window, [&] { ++watchers; }, [&] { --watchers; });
    for (int i = 0; i < 3; ++i) {
        window->show();
        EXPECT_EQ(watchers, 1);
        window->show(); // a second show takes nothing more
        EXPECT_EQ(watchers, 1);
        window->hide();
        EXPECT_EQ(watchers, 0);
    }
    window->show();
    EXPECT_TRUE(watch->holding());
    delete window; // no hideEvent for a deleted shown widget
    EXPECT_EQ(watchers, 0);

    // A watch made on a widget already shown holds at once; a hidden child of a shown window holds nothing.
    QWidget shown;
    shown.show();
    int counted = 0;
    new ShownWatch(
        &shown, [&] { ++counted; }, [&] { --counted; });
    EXPECT_EQ(counted, 1);
    auto* child = new QWidget(&shown);
    child->hide();
    int childCount = 0;
    new ShownWatch(
        child, [&] { ++childCount; }, [&] { --childCount; });
    EXPECT_EQ(childCount, 0);
    child->show();
    EXPECT_EQ(childCount, 1);
    shown.hide();
    EXPECT_EQ(childCount, 0) << "hiding the window hides its children";
    EXPECT_EQ(counted, 0);
}
