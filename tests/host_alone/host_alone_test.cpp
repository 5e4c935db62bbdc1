// The host bridge linked on its own (the engine beneath it, no Qt and no dialog): the selectors give
// the headless answers, and reach a dialog only through the hooks one installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bridge_state.h"
#include "host/dialog_hooks.h"

namespace {

// A dialog as the bridge sees it: its answer set by the test, its calls written down in order.
struct FakeDialog {
    static inline int16_t answer = 0;
    static inline std::vector<std::string> calls;

    static int16_t showDialogMain() {
        calls.push_back("dialog");
        return answer;
    }
    static void showAboutDlg() { calls.push_back("about"); }
    static bool loadApplicationEnvironment() {
        calls.push_back("application");
        return true;
    }
    static void progress(float done, float total) {
        calls.push_back("progress " + std::to_string(int(done)) + "/" + std::to_string(int(total)));
    }

    static constexpr BridgeDialogHooks kHooks{showDialogMain, showAboutDlg, loadApplicationEnvironment, progress};
};

// Installs the fake dialog for one scope; the headless answers come back at its end.
struct DialogInstalled {
    DialogInstalled() {
        FakeDialog::answer = 0;
        FakeDialog::calls.clear();
        SetBridgeDialogHooks(&FakeDialog::kHooks);
    }
    ~DialogInstalled() { SetBridgeDialogHooks(nullptr); }
    DialogInstalled(const DialogInstalled&) = delete;
    DialogInstalled& operator=(const DialogInstalled&) = delete;
};

void about(bool cocoa) {
    int16 result = 0;
    intptr_t data = 0;
    DispatchSelector(cocoa, filterSelectorAbout, nullptr, &data, &result);
    EXPECT_EQ(result, 0);
}

}  // namespace

TEST(HostAlone, WithoutADialogEveryCallHasItsHeadlessAnswer) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(DoUI(), 0);  // the run counts as cancelled
    EXPECT_FALSE(LoadApplicationEnvironment());
    SETPROGRESSOR_DLG(3, 10);
    about(true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no settings dialog; cancelled"), std::string::npos) << said;
    EXPECT_NE(said.find("no About window"), std::string::npos) << said;
}

TEST(HostAlone, TheSelectorsReachTheInstalledDialog) {
    {
        DialogInstalled dialog;
        FakeDialog::answer = 1;
        EXPECT_EQ(DoUI(), 1);
        FakeDialog::answer = 0;
        EXPECT_EQ(DoUI(), 0);
        SETPROGRESSOR_DLG(3, 10);
        about(false);
        about(true);  // the second entry point loads the window system first
        const std::vector<std::string> expected{"dialog", "dialog", "progress 3/10", "about", "application", "about"};
        EXPECT_EQ(FakeDialog::calls, expected);
    }
    FakeDialog::calls.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(DoUI(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(FakeDialog::calls.empty());  // uninstalled: the headless answers again
}
