// The view-model tests run inside a QCoreApplication: QSettings and the
// stored-defaults reader need one, and no display is used.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
