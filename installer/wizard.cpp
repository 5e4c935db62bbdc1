/*
 * Drives the installer window: a global page number picks a row of `pageRows`, and
 * `ShowCurrentPage` sets the buttons, step colours and bound page view from that row. Next and
 * Prev move the page number, except on the licence page, where a window-modal sheet decides. When
 * the installing page asks for it through the delegate, `StartCopying` checks and creates the
 * target and copies the system tree on the window's thread. A worker thread then copies the common
 * tree, posting progress that a 16 ms timer eases the bar towards. Its result is posted back,
 * joined and reported; closing the window stops and joins the worker first.
 */
#include "wizard.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <iterator>
#include <utility>

#include "engine/platform/system_version.h"
#include "engine/presets/text_lines.h"
#include "installer_alerts.h"
#include "installer_settings.h"
#include "installer_state.h"
#include "wizard_style.h"

// The page shown; `nextPressed`, `prevPressed` and `AgreementSheetDidEnd` change it, and
// `ShowCurrentPage` reads it.
uint8_t CurrentWizardPage = kPageIntro;
// The system version as major*10000 + minor*100 + patch; 0 means unknown, which `SystemSourcePath`
// treats like a version before 10.13.
int32_t OSVersionNumber = 0;

namespace {

// The step column, in WizardStep order: the label and the step's name.
struct StepRow {
    // A pointer to one of the window's label members: `makeStepColumn` fills the member through
    // it, and `showSteps` reads it back by step index.
    StepLabel* viewController::*label;
    const char* title;
};
constexpr StepRow kSteps[] = {
    {&viewController::intro_Menu, "Introduction"},
    {&viewController::license_Menu, "License"},
    {&viewController::destination_Menu, "Destination"},
    {&viewController::findPSD_Menu, "Plug-ins Folder"},
    {&viewController::installing_Menu, "Installation"},
    {&viewController::finish_Menu, "Summary"},
};
// Keeps `showSteps`'s index `i` and `kSteps[i]` in step with the `WizardStep` values.
static_assert(std::size(kSteps) == kStepCount, "one row for every step");

}  // namespace

// For "10.13.6" the three runs give 10, 13 and 6, so 101306 is stored. Text with fewer runs
// returns early without storing, so the earlier value stays.
void StoreOSVersion(const char* versionText) {
    if (!versionText) return;
    int32_t parts[3] = {};
    const char* p = versionText;
    for (int32_t& part : parts) {
        while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
        // The text ended before this part's run of digits began.
        if (!*p) return;
        StrGetInt(p, &part);
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    // Worked in 64 bits so large parts cannot overflow; a result past `INT32_MAX` is stored as 0,
    // the unknown version.
    const int64_t number = int64_t(parts[0]) * 10000 + int64_t(parts[1]) * 100 + parts[2];
    OSVersionNumber = number <= INT32_MAX ? int32_t(number) : 0;
}

std::string SystemSourcePath() {
    // 101306 gives "M1/", 101206 gives "CC/".
    const char* system = OSVersionNumber != 0 && OSVersionNumber >= 101300 ? "M1/" : "CC/";
    return std::string(InstallerBundlePath) + "/Contents/Resources/" + system + InstallerSettings.subfolder;
}

// The step column and the button row are built before `ShowCurrentPage` first runs, because it
// sets their labels and buttons.
viewController::viewController(QWidget* parent) : QDialog(parent), identity(CurrentInstallerIdentity()) {
    setWindowTitle(QStringLiteral("QuillmarkIII Installer"));
    setFixedSize(wizardstyle::kWindowWidth, wizardstyle::kWindowHeight);

    auto* root = new QVBoxLayout(this);
    const int m = wizardstyle::kOuterMargin;
    root->setContentsMargins(m, m, m, m);
    root->setSpacing(wizardstyle::kSpacing);
    auto* top = new QHBoxLayout;
    top->setSpacing(wizardstyle::kSpacing);
    top->addWidget(makeStepColumn());
    container_view = new QFrame(this);
    container_view->setObjectName(QStringLiteral("container_view"));
    container_view->setStyleSheet(QStringLiteral("QFrame#container_view { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                      .arg(wizardstyle::panelBackground().name(), wizardstyle::panelBorder().name()));
    // Holds the one bound page; `BindToViewController` and `RemoveViewController` reach it through
    // `container_view->layout()`.
    auto* containerLayout = new QVBoxLayout(container_view);
    containerLayout->setContentsMargins(1, 1, 1, 1);
    top->addWidget(container_view, 1);
    root->addLayout(top, 1);
    root->addLayout(makeButtonRow());

    introController = new IntroController(container_view);
    agreementController = new AgreementController(container_view);
    findPSDController = new FindPSDController(container_view);
    installingtController = new CopyingController(container_view);
    finishController = new FinishController(container_view);
    using B = ButtonState;
    // The agreement row's Next leads to the licence sheet, not to another page. The destination
    // page lights the Plug-ins Folder step, so Destination shows as done.
    pageRows = {
        {kPageIntro, introController, kStepIntro, B::Disabled, B::Enabled, "Next"},
        {kPageAgreement, agreementController, kStepLicense, B::Enabled, B::Enabled, "Next"},
        {kPageDestination, findPSDController, kStepFindPSD, B::Enabled, B::Disabled, "Next",
         [this] {
             // Hands the page the row last reported through `SetupNextButton` before its own
             // set-up runs.
             findPSDController->lastChoose(chosen_row);
             findPSDController->viewWillAppear1();
         }},
        {kPageInstalling, installingtController, kStepInstalling, B::Disabled, B::Disabled, "Next",
         [this] { installingtController->viewWillAppear1(); }, [this] { installingtController->viewDidAppear1(); }},
        {kPageFinish, finishController, kStepFinish, B::Hidden, B::Enabled, "Close",
         [this] { finishController->viewWillAppear1(); }},
    };
    // Only the page bound by `BindToViewController` is ever shown.
    for (const PageRow& row : pageRows) row.controller->hide();

    // The bar glides towards the bytes copied, a frame at a time, instead of jumping file by file.
    progressTimer = new QTimer(this);
    // About sixty frames a second.
    progressTimer->setInterval(16);
    connect(progressTimer, &QTimer::timeout, this, &viewController::moveProgressBar);

    // `viewDidLoad1` must come first: it sets the colours that `showSteps` uses when
    // `viewWillAppear1` shows the first page.
    viewDidLoad1();
    viewWillAppear1();
}

// The product's name above the steps, one label a step.
QWidget* viewController::makeStepColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(wizardstyle::kStepListWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 6, 0, 0);
    layout->setSpacing(wizardstyle::kStepSpacing);
    auto* product = new QLabel(QStringLiteral("QuillmarkIII"), column);
    QFont productFont = product->font();
    productFont.setPointSizeF(productFont.pointSizeF() * 1.6);
    productFont.setBold(true);
    product->setFont(productFont);
    auto* subtitle = new QLabel(QStringLiteral("Engraving filter installer"), column);
    QPalette quiet = subtitle->palette();
    quiet.setColor(QPalette::WindowText, wizardstyle::quietText());
    subtitle->setPalette(quiet);
    layout->addWidget(product);
    layout->addWidget(subtitle);
    layout->addSpacing(18);
    for (const StepRow& step : kSteps) {
        // Sets `intro_Menu` and the other label members, which stay null until this runs.
        this->*step.label = new StepLabel(QString::fromLatin1(step.title), column);
        layout->addWidget(this->*step.label);
    }
    layout->addStretch(1);
    return column;
}

QHBoxLayout* viewController::makeButtonRow() {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    prevButton = new QPushButton(QStringLiteral("Back"), this);
    nextButton = new QPushButton(QStringLiteral("Next"), this);
    for (QPushButton* b : {prevButton, nextButton}) {
        b->setMinimumWidth(wizardstyle::kButtonWidth);
        b->setMinimumHeight(wizardstyle::kButtonHeight);
    }
    // Return always means Next, whichever button has the focus.
    prevButton->setAutoDefault(false);
    nextButton->setDefault(true);
    buttons->addWidget(prevButton);
    buttons->addWidget(nextButton);
    connect(prevButton, &QPushButton::clicked, this, &viewController::prevPressed);
    connect(nextButton, &QPushButton::clicked, this, &viewController::nextPressed);
    return buttons;
}

// Joins the worker so it cannot write to or post to a destroyed window.
viewController::~viewController() { stopCopyThread(); }

void viewController::viewDidLoad1() {
    // Runs before any copy, so `SystemSourcePath` sees the version.
    StoreOSVersion(kSystemVersionText);
    QPalette background = palette();
    background.setColor(QPalette::Window, wizardstyle::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);
    activeColor = wizardstyle::activeColor();
    passiveColor = wizardstyle::passiveColor();
    disableColor = wizardstyle::disableColor();
    // No folder row is chosen until the destination page reports one.
    chosen_row = kNothingChosen;
}

void viewController::viewWillAppear1() {
    ShowCurrentPage();
    findPSDController->delegate = this;
    // The pages reach `SetupNextButton`, `StartCopying` and `EndCopying` through these delegates.
    installingtController->delegate = this;
}

// For `kStepFindPSD` (3), steps 0 to 2 are done, 3 is active and 4 and 5 are pending. `kStepCount`
// marks every step done.
void viewController::showSteps(int currentStep) {
    for (int i = 0; i < kStepCount; ++i) {
        StepLabel* label = this->*kSteps[i].label;
        if (i < currentStep) label->setState(StepState::Done, disableColor);
        else if (i == currentStep) label->setState(StepState::Active, activeColor);
        else label->setState(StepState::Pending, passiveColor);
    }
}

void viewController::ShowCurrentPage() {
    const auto row = std::find_if(pageRows.begin(), pageRows.end(),
                                  [](const PageRow& r) { return r.page == CurrentWizardPage; });
    // An unknown page: the container is emptied and Back and Next are left enabled.
    if (row == pageRows.end()) {
        InstallerLog("Undefined state!");
        RemoveViewController();
        prevButton->setVisible(true);
        prevButton->setEnabled(true);
        nextButton->setText(QStringLiteral("Next"));
        showSteps(kStepCount);
    } else {
        // A hidden button is also disabled, so Return and clicks cannot reach it.
        for (const auto& [button, state] : {std::pair{prevButton, row->prev}, std::pair{nextButton, row->next}}) {
            button->setEnabled(state == ButtonState::Enabled);
            button->setVisible(state != ButtonState::Hidden);
        }
        nextButton->setText(QString::fromLatin1(row->nextTitle));
        showSteps(row->step);
        if (row->willAppear) row->willAppear();
        BindToViewController(row->controller);
        if (row->didAppear) row->didAppear();
    }
    // With folders listed, the table takes the focus so the arrow keys pick a row. If Next is
    // disabled too, the focus is left where it is.
    if (CurrentWizardPage == kPageDestination && findPSDController->numberOfRowsInTableView() > 0)
        findPSDController->photoshopsTable->setFocus();
    else if (nextButton->isEnabled())
        nextButton->setFocus();
}

void viewController::BindToViewController(QWidget* controller) {
    // Unbinding first keeps one page at a time in the container; a null controller only empties
    // it.
    if (current_controller) RemoveViewController();
    if (!controller) return;
    container_view->layout()->addWidget(controller);
    controller->show();
    current_controller = controller;
}

void viewController::RemoveViewController() {
    if (!current_controller) return;
    container_view->layout()->removeWidget(current_controller);
    current_controller->hide();
    current_controller = nullptr;
}

// Next is disabled on the installing page, so that page falls to `default` and is shown again.
void viewController::nextPressed() {
    switch (CurrentWizardPage) {
    case kPageIntro: CurrentWizardPage = kPageAgreement; break;
    // Returns without showing a page; the sheet's answer does that in `AgreementSheetDidEnd`.
    case kPageAgreement: ShowLicenseSheet(); return;
    case kPageDestination: CurrentWizardPage = kPageInstalling; break;
    // Goes through `closeEvent`, which joins any worker.
    case kPageFinish: close(); return;
    default: InstallerLog("Undefined state!"); break;
    }
    ShowCurrentPage();
}

void viewController::prevPressed() {
    switch (CurrentWizardPage) {
    // Back is disabled on the introduction page; the page is only shown again.
    case kPageIntro: InstallerLog("Wrong case"); break;
    case kPageAgreement: CurrentWizardPage = kPageIntro; break;
    case kPageDestination: CurrentWizardPage = kPageAgreement; break;
    case kPageInstalling: CurrentWizardPage = kPageDestination; break;
    default: InstallerLog("Undefined state!"); break;
    }
    ShowCurrentPage();
}

void viewController::ShowLicenseSheet() {
    // Both buttons stay disabled while the sheet is open; `ShowCurrentPage` after the answer sets
    // them again from the agreement row.
    prevButton->setEnabled(false);
    nextButton->setEnabled(false);
    auto* sheet = new QMessageBox(QMessageBox::Warning, QStringLiteral("License Agreement"),
                                  QStringLiteral("To continue installation you must agree to the End User License Agreement."),
                                  QMessageBox::NoButton, this);
    sheet->setInformativeText(QStringLiteral("Please click \"Yes\" to contunue or \"No\" to cancel."));
    QPushButton* yes = sheet->addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    QPushButton* no = sheet->addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    sheet->setDefaultButton(yes);
    sheet->setEscapeButton(no);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QMessageBox::finished, this,
            [this, sheet, no] { AgreementSheetDidEnd(sheet->clickedButton() == no ? kAgreementNo : kAgreementNo - 1); });
    sheet->open();
}

void viewController::AgreementSheetDidEnd(int returnCode) {
    // After No the page stays the agreement page, so showing it again only restores its buttons.
    if (returnCode == kAgreementNo) {
        InstallerLog("No was pressed!");
    } else {
        InstallerLog("Yes was pressed!");
        CurrentWizardPage = kPageDestination;
    }
    ShowCurrentPage();
}

// The page calls this through the delegate; the row is kept for `lastChoose` when the destination
// page appears again.
void viewController::SetupNextButton(bool enable, int clicked_row) {
    nextButton->setEnabled(enable);
    chosen_row = clicked_row;
}

// ---------------------------------------------------------------------------------------------
// The copy

int viewController::progressStepsFor(uint64_t bytes) const {
    // The result is the share of `progressMaximum`, scaled to the bar's steps and held one below
    // the last step. With 100 steps, 500 of 1000 bytes gives 50, and 2000 of 1000 gives 99. A
    // maximum of 0 or NaN gives 0 before any division.
    if (!(progressMaximum > 0)) return 0;
    const double steps = double(bytes) / progressMaximum * wizardstyle::kProgressSteps;
    return int(std::clamp(steps, 0.0, double(wizardstyle::kProgressSteps - 1)));
}

void viewController::StartCopying() {
    nextButton->setEnabled(false);
    prevButton->setEnabled(false);
    // Set until the worker finishes, so a failure or a close on the way leaves the exit status at
    // 1.
    copyUnfinished = true;
    copyIntoTargetBegan = false;
    // Each check before `copyIntoTargetBegan` is set ends with an empty `unfinishedCopyMessage`,
    // since nothing went into the target.
    if (const std::string problem = SubfolderProblem(); !problem.empty()) {
        EndCopying(false, QString::fromStdString(problem));
        return;
    }
    TargetFolders folders;
    std::string error;
    if (!MakeTargetFolders(ChosenDestination, InstallerSettings.subfolder, folders, error)) {
        EndCopying(false, QString::fromStdString(error));
        return;
    }
    destinationPath = QString::fromStdString(folders.target);
    const std::string systemTree = SystemSourcePath();
    const std::string commonTree = CommonSourcePath;
    // Both trees are looked for before anything is made in the target.
    for (const std::string& tree : {systemTree, commonTree}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(tree, ec)) {
            EndCopying(false, QString::fromStdString("The installer's files are missing: " + tree));
            return;
        }
    }
    const CopyRules rules = CopyRulesFor(identity, ChosenDestination);
    // A null handle means the target could not be made; `error` says why.
    FolderHandle target = CreateIfNotExist(folders, rules, error);
    if (!target) {
        EndCopying(false, QString::fromStdString(error));
        return;
    }
    // Counts the files of both trees for the "n of m files" message.
    filesToCopy = 0;
    const uint64_t size1 = folderSizeRecurent(systemTree, &filesToCopy);
    const uint64_t size2 = folderSizeRecurent(commonTree, &filesToCopy);
    InstallerLog("folder size = %llu", static_cast<unsigned long long>(size2));
    // A 100 MB system tree and a 400 MB common tree fill the bar at 520 MB.
    progressMaximum = double(size2) * 1.05 + double(size1);
    resetProgressBar();
    copiedBytes = 0;
    copiedFiles = 0;
    copyIntoTargetBegan = true;
    stopCopy = false;

    // The system tree is copied on the window's thread with no progress callback, so the bar does
    // not move during it.
    CopyProgress phase1{&copiedBytes, {}, &stopCopy, &copiedFiles};
    if (!folderCopyRecurent(systemTree, target.get(), folders.target, rules, phase1, error)) {
        EndCopying(false, QString::fromStdString(error));
        return;
    }
    // Jumps the bar to the system tree's share and repaints at once, because the event loop has
    // not run since.
    progressTarget = progressStepsFor(size1);
    if (CopyProgressBar) {
        CopyProgressBar->setValue(progressTarget);
        CopyProgressBar->repaint();
    }
    // Sets the measured size, so the worker's counts add on top of the system tree's share.
    copiedBytes = size1;
    // The handle moves into the worker; from here `isCopying` is true until `ReportCopyResult`
    // joins.
    copyThread = std::thread(&viewController::RunCommonCopyPhase, this, std::move(target), folders.target, commonTree, rules);
}

// The common tree, on the copy thread; the progress and the outcome go to the window's thread.
void viewController::RunCommonCopyPhase(FolderHandle target, std::string targetPath, std::string source, CopyRules rules) {
    // Runs on the worker; each notification is queued to the window's thread, where
    // `UpdateCopyProgress` reads `copiedBytes`.
    CopyProgress progress{&copiedBytes,
                          [this] { QMetaObject::invokeMethod(this, [this] { UpdateCopyProgress(); }, Qt::QueuedConnection); },
                          &stopCopy, &copiedFiles};
    std::string why;
    const bool ok = folderCopyRecurent(source, target.get(), targetPath, rules, progress, why);
    if (ok) {
        // Cleared only on success, so `exitStatus` is 0 only for a copy that ended.
        copyUnfinished = false;
        InstallerLog("Copy Success");
    }
    const QString message = QString::fromStdString(why);
    // `ReportCopyResult` joins the thread this is still running on, so it must run later, on the
    // window's thread.
    QMetaObject::invokeMethod(this, [this, ok, message] { ReportCopyResult(ok, message); }, Qt::QueuedConnection);
}

void viewController::resetProgressBar() {
    // Stops `moveProgressBar` so the bar stays at 0 for the next copy or page.
    progressTimer->stop();
    progressTarget = 0;
    if (CopyProgressBar) CopyProgressBar->setValue(0);
}

void viewController::UpdateCopyProgress() {
    // Progress posted after the join is ignored. `std::max` keeps the target from moving back.
    if (!isCopying()) return;
    progressTarget = std::max(progressTarget, progressStepsFor(copiedBytes.load()));
    if (!progressTimer->isActive()) progressTimer->start();
}

void viewController::moveProgressBar() {
    if (!CopyProgressBar) return;
    const int shown = CopyProgressBar->value();
    // The timer stops at the target; `UpdateCopyProgress` restarts it when the target moves on.
    if (shown >= progressTarget) {
        progressTimer->stop();
        return;
    }
    // An eighth of the way each frame: the bar catches up within half a second and never jumps.
    CopyProgressBar->setValue(shown + std::max(1, (progressTarget - shown + 7) / 8));
}

void viewController::ReportCopyResult(bool success, const QString& error) {
    // The worker has posted its last message, so the join does not wait long and `isCopying` turns
    // false.
    if (copyThread.joinable()) copyThread.join();
    // A window closed during the copy has stopped it; there is nobody to tell.
    if (stopCopy) return;
    EndCopying(success, error);
}

// On success the finishing page follows. On failure Back is enabled so another folder can be
// chosen, and Next keeps the installing page's disabled state.
void viewController::EndCopying(bool success, const QString& error) {
    resetProgressBar();
    if (success) {
        CurrentWizardPage = kPageFinish;
        ShowCurrentPage();
        return;
    }
    const QByteArray text = error.toUtf8();
    InstallerLog("Error copying: %s", text.constData());
    prevButton->setEnabled(true);
    prevButton->setFocus();
    installingtController->showCopyFailed();
    InstallerLog("Copy error: %s", text.constData());
    // Files of the new install may now stand beside those of an old one: the user must know.
    const std::string unfinished = unfinishedCopyMessage();
    // The note on a cut-short copy follows the error only when files had begun going into the
    // target.
    ShowErrorAlert("Cannot install files. There are the follow error:\n" + text.toStdString() +
                       (unfinished.empty() ? "" : "\n\n" + unfinished),
                   "Installer Error", AlertStyle::Critical);
}

std::string viewController::unfinishedCopyMessage() const {
    // Empty once the copy finished, or when it failed before any file went in. Otherwise it reads,
    // for example, "120 of 300 files were copied".
    if (!copyUnfinished || !copyIntoTargetBegan) return {};
    return "The installation in " + destinationPath.toStdString() + " is incomplete: " +
           std::to_string(copiedFiles.load()) + " of " + std::to_string(filesToCopy) +
           " files were copied. Run the installer again to complete it.";
}

void viewController::stopCopyThread() {
    // Raised before the join so `folderCopyRecurent`, which is given `stopCopy`, can end early
    // instead of copying the rest.
    stopCopy = true;
    if (copyThread.joinable()) copyThread.join();
}

void viewController::closeEvent(QCloseEvent* event) {
    // The worker writes into the target and posts to this window: it ends before the window does.
    stopCopyThread();
    QDialog::closeEvent(event);
}

void viewController::keyPressEvent(QKeyEvent* event) {
    // Escape would close the window in the middle of an installation; closing stays a deliberate act.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepted so `QDialog` does not reject and close the window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
