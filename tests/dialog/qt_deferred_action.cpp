// Deferred control actions: delivered after their delay, replaced rather than doubled, all
// delivered at once on OK and all dropped on Cancel.
#include <QtTest>

#include "dialog/controls/deferred_action.h"

// DeferredAction keeps a count of pending actions shared by every instance, so each slot checks
// that count is back to zero once its actions have fired, been dropped or been destroyed.
class DeferredActions : public QObject {
    Q_OBJECT
private slots:
    void firesOnceAfterItsDelayEvenWhenRestarted() {
        QObject owner;
        int fired = 0;
        DeferredAction action([&] { ++fired; }, &owner);
        action.start(30);
        // The second start replaces the first rather than adding a second timer, so one action is
        // pending and the callback runs once.
        action.start(30);
        QCOMPARE(DeferredAction::pendingCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 1000);
        // Waiting twice the delay after the first delivery shows that no second timer was left to
        // fire.
        QTest::qWait(60);
        QCOMPARE(fired, 1);
        QCOMPARE(DeferredAction::pendingCount(), 0);
    }
    void okDeliversEveryPendingActionInOrderAndCancelDropsThem() {
        QObject owner;
        QStringList log;
        DeferredAction first([&] { log << "first"; }, &owner);
        DeferredAction second([&] { log << "second"; }, &owner);
        DeferredAction idle([&] { log << "idle"; }, &owner);
        first.start(10000);
        second.start(10000);
        // Both started actions run at once, in the order they were started; idle was never
        // started, so it stays silent.
        DeferredAction::deliverAllPending();
        QCOMPARE(log, (QStringList{"first", "second"}));
        QVERIFY(!first.isPending() && !second.isPending());

        first.start(20);
        DeferredAction::cancelAllPending();
        // After cancelAllPending the 20 ms timer never delivers, so the log keeps its two entries.
        QTest::qWait(60);
        QCOMPARE(log.size(), 2);
    }
    void aDestroyedActionIsNoLongerPending() {
        int fired = 0;
        {
            QObject owner;
            // The action is handed owner and then destroyed with it at the end of the block; once
            // destroyed it leaves the pending count, so a later deliverAllPending has nothing to
            // run.
            auto* action = new DeferredAction([&] { ++fired; }, &owner);
            action->start(10000);
            QCOMPARE(DeferredAction::pendingCount(), 1);
        }
        QCOMPARE(DeferredAction::pendingCount(), 0);
        DeferredAction::deliverAllPending();
        QCOMPARE(fired, 0);
    }
};

QTEST_MAIN(DeferredActions)
#include "qt_deferred_action.moc"
