#include <gtest/gtest.h>

#include <QFile>

#include "app/SingleInstance.h"
#include "tests/support/ProcessEvents.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

// The first start holds the data folder; a second finds it held, asks the first to show its
// window and is not first; once the first has ended, the next start is first again.
TEST(SingleInstance, ASecondStartAsksTheFirstToComeToTheFront) {
    test::TempFolder folder;
    const QString data = QString::fromStdString(folder.path() + "/data");
    SingleInstance first(data);
    ASSERT_TRUE(first.isFirst());
    int shown = 0;
    first.onShowRequest([&shown] { ++shown; }, 5);
    {
        SingleInstance second(data);
        EXPECT_FALSE(second.isFirst());
        ASSERT_TRUE(second.askFirstToShow());
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return shown == 1; }));
    EXPECT_FALSE(QFile::exists(first.requestFile()));  // one request, one showing
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(shown, 1);

    // Another data folder (the demo's) is another program.
    EXPECT_TRUE(SingleInstance(data + "/demo").isFirst());

    first.release();
    SingleInstance next(data);
    EXPECT_TRUE(next.isFirst());
}

// A request left behind by a start while no program ran is not taken for a new one.
TEST(SingleInstance, ARequestFromBeforeTheStartIsDropped) {
    test::TempFolder folder;
    const QString data = QString::fromStdString(folder.path());
    QFile stale(data + "/dvrfetch.show");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(data);
    ASSERT_TRUE(first.isFirst());
    int shown = 0;
    first.onShowRequest([&shown] { ++shown; }, 5);
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(shown, 0);
}
