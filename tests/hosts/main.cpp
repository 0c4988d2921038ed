// The dialog tests run inside the program's own application object, so an exception that
// escapes a handler is caught and shown where the program catches it.

#include <gtest/gtest.h>

#include "app/DvrFetchApplication.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    dvr::DvrFetchApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
