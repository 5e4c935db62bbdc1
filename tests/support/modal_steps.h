// Drives a window that runs its own modal loop (QDialog::exec): each time the window is shown, the
// next step runs inside that loop; with no steps left, or when the guard time runs out, the window
// is rejected, so no test waits on a modal loop for ever.
#pragma once

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace qmtest {

class ModalSteps : public QObject {
public:
    ModalSteps(QDialog* window, std::vector<std::function<void()>> steps, int guardMs = 10000)
        : window_(window), steps_(std::move(steps)) {
        window->installEventFilter(this);
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { check(); });
        poll_.start();
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            if (window_ && window_->isVisible()) window_->reject();
        });
        guard_.start(guardMs);
    }

    size_t stepsRun() const { return next_; }
    bool timedOut() const { return timedOut_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) ++shows_;
        return false;
    }

private:
    // Runs the step of a show once that show's modal loop is running.
    void check() {
        if (!window_ || !window_->isVisible() || handled_ >= shows_) return;
        handled_ = shows_;
        if (next_ < steps_.size())
            steps_[next_++]();
        else
            window_->reject();
    }

    QPointer<QDialog> window_;
    std::vector<std::function<void()>> steps_;
    QTimer poll_, guard_;
    size_t next_ = 0;
    int shows_ = 0, handled_ = 0;
    bool timedOut_ = false;
};

}  // namespace qmtest
