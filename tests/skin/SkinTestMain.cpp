#include <QApplication>

#include <gtest/gtest.h>

// The controls need a QApplication; CTest runs it on the offscreen platform.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
