// An action a control sends a moment after the user's edit (the click window after a drag, the
// stepper delay). Every pending one is known process-wide, so the dialog's one way out can deliver
// them on OK (the last edit always reaches the final render) or drop them on Cancel, and no timer
// outlives its window.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class DeferredAction : public QObject {
    Q_OBJECT
public:
    // fire runs on the main thread when the delay ends, or at once from deliverAllPending().
    DeferredAction(std::function<void()> fire, QObject* parent);
    ~DeferredAction() override;

    // Starts the delay afresh; a pending delivery is replaced, never doubled.
    void start(int milliseconds);
    // Drops a pending delivery.
    void cancel();
    bool isPending() const { return timer_.isActive(); }

    // OK: every pending action fires now, in the order they were started.
    static void deliverAllPending();
    // Cancel: every pending action is dropped.
    static void cancelAllPending();
    static int pendingCount();

private:
    void fireNow();

    QTimer timer_;
    std::function<void()> fire_;
};
