// The anti-freeze's pump over Qt's event processing.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/window/QtMessagePump.h"

TEST(QtMessagePump, RunsWhatIsQueuedAndReturnsEvenWhenTheQueueNeverEmpties) {
    TQtMessagePump pump;
    int posted = 0;
    QObject target;
    QMetaObject::invokeMethod(
        &target, [&posted] { ++posted; }, Qt::QueuedConnection);
    QTimer busy;   // always due: a queue that never empties
    int busyRuns = 0;
    QObject::connect(&busy, &QTimer::timeout, [&busyRuns] { ++busyRuns; });
    busy.start(0);
    pump.ProcessAllPending();
    EXPECT_EQ(posted, 1);
    EXPECT_GT(busyRuns, 0);
    busy.stop();

    QMetaObject::invokeMethod(
        &target, [&posted] { ++posted; }, Qt::QueuedConnection);
    ASSERT_TRUE(pump.MessagePending());
    pump.ProcessOneMessage();
    EXPECT_EQ(posted, 2);
    pump.ProcessOneMessage();   // nothing queued: returns at once
}
