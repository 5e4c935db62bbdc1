// The wizard's five pages: intro, agreement, destination, installing and finish. Each fills its
// widgets from the settings and the chosen destination when it is about to be shown.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "wizard_labels.h"

class QPushButton;
class QTableWidget;
class QTextEdit;

extern QPointer<QProgressBar> CopyProgressBar;  // the installing page's progress bar; CopyingController

// What the destination page reports to the wizard: whether Next may go on, and the row chosen
// (0 and up a table row, -1 nothing yet, -2 a folder from the folder chooser).
class findPSDDelegate {
public:
    virtual ~findPSDDelegate() = default;
    virtual void SetupNextButton(bool enable, int clicked_row) = 0;
};

// The copy the installing page starts and the wizard runs.
class installingDelegate {
public:
    virtual ~installingDelegate() = default;
    virtual void StartCopying() = 0;
    virtual void EndCopying(bool success, const QString& error) = 0;
};

enum DestinationKind : int { kNothingChosen = -1, kChosenWithPanel = -2 };

// How the destination page asks for a folder: the parent window and the folder to open at; an
// empty answer is a cancel. Tests put in their own.
using FolderChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;
void SetFolderChooser(FolderChooser chooser);  // an empty chooser restores the file dialog

// Texts from the configuration: shown empty when not valid in their encoding.
QString AsciiText(const char* bytes);
QString Utf8Text(const char* bytes);

// Stores a folder into ChosenDestination; false, storing nothing, when it does not fit.
bool StoreChosenDestination(const QString& folder);

class IntroController : public QWidget {
    Q_OBJECT
public:
    explicit IntroController(QWidget* parent = nullptr);
    void viewDidLoad1();
    void viewWillAppear1();

    QLabel* intro_Text = nullptr;
    QLabel* version_Text = nullptr;
    QLabel* copyright_Text = nullptr;
};

class AgreementController : public QWidget {
    Q_OBJECT
public:
    explicit AgreementController(QWidget* parent = nullptr);
    void viewDidLoad1();

    QTextEdit* textView = nullptr;
};

class FindPSDController : public QWidget {
    Q_OBJECT
public:
    explicit FindPSDController(QWidget* parent = nullptr);
    void viewDidLoad1();
    void viewWillAppear1();
    void lastChoose(int row) { previous_choose = row; }
    void SelectRoad(int row);
    void customPressed();
    int numberOfRowsInTableView() const { return int(photoshopsArray.size()); }

    QTableWidget* photoshopsTable = nullptr;
    PathLabel* destinationPath = nullptr;
    QPushButton* customButton = nullptr;
    findPSDDelegate* delegate = nullptr;
    QStringList photoshopsArray;
    bool hasCC = false;
    bool hasAffinity = false;
    QString affinityPath;
    int previous_choose = kNothingChosen;

private:
    void tableViewSelectionDidChange();
    QString shownFolder;  // the folder in the path label; the folder chooser opens there
    void showChosenFolder(const QString& folder, int row);
};

class CopyingController : public QWidget {
    Q_OBJECT
public:
    explicit CopyingController(QWidget* parent = nullptr);
    void viewDidLoad1();
    void viewWillAppear1();
    void viewDidAppear1();
    // After a failed copy the page says so, under the bar, until the copy starts again.
    void showCopyFailed();

    PathLabel* destinationPath = nullptr;
    QLabel* copyingText = nullptr;
    QLabel* failureText = nullptr;
    QProgressBar* progressBar = nullptr;
    installingDelegate* delegate = nullptr;
};

class FinishController : public QWidget {
    Q_OBJECT
public:
    explicit FinishController(QWidget* parent = nullptr);
    void viewDidLoad1();
    void viewWillAppear1();

    QLabel* congratulationText = nullptr;
    PathLabel* pathText = nullptr;
};
