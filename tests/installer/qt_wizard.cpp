// The wizard on Qt's offscreen platform, over fake bundles and plug-ins folders in temporary
// folders: page flow with its buttons and step colours, the license question, the destination
// rows, the copy with its progress, and what the user sees when the copy fails.
#include <QtTest>

#include <algorithm>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include "installer/destinations.h"
#include "installer/installer_settings.h"
#include "installer/installer_state.h"
#include "installer/wizard.h"
#include "installer_fixtures.h"

using namespace installertest;

namespace {

const char* kConfig =
    "Version = Version 3.0.0;\n"
    "Copyright = Copyright \xC2\xA9 2026 the QuillmarkIII developers;\n"
    "Intro = Welcome to the test.;\n"
    "CopyIntro = Copying the files.;\n"
    "Congratulation = All done.;\n"
    "Subfolder = QuillmarkIII;\n";

// The destination page's folder chooser, answered by the test.
class ScopedFolderChooser {
public:
    // While the guard lives, the chooser returns this fixed answer whatever its parent and title;
    // an empty answer acts as Cancel.
    explicit ScopedFolderChooser(QString answer) {
        SetFolderChooser([answer](QWidget*, const QString&) { return answer; });
    }
    // An empty function takes the test's chooser away again.
    ~ScopedFolderChooser() { SetFolderChooser({}); }
    ScopedFolderChooser(const ScopedFolderChooser&) = delete;
    ScopedFolderChooser& operator=(const ScopedFolderChooser&) = delete;
};

// The step column as letters: A the current step, P a step to come, D a step done or skipped; '?'
// where a label's colour or weight does not go with its state.
QString stepStates(const viewController& w) {
    // One letter per step label in column order, e.g. "DAPPPP" on the license page. A state whose
    // colour or boldness disagrees shows as '?', so a comparison catches a wrong palette or font
    // as well as a wrong state.
    QString code;
    for (const StepLabel* label : {w.intro_Menu, w.license_Menu, w.destination_Menu, w.findPSD_Menu, w.installing_Menu, w.finish_Menu}) {
        const QColor c = label->palette().color(QPalette::WindowText);
        const bool bold = label->font().bold();
        switch (label->state()) {
        case StepState::Active: code += c == w.activeColor && bold ? 'A' : '?'; break;
        case StepState::Pending: code += c == w.passiveColor && !bold ? 'P' : '?'; break;
        case StepState::Done: code += c == w.disableColor && !bold ? 'D' : '?'; break;
        }
    }
    return code;
}

QMessageBox* openSheet(viewController& w) {
    // The last visible message box among the wizard's children, or null when none is open.
    QMessageBox* sheet = nullptr;
    for (QMessageBox* box : w.findChildren<QMessageBox*>())
        if (box->isVisible()) sheet = box;
    return sheet;
}

// Clicks every button of the open sheet whose text matches exactly; a missing sheet fails the
// test.
void answerSheet(viewController& w, const char* button) {
    QMessageBox* sheet = openSheet(w);
    QVERIFY(sheet);
    for (QAbstractButton* b : sheet->buttons())
        if (b->text() == QLatin1String(button)) b->click();
}

}  // namespace

// Through init and cleanup, each test gets a fresh temporary tree with a bundle, the three folder
// variables pointing into it, a recording alert presenter and reset wizard globals. The plug-ins
// folders exist only when a test makes them.
class Wizard : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree;
    // With no scripted answers, any Continue/Cancel question is answered Cancel.
    std::unique_ptr<RecordingPresenter> alerts;
    // Guards for the folder variables; clearing the vector restores their earlier values.
    std::vector<std::unique_ptr<qmtest::EnvGuard>> variables;

    fs::path systemFolder() const { return *tree / "prefix/lib/quillmark/Plug-Ins"; }
    fs::path userFolder() const { return *tree / "home/.local/lib/quillmark/Plug-Ins"; }
    fs::path applications() const { return *tree / "opt"; }
    fs::path bundle() const { return *tree / "bundle"; }

    // A wizard over the bundle, with the plug-ins folders as the test has made them.
    std::unique_ptr<viewController> openWizard() {
        // The bundle must be accepted before the controller is built. A plain euid with no
        // invoking user means, by CopyRulesFor's rules, that nothing is handed to another user.
        if (!PrepareInstallerPaths(bundle().c_str())) qFatal("the test's bundle was refused");
        auto w = std::make_unique<viewController>();
        w->setInstallerIdentity(InstallerIdentity{4242, kNoInvokingUser});
        w->show();
        return w;
    }

    // Next from the intro, Next on the license page, then Yes to the license question lands on the
    // destination page.
    static void goToDestination(viewController& w) {
        w.nextButton->click();
        w.nextButton->click();
        answerSheet(w, "Yes");
        QCOMPARE(CurrentWizardPage, uint8_t(kPageDestination));
    }

    // Polls for up to 20 seconds while events are processed; false means the copy was still
    // running.
    static bool waitForCopy(viewController& w) {
        return QTest::qWaitFor([&] { return !w.isCopying(); }, 20000);
    }

    // Only alerts titled "Installer Error" count; other messages are ignored.
    std::vector<ShownAlert> errorAlerts() const {
        std::vector<ShownAlert> found;
        for (const ShownAlert& a : alerts->shown)
            if (a.title == "Installer Error") found.push_back(a);
        return found;
    }

private slots:
    // CurrentWizardPage, ChosenDestination and OSVersionNumber are process-wide and outlive each
    // wizard, so they are reset before every test.
    void init() {
        tree = std::make_unique<TempTree>();
        makeBundle(bundle(), kConfig);
        fs::create_directories(applications());
        variables.clear();
        variables.push_back(std::make_unique<qmtest::EnvGuard>("QUILLMARK_PLUGINS_DIR", systemFolder().string().c_str()));
        variables.push_back(std::make_unique<qmtest::EnvGuard>("QUILLMARK_USER_PLUGINS_DIR", userFolder().string().c_str()));
        variables.push_back(std::make_unique<qmtest::EnvGuard>(kApplicationsFolderVariable, applications().string().c_str()));
        alerts = std::make_unique<RecordingPresenter>();
        CurrentWizardPage = kPageIntro;
        ChosenDestination[0] = '\0';
        OSVersionNumber = 0;
    }
    // The presenter goes first, then the variables are restored, then the tree is removed, its
    // read-only folders made writable by TempTree.
    void cleanup() {
        alerts.reset();
        variables.clear();
        tree.reset();
    }

    // For each page: the step letters, whether Back and Next are enabled, and Next's text; on the
    // finish page Next reads Close.
    void pagesButtonsAndSteps_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("prev");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("nextTitle");
        QTest::newRow("intro") << int(kPageIntro) << "APPPPP" << false << true << "Next";
        QTest::newRow("agreement") << int(kPageAgreement) << "DAPPPP" << true << true << "Next";
        QTest::newRow("destination") << int(kPageDestination) << "DDDAPP" << true << true << "Next";
        QTest::newRow("finish") << int(kPageFinish) << "DDDDDA" << false << true << "Close";
    }
    void pagesButtonsAndSteps() {
        QFETCH(int, page);
        QFETCH(QString, steps);
        QFETCH(bool, prev);
        QFETCH(bool, next);
        QFETCH(QString, nextTitle);
        fs::create_directories(systemFolder());
        auto w = openWizard();
        // Each page is reached with the clicks a user makes, each step building on the one before.
        if (page >= kPageAgreement) w->nextButton->click();
        if (page >= kPageDestination) {
            w->nextButton->click();
            answerSheet(*w, "Yes");
        }
        if (page == kPageFinish) {
            w->nextButton->click();
            QVERIFY(waitForCopy(*w));
        }
        // The destination page's widget is findPSDController.
        QWidget* const expectedPage = page == kPageIntro         ? static_cast<QWidget*>(w->introController)
                                      : page == kPageAgreement   ? w->agreementController
                                      : page == kPageDestination ? static_cast<QWidget*>(w->findPSDController)
                                                                 : w->finishController;
        QCOMPARE(int(CurrentWizardPage), page);
        QCOMPARE(w->current_controller, expectedPage);
        QVERIFY(expectedPage->isVisible());
        QCOMPARE(stepStates(*w), steps);
        QCOMPARE(w->prevButton->isEnabled(), prev);
        // Back is hidden only on the finish page.
        QCOMPARE(w->prevButton->isVisible(), page != kPageFinish);
        QCOMPARE(w->nextButton->isEnabled(), next);
        QCOMPARE(w->nextButton->text(), nextTitle);
        QVERIFY(w->nextButton->isDefault());
    }

    // There is no page 3: nothing is shown, every step is passed, and Back, enabled, goes nowhere.
    void aPageWithoutARowShowsNothing() {
        auto w = openWizard();
        // Set directly, since no click reaches page 3.
        CurrentWizardPage = 3;
        w->ShowCurrentPage();
        QCOMPARE(w->current_controller, nullptr);
        QCOMPARE(stepStates(*w), QStringLiteral("DDDDDD"));
        QVERIFY(w->prevButton->isVisible() && w->prevButton->isEnabled());
        w->prevButton->click();
        QCOMPARE(CurrentWizardPage, uint8_t(3));
    }

    void introShowsTheConfiguredTexts() {
        auto w = openWizard();
        QCOMPARE(w->introController->intro_Text->text(), QStringLiteral("Welcome to the test."));
        QCOMPARE(w->introController->version_Text->text(), QStringLiteral("Version 3.0.0"));
        QCOMPARE(w->introController->copyright_Text->text(), QStringLiteral("Copyright © 2026 the QuillmarkIII developers"));
        QVERIFY(w->agreementController->textView->isReadOnly());
        QVERIFY(w->agreementController->textView->toPlainText().startsWith(QStringLiteral("Terms of our own.")));
    }

    void licenseQuestion() {
        auto w = openWizard();
        w->nextButton->click();
        // Return on the license page asks the question; both buttons wait for the answer.
        w->agreementController->textView->setFocus();
        QTest::keyClick(w->agreementController->textView, Qt::Key_Return);
        QMessageBox* sheet = openSheet(*w);
        QVERIFY(sheet);
        QCOMPARE(sheet->text(), QStringLiteral("To continue installation you must agree to the End User License Agreement."));
        QCOMPARE(sheet->buttons().size(), 2);
        // Both buttons stay disabled while the sheet is open.
        QVERIFY(!w->prevButton->isEnabled() && !w->nextButton->isEnabled());
        answerSheet(*w, "No");
        // No leaves the wizard on the license page with both buttons usable again.
        QCOMPARE(CurrentWizardPage, uint8_t(kPageAgreement));
        QVERIFY(w->prevButton->isEnabled() && w->nextButton->isEnabled());
        // Return answers "Yes", the first button.
        w->nextButton->click();
        sheet = openSheet(*w);
        QVERIFY(sheet);
        QCOMPARE(sheet->defaultButton()->text(), QStringLiteral("Yes"));
        QTest::keyClick(sheet, Qt::Key_Return);
        // QTRY_COMPARE waits for the page change instead of checking once right after the key
        // press.
        QTRY_COMPARE(CurrentWizardPage, uint8_t(kPageDestination));
        // Back from the destination returns to the license page without asking again.
        w->prevButton->click();
        QCOMPARE(CurrentWizardPage, uint8_t(kPageAgreement));
    }

    // Expected rows: the common folder first when the system folder exists, host rows in name
    // order, and the user's own folder last when it exists. In these cases Next is enabled only
    // with the common row; a host folder without the "quillmark" prefix gets no row, and one host
    // folder can give two rows.
    void destinationRows_data() {
        QTest::addColumn<bool>("systemFolder");
        QTest::addColumn<bool>("userFolder");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QStringList>("rows");  // in order, but the hosts in name order
        QTest::addColumn<bool>("nextEnabled");
        const QString common = QString::fromLatin1(kCommonFolderTitle), own = QString::fromLatin1(kUserFolderTitle);
        QTest::newRow("nothing") << false << false << QStringList{} << QStringList{} << false;
        QTest::newRow("system_folder") << true << false << QStringList{} << QStringList{common} << true;
        QTest::newRow("user_folder_only") << false << true << QStringList{} << QStringList{own} << false;
        QTest::newRow("both_folders") << true << true << QStringList{} << QStringList{common, own} << true;
        const QStringList hosts{"quillmark CC 2019", "quillmark CS6", "gimp", "quillmark CC"};
        const QStringList hostRows{"quillmark CC", "quillmark CC 2019", "quillmark CS6"};
        QTest::newRow("modern_host_and_system_folder") << true << false << hosts << QStringList{common} + hostRows << true;
        // A modern host does not make the common folder: offered, it could only fail to install.
        QTest::newRow("modern_host_without_system_folder") << false << false << hosts << hostRows << false;
        QTest::newRow("old_hosts_only") << false << true << QStringList{"quillmark CS5", "quillmark CC 2013"}
                                        << QStringList{"quillmark CC 2013", "quillmark CS5", own} << false;
        QTest::newRow("name_matching_twice") << true << false << QStringList{"quillmark CS6 quillmark 2020"}
                                             << QStringList{common, "quillmark CS6 quillmark 2020", "quillmark CS6 quillmark 2020"} << true;
    }
    void destinationRows() {
        QFETCH(bool, systemFolder);
        QFETCH(bool, userFolder);
        QFETCH(QStringList, hosts);
        QFETCH(QStringList, rows);
        QFETCH(bool, nextEnabled);
        if (systemFolder) fs::create_directories(this->systemFolder());
        if (userFolder) fs::create_directories(this->userFolder());
        for (const QString& host : hosts) fs::create_directories(applications() / host.toStdString());
        auto w = openWizard();
        goToDestination(*w);
        FindPSDController* page = w->findPSDController;
        QStringList shown = page->photoshopsArray;
        // The folder lists its hosts in no set order.
        const qsizetype first = shown.value(0) == QLatin1String(kCommonFolderTitle) ? 1 : 0;
        const qsizetype last = shown.size() - (userFolder ? 1 : 0);
        std::sort(shown.begin() + first, shown.begin() + std::max(first, last));
        QCOMPARE(shown, rows);
        // The table holds exactly one row per entry.
        QCOMPARE(page->photoshopsTable->rowCount(), int(rows.size()));
        QCOMPARE(w->nextButton->isEnabled(), nextEnabled);
        // An enabled Next goes with row 0 selected and the system folder chosen; otherwise nothing
        // is selected.
        if (nextEnabled) {
            QCOMPARE(page->photoshopsTable->selectionModel()->selectedRows().value(0).row(), 0);
            QCOMPARE(QString::fromUtf8(ChosenDestination), QString::fromStdString(this->systemFolder().string()));
        } else {
            QVERIFY(page->photoshopsTable->selectionModel()->selectedRows().isEmpty());
        }
    }

    // Modern means CC with a year after 2013, with or without a space, or a bare year release; CC
    // 2013, CC alone, CC with words, CS6 and the empty name are not.
    void modernHostNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("modern");
        QTest::newRow("cc_year") << "quillmark CC 2019" << true;
        QTest::newRow("cc_year_without_space") << "quillmark CC2014" << true;
        QTest::newRow("cc_2013") << "quillmark CC 2013" << false;
        QTest::newRow("cc_without_year") << "quillmark CC" << false;
        QTest::newRow("cc_and_words") << "quillmark CC beta" << false;
        QTest::newRow("year_release") << "quillmark 2021" << true;
        QTest::newRow("cs6") << "quillmark CS6" << false;
        QTest::newRow("empty") << "" << false;
    }
    void modernHostNames() {
        QFETCH(QString, name);
        QFETCH(bool, modern);
        QCOMPARE(IsModernCCHost(name.toUtf8().constData()), modern);
    }

    // The number packs major*10000 + minor*100 + patch: 10.12.6 gives 101206, and "10.15 (Build
    // 19H2)" takes its third number, 19, from the build, giving 101519. From 101300 up the plug-in
    // comes from M1; below that, and when unparsed (0), from CC.
    void systemVersionChoosesThePluginTree_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("tree");
        QTest::newRow("modern") << "Version 13.0.0 (Build 22A380)" << 130000 << "M1";
        QTest::newRow("first_modern") << "Version 10.13.0" << 101300 << "M1";
        QTest::newRow("older") << "Version 10.12.6 (Build 16G29)" << 101206 << "CC";
        QTest::newRow("third_number_from_the_build") << "Version 10.15 (Build 19H2)" << 101519 << "M1";
        QTest::newRow("unparsed") << "Version 11" << 0 << "CC";
    }
    void systemVersionChoosesThePluginTree() {
        QFETCH(QString, version);
        QFETCH(int, number);
        QFETCH(QString, tree);
        // SystemSourcePath is built from the prepared bundle, so it must be prepared first.
        QVERIFY(PrepareInstallerPaths(bundle().c_str()));
        StoreOSVersion(version.toLatin1().constData());
        QCOMPARE(OSVersionNumber, number);
        QCOMPARE(QString::fromStdString(SystemSourcePath()),
                 QString::fromStdString((bundle() / "Contents/Resources" / tree.toStdString() / "QuillmarkIII").string()));
    }

    // Rows are the common folder (0), the one host (1) and the user's folder (2); a host row leads
    // to the Plug-Ins folder inside that host's folder. The loop ends on row 0, so the check after
    // SelectRoad(7) expects the system folder.
    void rowsLeadToTheirFolders() {
        fs::create_directories(systemFolder());
        fs::create_directories(userFolder());
        fs::create_directories(applications() / "quillmark CS6");
        auto w = openWizard();
        goToDestination(*w);
        QTableWidget* table = w->findPSDController->photoshopsTable;
        const std::pair<int, fs::path> rows[] = {{1, applications() / "quillmark CS6/Plug-Ins"}, {2, userFolder()}, {0, systemFolder()}};
        for (const auto& [row, folder] : rows) {
            table->selectRow(row);
            QCOMPARE(QString::fromUtf8(ChosenDestination), QString::fromStdString(folder.string()));
            QCOMPARE(w->chosen_row, row);
            QVERIFY(w->nextButton->isEnabled());
        }
        w->findPSDController->SelectRoad(7);  // no such row: nothing changes
        QCOMPARE(QString::fromUtf8(ChosenDestination), QString::fromStdString(systemFolder().string()));
    }

    // Three chooser answers: cancel leaves Next disabled; a path over 2100 characters is refused
    // and ChosenDestination stays empty; a usable folder becomes the destination with the panel's
    // row marker and is shown on the page.
    void folderChooser() {
        auto w = openWizard();
        goToDestination(*w);
        QVERIFY(!w->nextButton->isEnabled());
        {
            ScopedFolderChooser cancelled{QString()};
            w->findPSDController->customButton->click();
            QVERIFY(!w->nextButton->isEnabled());
        }
        const QString tooLong = QString::fromStdString((*tree / std::string(2100, 'x')).string());
        {
            ScopedFolderChooser chooser(tooLong);
            w->findPSDController->customButton->click();
            QVERIFY(!w->nextButton->isEnabled());
            QCOMPARE(ChosenDestination[0], '\0');
        }
        const QString custom = QString::fromStdString((*tree / "custom").string());
        ScopedFolderChooser chooser(custom);
        w->findPSDController->customButton->click();
        QCOMPARE(QString::fromUtf8(ChosenDestination), custom);
        QCOMPARE(w->chosen_row, int(kChosenWithPanel));
        QVERIFY(w->nextButton->isEnabled());
        QCOMPARE(w->findPSDController->destinationPath->text(), custom);
    }

    // Every progress value is recorded: the bar must never reach its maximum and must be back at 0
    // once the copy ends. destinationPath is the target with the sub-folder, while the finish page
    // shows the chosen folder; Close then hides the window with exit status 0.
    void installWithProgress() {
        fs::create_directories(systemFolder());
        auto w = openWizard();
        goToDestination(*w);
        QProgressBar* bar = w->installingtController->progressBar;
        QList<int> values;
        connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
        w->nextButton->click();
        QVERIFY(waitForCopy(*w));
        QCOMPARE(CurrentWizardPage, uint8_t(kPageFinish));
        QVERIFY(errorAlerts().empty());
        QVERIFY(!values.isEmpty());
        for (int v : values) QVERIFY2(v < bar->maximum(), "the bar never reaches its end");
        QCOMPARE(values.last(), 0);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(w->destinationPath, QString::fromStdString((systemFolder() / "QuillmarkIII").string()));
        QCOMPARE(readFile(systemFolder() / "QuillmarkIII/QuillmarkIII.plugin"), std::string(3000, 'P'));
        QCOMPARE(readFile(systemFolder() / "QuillmarkIII/QuillmarkIII/Papers/Laid.png"), std::string(5000, 'L'));
        QCOMPARE(w->finishController->congratulationText->text(), QStringLiteral("All done."));
        QCOMPARE(w->finishController->pathText->text(), QString::fromStdString(systemFolder().string()));
        w->nextButton->click();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->exitStatus(), 0);
    }

    // The read-only folder is either the common folder, row 0, or one picked with the chooser.
    void failedCopyLeadsBackToTheSameDestination_data() {
        QTest::addColumn<bool>("custom");
        QTest::newRow("common_folder") << false;
        QTest::newRow("chosen_folder") << true;
    }
    // A failed copy stays on the installing page with one error alert and the failure text. Back
    // leads to the destination page with the same choice still selected, so once the folder is
    // made writable a retry installs there.
    void failedCopyLeadsBackToTheSameDestination() {
        QFETCH(bool, custom);
        const fs::path folder = custom ? *tree / "custom" : systemFolder();
        fs::create_directories(systemFolder());
        // In the common case this is the system folder again; making it twice does no harm.
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0555));
        auto w = openWizard();
        goToDestination(*w);
        // The answer is used only in the custom case, when the button is clicked.
        ScopedFolderChooser chooser(QString::fromStdString(folder.string()));
        if (custom) w->findPSDController->customButton->click();
        {
            // Needed when the test runs as root, whose writes 0555 would not stop.
            ScopedPlainUserAccess plainUser;
            w->nextButton->click();
            QVERIFY(waitForCopy(*w));
        }
        QCOMPARE(CurrentWizardPage, uint8_t(kPageInstalling));
        QCOMPARE(stepStates(*w), QStringLiteral("DDDDAP"));
        const std::vector<ShownAlert> shown = errorAlerts();
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY2(shown[0].text.rfind("Cannot install files. There are the follow error:\nCannot create dir ", 0) == 0,
                 shown[0].text.c_str());
        QVERIFY(w->prevButton->isEnabled());
        QVERIFY(!w->nextButton->isEnabled());
        QCOMPARE(w->installingtController->progressBar->value(), 0);
        QVERIFY(w->installingtController->failureText->isVisible());
        // The failed copy left nothing in the folder.
        QVERIFY(fs::is_empty(folder));
        QCOMPARE(w->exitStatus(), 1);

        w->prevButton->click();
        QCOMPARE(CurrentWizardPage, uint8_t(kPageDestination));
        QCOMPARE(QString::fromUtf8(ChosenDestination), QString::fromStdString(folder.string()));
        QCOMPARE(w->chosen_row, custom ? int(kChosenWithPanel) : 0);
        QVERIFY(w->nextButton->isEnabled());
        // Made writable, the same destination installs.
        fs::permissions(folder, fs::perms(0755));
        w->nextButton->click();
        // The failure text is hidden as soon as the new copy starts, before it ends.
        QVERIFY(!w->installingtController->failureText->isVisible());
        QVERIFY(waitForCopy(*w));
        QCOMPARE(CurrentWizardPage, uint8_t(kPageFinish));
        QVERIFY(fs::exists(folder / "QuillmarkIII/QuillmarkIII.plugin"));
        QCOMPARE(w->exitStatus(), 0);
    }

    // Each row breaks the bundle before the copy: a removed payload tree, a Subfolder that climbs
    // with "..", or no Subfolder at all. The config text replaces the whole file, so the last two
    // rows have no other keys.
    void refusedBeforeAnythingIsWritten_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing_plugin_tree") << QString::fromLatin1(kConfig) << "Contents/Resources/M1" << "The installer's files are missing";
        QTest::newRow("missing_data_tree") << QString::fromLatin1(kConfig) << "Contents/Resources/QuillmarkIII" << "The installer's files are missing";
        QTest::newRow("climbing_subfolder") << "Subfolder = ../QuillmarkIII;\n" << "" << "is not one folder name";
        QTest::newRow("no_subfolder") << "Version = 1;\n" << "" << "names no sub-folder";
    }
    // Each break must end on the installing page with one error alert naming it, and the system
    // folder must stay empty.
    void refusedBeforeAnythingIsWritten() {
        QFETCH(QString, config);
        QFETCH(QString, removed);
        QFETCH(QString, says);
        writeFile(bundle() / "Contents/Resources/Scripts/config.txt", config.toStdString());
        if (!removed.isEmpty()) fs::remove_all(bundle() / removed.toStdString());
        fs::create_directories(systemFolder());
        auto w = openWizard();
        goToDestination(*w);
        w->nextButton->click();
        QVERIFY(waitForCopy(*w));
        QCOMPARE(CurrentWizardPage, uint8_t(kPageInstalling));
        const std::vector<ShownAlert> shown = errorAlerts();
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY2(shown[0].text.find(says.toStdString()) != std::string::npos, shown[0].text.c_str());
        QVERIFY(w->installingtController->failureText->isVisible());
        QVERIFY(fs::is_empty(systemFolder()));
    }

    // The folder name holds non-ASCII UTF-8 bytes; the installing page shows it in full, while the
    // finish page's path text is expected to be empty.
    void nonAsciiDestinationIsEmptyOnTheFinishPage() {
        const fs::path folder = *tree / "Grav\xC3\xBCre";
        fs::create_directories(folder);
        auto w = openWizard();
        goToDestination(*w);
        ScopedFolderChooser chooser(QString::fromStdString(folder.string()));
        w->findPSDController->customButton->click();
        w->nextButton->click();
        QCOMPARE(w->installingtController->destinationPath->text(), QString::fromStdString(folder.string()));
        QVERIFY(waitForCopy(*w));
        QCOMPARE(CurrentWizardPage, uint8_t(kPageFinish));
        QCOMPARE(w->finishController->pathText->text(), QString());
    }

    // The files below add 400 × 64 KiB, 26214400 bytes, to the common tree. close must return true
    // with no copy left running, no error alert, exit status 1 and no file left with the
    // ".qm-install-" prefix.
    void closingDuringTheCopyStopsIt() {
        // Enough files that the worker is still busy when the window closes.
        for (int i = 0; i < 400; ++i)
            writeFile(bundle() / "Contents/Resources/QuillmarkIII/QuillmarkIII/Papers" / ("p" + std::to_string(i)),
                      std::string(64 * 1024, 'x'));
        fs::create_directories(systemFolder());
        auto w = openWizard();
        goToDestination(*w);
        w->nextButton->click();
        QVERIFY(w->isCopying());
        QVERIFY(w->close());
        QVERIFY(!w->isCopying());
        // Lets queued events run, so a late page change or alert would show in the checks below.
        QTest::qWait(50);
        QCOMPARE(CurrentWizardPage, uint8_t(kPageInstalling));
        QVERIFY(errorAlerts().empty());
        QCOMPARE(w->exitStatus(), 1);
        for (const auto& e : fs::recursive_directory_iterator(systemFolder()))
            QVERIFY2(e.path().filename().string().rfind(".qm-install-", 0) != 0, "no half-written file");
    }

    void escapeDoesNotClose() {
        auto w = openWizard();
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(w->isVisible());
    }
};

// QTEST_MAIN builds the application object and runs each private slot of Wizard, with init and
// cleanup around each test.
QTEST_MAIN(Wizard)
#include "qt_wizard.moc"
