/*
 * Builds the installer wizard's five pages with shared layout helpers and links them through two
 * globals. ChosenDestination is a fixed UTF-8 buffer that only StoreChosenDestination writes, and
 * CopyProgressBar is a progress bar that the installing page publishes. Each page's constructor
 * lays out its widgets and then calls its viewDidLoad1; the intro page's load also fills its texts
 * by calling viewWillAppear1. The destination page turns a table row or a chooser answer into a
 * folder, stores it, and tells its findPSDDelegate whether Next may go on. The installing and
 * finish pages read the stored folder back, and the installing page asks its installingDelegate to
 * start the copy once it has appeared.
 */
#include "wizard_pages.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QTableWidget>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstring>

#include "destinations.h"
#include "installer_settings.h"
#include "installer_state.h"
#include "wizard_style.h"

// Held as a QPointer so it reads null once the bar is destroyed; it stays null until
// CopyingController::viewDidLoad1 sets it.
QPointer<QProgressBar> CopyProgressBar;
// Zero-terminated UTF-8, empty until the first folder is stored, and left unchanged when a folder
// does not fit.
char ChosenDestination[kChosenDestinationCapacity] = "";

namespace {

// Empty by default; customPressed falls back to the file dialog while it is empty, and this one
// chooser serves every destination page.
FolderChooser gFolderChooser;

// QFileDialog returns an empty string when the user cancels, which customPressed takes as no
// choice.
QString chooseWithFileDialog(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose a Plug-ins Folder"), start,
                                             QFileDialog::ShowDirsOnly);
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // The size is scaled from the label's own font, so a 12-point font gives a 17.4-point heading.
    font.setPointSizeF(font.pointSizeF() * 1.45);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, wizardstyle::headingColour());
    label->setPalette(palette);
    return label;
}

QLabel* bodyText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Selectable for copying, but not editable and not clickable as links.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* quietText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, wizardstyle::quietText());
    label->setPalette(palette);
    return label;
}

QVBoxLayout* pageLayout(QWidget* page, const QString& title) {
    auto* layout = new QVBoxLayout(page);
    const int m = wizardstyle::kPagePadding;
    // The top margin is 4 less than the others, so with kPagePadding 24 the left, top, right and
    // bottom margins are 24, 20, 24 and 24.
    layout->setContentsMargins(m, m - 4, m, m);
    layout->setSpacing(12);
    layout->addWidget(heading(title, page));
    return layout;
}

// The page's text, then the folder it speaks of under a caption.
PathLabel* addTextAndPath(QVBoxLayout* layout, QLabel* text, const QString& caption) {
    // pageLayout installed the layout on the page, so parentWidget is that page and the new labels
    // become its children.
    QWidget* page = layout->parentWidget();
    layout->addWidget(text);
    layout->addSpacing(8);
    layout->addWidget(quietText(caption, page));
    auto* path = new PathLabel(page);
    layout->addWidget(path);
    return path;
}

}  // namespace

void SetFolderChooser(FolderChooser chooser) { gFolderChooser = std::move(chooser); }

// One byte of 0x80 or above empties the whole text rather than dropping that byte; "Café" in UTF-8
// carries 0xC3 and so shows nothing. Below 0x80 Latin-1 and ASCII agree, so fromLatin1 keeps every
// other character as it is. The pointer must be non-null and zero-terminated.
QString AsciiText(const char* bytes) {
    for (const char* p = bytes; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return {};
    return QString::fromLatin1(bytes);
}

QString Utf8Text(const char* bytes) {
    // Stateless makes each call start fresh, and hasError reports any invalid sequence in this one
    // decode, so a bad byte empties the whole text instead of showing a replacement character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(std::strlen(bytes))));
    return decoder.hasError() ? QString() : text;
}

bool StoreChosenDestination(const QString& folder) {
    // The limit is counted in UTF-8 bytes, not characters: an accented letter takes two bytes.
    const QByteArray bytes = folder.toUtf8();
    // The >= keeps one byte for the terminator: with a capacity of 8, a 7-byte path fits and an
    // 8-byte one is refused.
    if (size_t(bytes.size()) >= sizeof ChosenDestination) return false;
    // QByteArray keeps a zero after its data, so copying size + 1 bytes writes the terminator too.
    std::memcpy(ChosenDestination, bytes.constData(), size_t(bytes.size()) + 1);
    return true;
}

// ---------------------------------------------------------------------------------------------

IntroController::IntroController(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = pageLayout(this, QStringLiteral("Welcome to QuillmarkIII"));
    intro_Text = bodyText(this);
    version_Text = quietText(QString(), this);
    copyright_Text = quietText(QString(), this);
    layout->addWidget(intro_Text);
    layout->addStretch(1);
    layout->addWidget(version_Text);
    layout->addWidget(copyright_Text);
    // viewDidLoad1 goes on to viewWillAppear1, so the texts are already set when construction
    // ends.
    viewDidLoad1();
}

void IntroController::viewDidLoad1() {
    InstallerLog("Intro controller load");
    viewWillAppear1();
}

void IntroController::viewWillAppear1() {
    intro_Text->setText(AsciiText(InstallerSettings.intro));
    version_Text->setText(AsciiText(InstallerSettings.version));
    copyright_Text->setText(Utf8Text(InstallerSettings.copyright));
}

// ---------------------------------------------------------------------------------------------

AgreementController::AgreementController(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = pageLayout(this, QStringLiteral("License Agreement"));
    layout->addWidget(quietText(QStringLiteral("Please read the license. To install, you will be asked to agree to it."), this));
    textView = new QTextEdit(this);
    textView->setFrameShape(QFrame::StyledPanel);
    textView->document()->setDocumentMargin(14);
    // Stretch factor 1 gives the text view all the spare height.
    layout->addWidget(textView, 1);
    viewDidLoad1();
}

void AgreementController::viewDidLoad1() {
    InstallerLog("Load Agreement controller");
    textView->setReadOnly(true);
    // The file name is appended with no separator, so InstallerScriptsPath must already end in
    // one.
    QFile file(QString::fromUtf8(InstallerScriptsPath) + QStringLiteral("license.txt"));
    // When the file cannot be opened, the view stays empty and read-only, and no message is shown.
    if (!file.open(QIODevice::ReadOnly)) return;
    textView->setPlainText(QString::fromUtf8(file.readAll()));
    // One paragraph a line in the file, blank lines between them; a little more leading and a
    // bold title make it easier to read than the bare text.
    QTextCursor cursor(textView->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat paragraph;
    // 118 with ProportionalHeight sets each line to 118% of its normal height.
    paragraph.setLineHeight(118, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(paragraph);
    cursor.movePosition(QTextCursor::Start);
    // After the move to Start, BlockUnderCursor selects only the first line of the file, and only
    // that line becomes bold.
    cursor.select(QTextCursor::BlockUnderCursor);
    QTextCharFormat title;
    title.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(title);
    // The formatting used a separate cursor; this moves the view's own cursor so the license opens
    // scrolled to the top.
    textView->moveCursor(QTextCursor::Start);
}

// ---------------------------------------------------------------------------------------------

FindPSDController::FindPSDController(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = pageLayout(this, QStringLiteral("Choose the Plug-ins Folder"));
    layout->addWidget(quietText(QStringLiteral("Install into a plug-ins folder found for you, or choose any other folder."), this));
    // Zero rows and one column; viewDidLoad1 adds the rows.
    photoshopsTable = new QTableWidget(0, 1, this);
    photoshopsTable->horizontalHeader()->hide();
    photoshopsTable->verticalHeader()->hide();
    photoshopsTable->horizontalHeader()->setStretchLastSection(true);
    photoshopsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    photoshopsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    photoshopsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    photoshopsTable->setShowGrid(false);
    photoshopsTable->setAlternatingRowColors(true);
    // Each row is the font height plus 14 pixels of padding.
    photoshopsTable->verticalHeader()->setDefaultSectionSize(photoshopsTable->fontMetrics().height() + 14);
    layout->addWidget(photoshopsTable, 1);

    auto* chosen = new QHBoxLayout;
    chosen->setSpacing(12);
    customButton = new QPushButton(QStringLiteral("Choose Folder…"), this);
    // Not an auto-default button, so Return does not open the chooser.
    customButton->setAutoDefault(false);
    customButton->setMinimumHeight(wizardstyle::kButtonHeight);
    destinationPath = new PathLabel(this);
    chosen->addWidget(customButton);
    chosen->addWidget(destinationPath, 1);
    layout->addLayout(chosen);

    connect(customButton, &QPushButton::clicked, this, &FindPSDController::customPressed);
    connect(photoshopsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FindPSDController::tableViewSelectionDidChange);
    viewDidLoad1();
}

// The rows follow one layout that SelectRoad depends on. Row 0 is the common plug-ins folder when
// hasCC is set, the last row is affinityPath when hasAffinity is set, and any other row is looked
// up by its title.
void FindPSDController::viewDidLoad1() {
    InstallerLog("FindPDS Load");
    const DestinationRows rows = FindDestinations();
    hasCC = rows.hasCC;
    hasAffinity = rows.hasAffinity;
    affinityPath = QString::fromStdString(rows.affinityPath);
    photoshopsArray.clear();
    for (const std::string& title : rows.titles) photoshopsArray << QString::fromStdString(title);
    // With selection signals blocked, rebuilding the rows cannot reach SelectRoad and report a
    // choice to the delegate.
    const QSignalBlocker quiet(photoshopsTable->selectionModel());
    photoshopsTable->setRowCount(int(photoshopsArray.size()));
    for (int row = 0; row < photoshopsArray.size(); ++row)
        photoshopsTable->setItem(row, 0, new QTableWidgetItem(photoshopsArray[row]));
}

// previous_choose, set through lastChoose, decides how the page is restored: the folder from the
// chooser, row 0 when nothing was chosen yet, or the earlier table row.
void FindPSDController::viewWillAppear1() {
    if (previous_choose == kChosenWithPanel) {
        showChosenFolder(QString::fromUtf8(ChosenDestination), kChosenWithPanel);
        const QSignalBlocker quiet(photoshopsTable->selectionModel());
        photoshopsTable->clearSelection();
    } else if (previous_choose == kNothingChosen) {
        // With nothing chosen and no common folder, no row is selected and the delegate hears
        // nothing.
        if (hasCC) {
            const QSignalBlocker quiet(photoshopsTable->selectionModel());
            // The selection change is silenced and SelectRoad is called directly, so the choice is
            // reported once.
            photoshopsTable->selectRow(0);
            SelectRoad(0);
        }
    } else {
        const QSignalBlocker quiet(photoshopsTable->selectionModel());
        // SelectRoad checks the row, so an index beyond the table only logs "Wrong row".
        photoshopsTable->selectRow(previous_choose);
        SelectRoad(previous_choose);
    }
}

void FindPSDController::tableViewSelectionDidChange() {
    const QModelIndexList selected = photoshopsTable->selectionModel()->selectedRows();
    // No selected row gives -1, which takes the logging branch.
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row >= 0 && row < numberOfRowsInTableView()) {
        InstallerLog("%s was choosed", photoshopsArray[row].toUtf8().constData());
        SelectRoad(row);
    } else {
        InstallerLog("clicked row [%ld] > array count [%lu]", long(row), static_cast<unsigned long>(photoshopsArray.size()));
    }
}

void FindPSDController::SelectRoad(int row) {
    if (row < 0 || row >= numberOfRowsInTableView()) {
        InstallerLog("Wrong row %d", row);
        return;
    }
    QString folder;
    // The last-row test comes before the row 0 test, so with a single row and both flags set, that
    // row means affinityPath. With three rows and both flags, row 0 is the common folder, row 2 is
    // affinityPath and row 1 is HostPluginsFolder of its title.
    if (hasAffinity && row == numberOfRowsInTableView() - 1) folder = affinityPath;
    else if (hasCC && row == 0) folder = QString::fromStdString(CommonPlugInsFolder());
    else folder = QString::fromStdString(HostPluginsFolder(photoshopsArray[row].toStdString()));
    showChosenFolder(folder, row);
}

void FindPSDController::customPressed() {
    // The chooser opens at the folder now shown, or at the applications folder when none is shown.
    const QString start = shownFolder.isEmpty() ? QString::fromStdString(ApplicationsFolder()) : shownFolder;
    // The conditional yields a temporary FolderChooser, copied from gFolderChooser or built around
    // the file dialog, and the const reference keeps it alive to the end of the function.
    const FolderChooser& choose = gFolderChooser ? gFolderChooser : FolderChooser(chooseWithFileDialog);
    // window() as parent places the chooser over the whole wizard, not just this page.
    const QString folder = choose(window(), start);
    // An empty answer is a cancel: the earlier choice, its path and the Next button stay as they
    // were.
    if (folder.isEmpty()) return;
    showChosenFolder(folder, kChosenWithPanel);
    const QSignalBlocker quiet(photoshopsTable->selectionModel());
    // The table selection is cleared silently so that no highlighted row seems to contradict the
    // chosen folder.
    photoshopsTable->clearSelection();
}

void FindPSDController::showChosenFolder(const QString& folder, int row) {
    // A path cut to fit the buffer would name another folder: it is not taken.
    if (!StoreChosenDestination(folder)) {
        // Clearing shownFolder makes the next chooser open at the applications folder;
        // ChosenDestination keeps its earlier value, since nothing was stored.
        shownFolder.clear();
        destinationPath->setText(QStringLiteral("This folder's path is too long to install into."));
        destinationPath->setToolTip(QString());
        // Next is disabled for the refused folder, and the row is still passed on.
        if (delegate) delegate->SetupNextButton(false, row);
        return;
    }
    shownFolder = folder;
    destinationPath->setPath(folder);
    InstallerLog("_Path is %s", ChosenDestination);
    // The delegate is optional; without one, the path is shown and stored but Next is not touched.
    if (delegate) delegate->SetupNextButton(true, row);
}

// ---------------------------------------------------------------------------------------------

CopyingController::CopyingController(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = pageLayout(this, QStringLiteral("Installing"));
    copyingText = bodyText(this);
    destinationPath = addTextAndPath(layout, copyingText, QStringLiteral("Installing into"));
    progressBar = new QProgressBar(this);
    // Bytes are scaled to this range, so the bar's maximum is kProgressSteps, not a byte count.
    progressBar->setRange(0, wizardstyle::kProgressSteps);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(14);
    layout->addWidget(progressBar);
    failureText = bodyText(this);
    failureText->setText(QStringLiteral("The installation did not finish. Go Back to choose another folder and try again."));
    QPalette failure = failureText->palette();
    failure.setColor(QPalette::WindowText, wizardstyle::failureText());
    failureText->setPalette(failure);
    // Hidden until showCopyFailed; viewWillAppear1 hides it again.
    failureText->hide();
    layout->addWidget(failureText);
    layout->addStretch(1);
    viewDidLoad1();
}

void CopyingController::showCopyFailed() { failureText->show(); }

void CopyingController::viewDidLoad1() {
    InstallerLog("Copying Load");
    // Publishes the bar for whatever drives the copy; QPointer makes it null if this page is
    // destroyed.
    CopyProgressBar = progressBar;
}

void CopyingController::viewWillAppear1() {
    destinationPath->setPath(QString::fromUtf8(ChosenDestination));
    copyingText->setText(AsciiText(InstallerSettings.copyIntro));
    // Hiding the message here clears a failure from an earlier try when the page is entered again.
    failureText->hide();
    InstallerLog("Start Copying...");
    InstallerLog("Source %s", CommonSourcePath);
    InstallerLog("Destination %s", ChosenDestination);
}

void CopyingController::viewDidAppear1() {
    // The copy starts only after the page has appeared, so the path, text and bar are already in
    // place.
    if (delegate) delegate->StartCopying();
}

// ---------------------------------------------------------------------------------------------

FinishController::FinishController(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = pageLayout(this, QStringLiteral("Installation Complete"));
    congratulationText = bodyText(this);
    pathText = addTextAndPath(layout, congratulationText, QStringLiteral("Installed into"));
    layout->addStretch(1);
    viewDidLoad1();
}

void FinishController::viewDidLoad1() { InstallerLog("Finish Load"); }

void FinishController::viewWillAppear1() {
    congratulationText->setText(AsciiText(InstallerSettings.congratulation));
    // ASCII on purpose, as every text of this page: a folder whose path holds any other character
    // shows an empty line here, although the installing page showed it whole (as UTF-8) and the
    // files went into it. That is the page's designed behaviour and it is kept; the user has
    // read the path one page earlier.
    pathText->setPath(AsciiText(ChosenDestination));
}
