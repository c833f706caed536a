// Copyright (c) Kurmo Rivex developers.
//
// main of the desktop-program tests: one QApplication on the offscreen
// platform for the widgets, then the GoogleTest cases.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The start-up version check never looks a name up: an empty probe host
    // does not resolve.
    qputenv("KRVX_UPDATE_PROBE_HOST", "");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
