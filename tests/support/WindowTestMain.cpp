#include <QApplication>

#include <gtest/gtest.h>

// The main of the tests whose windows and controls live in the test process; CTest runs
// them on Qt's offscreen platform.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
