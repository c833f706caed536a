// Copyright (c) Kurmo Rivex developers.
//
// main of the desktop-program tests: one QApplication on the offscreen
// platform for the widgets, then the GoogleTest cases.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
