// The installer's window: a wizard showing one page at a time, a column of six step labels whose
// colours tell where the user is, and Prev and Next. It runs the copy when the installing page
// appears: the plug-in's tree on the main thread, then the common tree on one worker thread that
// posts its progress and its end back to the window.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "copy_engine.h"
#include "installer_state.h"
#include "wizard_labels.h"
#include "wizard_pages.h"

class QHBoxLayout;
class QTimer;
class QPushButton;

// Stores the system's version, read from the first three runs of digits of its text, in
// OSVersionNumber; fewer than three runs leave it 0.
void StoreOSVersion(const char* versionText);

// The payload tree for this system: the resources folder + "CC/" before 10.13 (and when the
// version is unknown), + "M1/" from 10.13 on, then the sub-folder name.
std::string SystemSourcePath();

// The step column, top to bottom. Each page lights its step: the steps above it are done (or
// skipped: no page stands for Destination), those below it are still to come.
enum WizardStep : int {
    kStepIntro,
    kStepLicense,
    kStepDestination,
    kStepFindPSD,
    kStepInstalling,
    kStepFinish,
    kStepCount,
};

class viewController : public QDialog, public findPSDDelegate, public installingDelegate {
    Q_OBJECT
public:
    explicit viewController(QWidget* parent = nullptr);
    ~viewController() override;

    void viewDidLoad1();
    void viewWillAppear1();
    void ShowCurrentPage();
    void BindToViewController(QWidget* controller);
    void RemoveViewController();
    void nextPressed();
    void prevPressed();
    void ShowLicenseSheet();
    void AgreementSheetDidEnd(int returnCode);

    void SetupNextButton(bool enable, int clicked_row) override;
    void StartCopying() override;
    void EndCopying(bool success, const QString& error) override;

    // Who the copy runs as; taken from the process unless a test sets it.
    void setInstallerIdentity(const InstallerIdentity& who) { identity = who; }
    bool isCopying() const { return copyThread.joinable(); }
    // The program's status once the window has gone: 1 when the last copy started did not finish
    // (the window was closed during it, or it failed), 0 otherwise.
    int exitStatus() const { return copyUnfinished ? 1 : 0; }
    // What a copy cut short left behind, and what to do; empty unless a copy into the target began
    // and did not finish.
    std::string unfinishedCopyMessage() const;

    IntroController* introController = nullptr;
    AgreementController* agreementController = nullptr;
    FindPSDController* findPSDController = nullptr;
    CopyingController* installingtController = nullptr;
    FinishController* finishController = nullptr;
    QWidget* container_view = nullptr;
    QPushButton* prevButton = nullptr;
    QPushButton* nextButton = nullptr;

    QWidget* current_controller = nullptr;
    StepLabel* intro_Menu = nullptr;
    StepLabel* license_Menu = nullptr;
    StepLabel* destination_Menu = nullptr;
    StepLabel* findPSD_Menu = nullptr;
    StepLabel* installing_Menu = nullptr;
    StepLabel* finish_Menu = nullptr;
    QColor activeColor;
    QColor passiveColor;
    QColor disableColor;
    QString destinationPath;  // the target folder of the last copy
    int chosen_row = kNothingChosen;

    static constexpr int kAgreementNo = 1001;  // the sheet's second button

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class ButtonState { Disabled, Enabled, Hidden };
    // One page, in the order the user meets them: its view, its step, how the buttons stand while
    // it shows, and the page's own set-up around its binding. The set-up runs after the buttons
    // are set, so a page may enable Next again (the destination page does, for the folder it shows).
    struct PageRow {
        WizardPage page;
        QWidget* controller;
        WizardStep step;
        ButtonState prev;
        ButtonState next;
        const char* nextTitle;
        std::function<void()> willAppear = {};  // before the page is bound
        std::function<void()> didAppear = {};   // after it is bound
    };

    QWidget* makeStepColumn();
    QHBoxLayout* makeButtonRow();
    void showSteps(int currentStep);
    void RunCommonCopyPhase(FolderHandle target, std::string targetPath, std::string source, CopyRules rules);
    void resetProgressBar();
    void UpdateCopyProgress();
    void moveProgressBar();
    void ReportCopyResult(bool success, const QString& error);
    void stopCopyThread();
    int progressStepsFor(uint64_t bytes) const;

    std::vector<PageRow> pageRows;  // made once, with the page views
    InstallerIdentity identity;
    std::thread copyThread;
    std::atomic<uint64_t> copiedBytes{0};
    std::atomic<uint64_t> copiedFiles{0};
    uint64_t filesToCopy = 0;
    bool copyIntoTargetBegan = false;  // the target folder was there and files were going into it
    std::atomic<bool> stopCopy{false};
    std::atomic<bool> copyUnfinished{false};  // from the start of a copy until its last file is in place
    double progressMaximum = 0;  // bytes that fill the bar
    int progressTarget = 0;      // where the bar is heading, in its steps
    QTimer* progressTimer = nullptr;
};
