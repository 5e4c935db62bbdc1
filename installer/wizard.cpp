#include "wizard.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

#include "engine/platform/system_version.h"
#include "engine/presets/text_lines.h"
#include "installer_alerts.h"
#include "installer_settings.h"
#include "installer_state.h"
#include "wizard_style.h"

uint8_t CurrentWizardPage = kPageIntro;
int32_t OSVersionNumber = 0;

namespace {

constexpr int kBulletSpace = 22;  // from the label's left edge to its text

// One step of the column: a bullet and the step's name, both in the label's text colour. The
// current step's bullet is full, the steps done or skipped have a small dot, the steps to come a ring.
class StepLabel : public QLabel {
public:
    StepLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setIndent(kBulletSpace); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = palette().color(QPalette::WindowText);
        const QPointF centre(7.5, height() / 2.0);
        if (font().bold()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(centre, 5.0, 5.0);
        } else if (colour == wizardstyle::disableColor()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(centre, 3.0, 3.0);
        } else {
            painter.setPen(QPen(colour, 1.4));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, 4.5, 4.5);
        }
    }
};

}  // namespace

void StoreOSVersion(const char* versionText) {
    if (!versionText) return;
    int32_t parts[3] = {};
    const char* p = versionText;
    for (int32_t& part : parts) {
        while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (!*p) return;
        StrGetInt(p, &part);
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    const int64_t number = int64_t(parts[0]) * 10000 + int64_t(parts[1]) * 100 + parts[2];
    OSVersionNumber = number <= INT32_MAX ? int32_t(number) : 0;
}

std::string SystemSourcePath() {
    const char* system = OSVersionNumber != 0 && OSVersionNumber >= 101300 ? "M1/" : "CC/";
    return std::string(InstallerBundlePath) + "/Contents/Resources/" + system + InstallerSettings.subfolder;
}

viewController::viewController(QWidget* parent) : QDialog(parent), identity(CurrentInstallerIdentity()) {
    setWindowTitle(QStringLiteral("QuillmarkIII Installer"));
    setFixedSize(wizardstyle::kWindowWidth, wizardstyle::kWindowHeight);

    auto* root = new QVBoxLayout(this);
    const int m = wizardstyle::kOuterMargin;
    root->setContentsMargins(m, m, m, m);
    root->setSpacing(wizardstyle::kSpacing);

    auto* top = new QHBoxLayout;
    top->setSpacing(wizardstyle::kSpacing);
    auto* steps = new QWidget(this);
    steps->setFixedWidth(wizardstyle::kStepListWidth);
    auto* stepLayout = new QVBoxLayout(steps);
    stepLayout->setContentsMargins(4, 6, 0, 0);
    stepLayout->setSpacing(wizardstyle::kStepSpacing);
    auto* product = new QLabel(QStringLiteral("QuillmarkIII"), steps);
    QFont productFont = product->font();
    productFont.setPointSizeF(productFont.pointSizeF() * 1.6);
    productFont.setBold(true);
    product->setFont(productFont);
    auto* subtitle = new QLabel(QStringLiteral("Engraving filter installer"), steps);
    QPalette quiet = subtitle->palette();
    quiet.setColor(QPalette::WindowText, wizardstyle::quietText());
    subtitle->setPalette(quiet);
    stepLayout->addWidget(product);
    stepLayout->addWidget(subtitle);
    stepLayout->addSpacing(18);
    QLabel** labels[] = {&intro_Menu, &license_Menu, &destination_Menu, &findPSD_Menu, &installing_Menu, &finish_Menu};
    const char* names[] = {"Introduction", "License", "Destination", "Plug-ins Folder", "Installation", "Summary"};
    for (int i = 0; i < 6; ++i) {
        *labels[i] = new StepLabel(QString::fromLatin1(names[i]), steps);
        stepLayout->addWidget(*labels[i]);
    }
    stepLayout->addStretch(1);
    top->addWidget(steps);

    container_view = new QFrame(this);
    container_view->setObjectName(QStringLiteral("container_view"));
    container_view->setStyleSheet(QStringLiteral("QFrame#container_view { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                      .arg(wizardstyle::panelBackground().name(), wizardstyle::panelBorder().name()));
    auto* containerLayout = new QVBoxLayout(container_view);
    containerLayout->setContentsMargins(1, 1, 1, 1);
    top->addWidget(container_view, 1);
    root->addLayout(top, 1);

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
    root->addLayout(buttons);
    connect(prevButton, &QPushButton::clicked, this, &viewController::prevPressed);
    connect(nextButton, &QPushButton::clicked, this, &viewController::nextPressed);

    introController = new IntroController(container_view);
    agreementController = new AgreementController(container_view);
    findPSDController = new FindPSDController(container_view);
    installingtController = new CopyingController(container_view);
    finishController = new FinishController(container_view);
    for (QWidget* page : std::initializer_list<QWidget*>{introController, agreementController, findPSDController,
                                                         installingtController, finishController})
        page->hide();

    // The bar glides towards the bytes copied, a frame at a time, instead of jumping file by file.
    progressTimer = new QTimer(this);
    progressTimer->setInterval(16);
    connect(progressTimer, &QTimer::timeout, this, &viewController::moveProgressBar);

    viewDidLoad1();
    viewWillAppear1();
}

viewController::~viewController() { stopCopyThread(); }

void viewController::viewDidLoad1() {
    StoreOSVersion(kSystemVersionText);
    QPalette background = palette();
    background.setColor(QPalette::Window, wizardstyle::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);
    activeColor = wizardstyle::activeColor();
    passiveColor = wizardstyle::passiveColor();
    disableColor = wizardstyle::disableColor();
    chosen_row = kNothingChosen;
}

void viewController::viewWillAppear1() {
    ShowCurrentPage();
    findPSDController->delegate = this;
    installingtController->delegate = this;
}

void viewController::colourLabels(const QColor& intro, const QColor& license, const QColor& destination,
                                  const QColor& findPSD, const QColor& installing, const QColor& finish) {
    const std::pair<QLabel*, QColor> steps[] = {{intro_Menu, intro},           {license_Menu, license},
                                                {destination_Menu, destination}, {findPSD_Menu, findPSD},
                                                {installing_Menu, installing},   {finish_Menu, finish}};
    for (const auto& [label, colour] : steps) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        QFont font = label->font();
        font.setBold(colour == activeColor);
        label->setFont(font);
    }
}

void viewController::ShowCurrentPage() {
    const QColor &a = activeColor, &p = passiveColor, &d = disableColor;
    prevButton->setVisible(true);
    nextButton->setText(QStringLiteral("Next"));
    switch (CurrentWizardPage) {
    case kPageIntro:
        BindToViewController(introController);
        prevButton->setEnabled(false);
        nextButton->setEnabled(true);
        colourLabels(a, p, p, p, p, p);
        break;
    case kPageAgreement:
        BindToViewController(agreementController);
        prevButton->setEnabled(true);
        nextButton->setEnabled(true);
        colourLabels(d, a, p, p, p, p);
        break;
    case kPageDestination:
        prevButton->setEnabled(true);
        nextButton->setEnabled(false);
        colourLabels(d, d, d, a, p, p);
        // The page may enable Next again for the destination it shows.
        findPSDController->lastChoose(chosen_row);
        findPSDController->viewWillAppear1();
        BindToViewController(findPSDController);
        break;
    case kPageInstalling:
        prevButton->setEnabled(false);
        nextButton->setEnabled(false);
        colourLabels(d, d, d, d, a, p);
        installingtController->viewWillAppear1();
        BindToViewController(installingtController);
        installingtController->viewDidAppear1();
        break;
    case kPageFinish:
        prevButton->setEnabled(false);
        prevButton->setVisible(false);
        nextButton->setEnabled(true);
        nextButton->setText(QStringLiteral("Close"));
        colourLabels(d, d, d, d, d, a);
        finishController->viewWillAppear1();
        BindToViewController(finishController);
        break;
    default:
        InstallerLog("Undefined state!");
        RemoveViewController();
        prevButton->setEnabled(true);
        colourLabels(d, d, d, d, d, d);
        break;
    }
    if (CurrentWizardPage == kPageDestination && findPSDController->numberOfRowsInTableView() > 0)
        findPSDController->photoshopsTable->setFocus();
    else if (nextButton->isEnabled())
        nextButton->setFocus();
}

void viewController::BindToViewController(QWidget* controller) {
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

void viewController::nextPressed() {
    switch (CurrentWizardPage) {
    case kPageIntro: CurrentWizardPage = kPageAgreement; break;
    case kPageAgreement: ShowLicenseSheet(); return;
    case kPageDestination: CurrentWizardPage = kPageInstalling; break;
    case kPageFinish: close(); return;
    default: InstallerLog("Undefined state!"); break;
    }
    ShowCurrentPage();
}

void viewController::prevPressed() {
    switch (CurrentWizardPage) {
    case kPageIntro: InstallerLog("Wrong case"); break;
    case kPageAgreement: CurrentWizardPage = kPageIntro; break;
    case kPageDestination: CurrentWizardPage = kPageAgreement; break;
    case kPageInstalling: CurrentWizardPage = kPageDestination; break;
    default: InstallerLog("Undefined state!"); break;
    }
    ShowCurrentPage();
}

void viewController::ShowLicenseSheet() {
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
    if (returnCode == kAgreementNo) {
        InstallerLog("No was pressed!");
    } else {
        InstallerLog("Yes was pressed!");
        CurrentWizardPage = kPageDestination;
    }
    ShowCurrentPage();
}

void viewController::SetupNextButton(bool enable, int clicked_row) {
    nextButton->setEnabled(enable);
    chosen_row = clicked_row;
}

// ---------------------------------------------------------------------------------------------
// The copy

int viewController::progressStepsFor(uint64_t bytes) const {
    if (!(progressMaximum > 0)) return 0;
    const double steps = double(bytes) / progressMaximum * wizardstyle::kProgressSteps;
    return int(std::clamp(steps, 0.0, double(wizardstyle::kProgressSteps - 1)));
}

void viewController::StartCopying() {
    nextButton->setEnabled(false);
    prevButton->setEnabled(false);
    copyUnfinished = true;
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
    FolderHandle target = CreateIfNotExist(folders, rules, error);
    if (!target) {
        EndCopying(false, QString::fromStdString(error));
        return;
    }
    const uint64_t size1 = folderSizeRecurent(systemTree);
    const uint64_t size2 = folderSizeRecurent(commonTree);
    InstallerLog("folder size = %llu", static_cast<unsigned long long>(size2));
    progressMaximum = double(size2) * 1.05 + double(size1);
    progressTimer->stop();
    progressTarget = 0;
    if (CopyProgressBar) CopyProgressBar->setValue(0);
    copiedBytes = 0;
    stopCopy = false;

    CopyProgress phase1{&copiedBytes, {}, &stopCopy};
    if (!folderCopyRecurent(systemTree, target.get(), folders.target, rules, phase1, error)) {
        EndCopying(false, QString::fromStdString(error));
        return;
    }
    progressTarget = progressStepsFor(size1);
    if (CopyProgressBar) {
        CopyProgressBar->setValue(progressTarget);
        CopyProgressBar->repaint();
    }
    copiedBytes = size1;
    copyThread = std::thread([this, target = std::move(target), commonTree, destination = folders.target, rules]() mutable {
        CopyProgress phase2{&copiedBytes, [this] { QMetaObject::invokeMethod(this, [this] { UpdateCopyProgress(); }, Qt::QueuedConnection); },
                            &stopCopy};
        std::string why;
        const bool ok = folderCopyRecurent(commonTree, target.get(), destination, rules, phase2, why);
        if (ok) {
            copyUnfinished = false;
            InstallerLog("Copy Success");
        }
        const QString message = QString::fromStdString(why);
        QMetaObject::invokeMethod(this, [this, ok, message] { ReportCopyResult(ok, message); }, Qt::QueuedConnection);
    });
}

void viewController::UpdateCopyProgress() {
    if (!isCopying()) return;
    progressTarget = std::max(progressTarget, progressStepsFor(copiedBytes.load()));
    if (!progressTimer->isActive()) progressTimer->start();
}

void viewController::moveProgressBar() {
    if (!CopyProgressBar) return;
    const int shown = CopyProgressBar->value();
    if (shown >= progressTarget) {
        progressTimer->stop();
        return;
    }
    // An eighth of the way each frame: the bar catches up within half a second and never jumps.
    CopyProgressBar->setValue(shown + std::max(1, (progressTarget - shown + 7) / 8));
}

void viewController::ReportCopyResult(bool success, const QString& error) {
    if (copyThread.joinable()) copyThread.join();
    // A window closed during the copy has stopped it; there is nobody to tell.
    if (stopCopy) return;
    EndCopying(success, error);
}

void viewController::EndCopying(bool success, const QString& error) {
    progressTimer->stop();
    progressTarget = 0;
    if (CopyProgressBar) CopyProgressBar->setValue(0);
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
    ShowErrorAlert("Cannot install files. There are the follow error:\n" + text.toStdString(), "Installer Error",
                   AlertStyle::Critical);
}

void viewController::stopCopyThread() {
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
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
