/*
 * Forwards each bridge call to the installed dialog's hook when that member is set, and otherwise
 * gives the headless answer.
 */
#include "dialog_hooks.h"

#include <cstdio>

namespace {

// Borrowed, never freed here.
const BridgeDialogHooks* gDialog = nullptr;

}  // namespace

void SetBridgeDialogHooks(const BridgeDialogHooks* hooks) { gDialog = hooks; }

int16_t ShowDialogMain() {
    if (gDialog && gDialog->showDialogMain) return gDialog->showDialogMain();
    std::fprintf(stderr, "QuillmarkIII: this build has no settings dialog; cancelled.\n");
    return 0;
}

void ShowAboutDlg() {
    if (gDialog && gDialog->showAboutDlg) {
        gDialog->showAboutDlg();
        return;
    }
    std::fprintf(stderr, "QuillmarkIII: this build has no About window.\n");
}

bool LoadApplicationEnvironment() {
    // Without hooks, or without that member, the answer is false and nothing is called.
    return gDialog && gDialog->loadApplicationEnvironment && gDialog->loadApplicationEnvironment();
}

void SETPROGRESSOR_DLG(float done, float total) {
    if (gDialog && gDialog->progress) gDialog->progress(done, total);
}
