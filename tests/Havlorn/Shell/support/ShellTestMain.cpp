// The shell's tests run inside a QApplication on the offscreen platform
// (unless the caller chose one), with the application's style; the
// programs they start get their own platform from the test.
#include "Havlorn/Kit/KitStyle.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_SCALE_FACTOR", "1", 0);
    QApplication app(argc, argv);
    QApplication::setStyle(havlorn::Kit::makeStyle());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
