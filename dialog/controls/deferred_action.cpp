#include "deferred_action.h"

#include <algorithm>
#include <vector>

namespace {

// Pending actions in the order they were started; main thread only.
std::vector<DeferredAction*>& pendingActions() {
    static std::vector<DeferredAction*> list;
    return list;
}

void forget(DeferredAction* action) {
    auto& list = pendingActions();
    list.erase(std::remove(list.begin(), list.end(), action), list.end());
}

}  // namespace

DeferredAction::DeferredAction(std::function<void()> fire, QObject* parent) : QObject(parent), fire_(std::move(fire)) {
    timer_.setSingleShot(true);
    // The delays are the user's click window and stepper pause; a coarse timer could end them 5%
    // early.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &DeferredAction::fireNow);
}

DeferredAction::~DeferredAction() { forget(this); }

void DeferredAction::start(int milliseconds) {
    forget(this);
    pendingActions().push_back(this);
    timer_.start(milliseconds);
}

void DeferredAction::cancel() {
    timer_.stop();
    forget(this);
}

void DeferredAction::fireNow() {
    cancel();
    if (fire_) fire_();
}

void DeferredAction::deliverAllPending() {
    // An action may start or cancel others while it runs; take them one at a time from the front.
    for (int guard = 0; !pendingActions().empty() && guard < 10000; ++guard) pendingActions().front()->fireNow();
    cancelAllPending();
}

void DeferredAction::cancelAllPending() {
    const std::vector<DeferredAction*> list = pendingActions();
    for (DeferredAction* action : list) action->cancel();
}

int DeferredAction::pendingCount() { return int(pendingActions().size()); }
