// Answers the plug-in's alerts for the life of one test: questions take the queued answers in
// order (then No), and every question and message is kept. The standard presenter comes back at
// the end.
#pragma once

#include <QStringList>
#include <deque>

#include "engine/platform/alerts.h"

namespace qmtest {

class AlertAnswers {
public:
    explicit AlertAnswers(std::deque<bool> answers) {
        queued = std::move(answers);
        asked.clear();
        shown.clear();
        SetAlertPresenter(&kPresenter);
    }
    ~AlertAnswers() { SetAlertPresenter(nullptr); }
    AlertAnswers(const AlertAnswers&) = delete;
    AlertAnswers& operator=(const AlertAnswers&) = delete;

    static inline std::deque<bool> queued;
    static inline QStringList asked;  // the questions, in order
    static inline QStringList shown;  // the messages, in order

private:
    static void show(const char*, const char* text) { shown << QString::fromUtf8(text); }
    static bool ask(const char*, const char* text) {
        asked << QString::fromUtf8(text);
        if (queued.empty()) return false;
        const bool answer = queued.front();
        queued.pop_front();
        return answer;
    }
    static constexpr AlertPresenter kPresenter{show, ask};
};

}  // namespace qmtest
