// Widget tests run inside our own application object, so exceptions escaping handlers are
// caught where the program catches them.

#include <gtest/gtest.h>

#include "app/DvrFetchApplication.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    dvr::DvrFetchApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
