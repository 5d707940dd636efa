// The views' tests run inside a QApplication on the offscreen platform
// (unless the caller chose one), with the application's style and fonts.
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/KitStyle.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_SCALE_FACTOR", "1", 0);
    QApplication app(argc, argv);
    QApplication::setStyle(havlorn::Kit::makeStyle());
    havlorn::Fonts::customFontsAvailable();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
