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
#include <thread>

#include "copy_engine.h"
#include "wizard_pages.h"

class QLabel;
class QTimer;
class QPushButton;

// Stores the system's version, read from the first three runs of digits of its text, in
// OSVersionNumber; fewer than three runs leave it 0.
void StoreOSVersion(const char* versionText);

// The payload tree for this system: the resources folder + "CC/" before 10.13 (and when the
// version is unknown), + "M1/" from 10.13 on, then the sub-folder name.
std::string SystemSourcePath();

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

    IntroController* introController = nullptr;
    AgreementController* agreementController = nullptr;
    FindPSDController* findPSDController = nullptr;
    CopyingController* installingtController = nullptr;
    FinishController* finishController = nullptr;
    QWidget* container_view = nullptr;
    QPushButton* prevButton = nullptr;
    QPushButton* nextButton = nullptr;

    QWidget* current_controller = nullptr;
    QLabel* intro_Menu = nullptr;
    QLabel* license_Menu = nullptr;
    QLabel* destination_Menu = nullptr;
    QLabel* findPSD_Menu = nullptr;
    QLabel* installing_Menu = nullptr;
    QLabel* finish_Menu = nullptr;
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
    void colourLabels(const QColor& intro, const QColor& license, const QColor& destination, const QColor& findPSD,
                      const QColor& installing, const QColor& finish);
    void RunCommonCopyPhase(FolderHandle target, std::string source, CopyRules rules);
    void UpdateCopyProgress();
    void moveProgressBar();
    void ReportCopyResult(bool success, const QString& error);
    void stopCopyThread();
    int progressStepsFor(uint64_t bytes) const;

    InstallerIdentity identity;
    std::thread copyThread;
    std::atomic<uint64_t> copiedBytes{0};
    std::atomic<bool> stopCopy{false};
    std::atomic<bool> copyUnfinished{false};  // from the start of a copy until its last file is in place
    double progressMaximum = 0;  // bytes that fill the bar
    int progressTarget = 0;      // where the bar is heading, in its steps
    QTimer* progressTimer = nullptr;
};
