/*
 * Routes both alerts through one installed presenter, falling back to the standard-error presenter
 * so the pointer is never null.
 */
#include "alerts.h"

#include <cstdio>

namespace {

void writeToStandardError(const char* title, const char* text) {
    // A null text prints as an empty one; the flush puts the line out at once.
    std::fprintf(stderr, "%s: %s\n", title, text ? text : "");
    std::fflush(stderr);
}

// Nobody is there to answer: "No" is the answer that changes nothing.
bool answerNo(const char* title, const char* text) {
    writeToStandardError(title, text);
    return false;
}

constexpr AlertPresenter kStandardErrorPresenter{writeToStandardError, answerNo};
const AlertPresenter* gPresenter = &kStandardErrorPresenter;

}  // namespace

void SetAlertPresenter(const AlertPresenter* presenter) { gPresenter = presenter ? presenter : &kStandardErrorPresenter; }

void DebugAlert(const char* text) { gPresenter->showMessage(kAlertTitle, text); }

bool YesNoAlert(const char* text) { return gPresenter->askYesNo(kAlertTitle, text); }
