// The About window: the product, its version, links to the maker's home page and the product page,
// and the update button ("Check Updates", or "Get Updates" once the update server has reported
// something new). It opens from the dialog's About button and from the host's About selector.
#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QLabel;
class MyCheckBoxQm3;
class ClickableTextQm3;

class AboutControllerQm3 : public QObject {
    Q_OBJECT
public:
    // Records itself in aboutController and builds the window (hidden).
    explicit AboutControllerQm3(QObject* parent = nullptr);
    ~AboutControllerQm3() override;

    // Reads the flags, fills the window and runs it modally; returns the code (0 after Close).
    int showWindow();
    void SetControllers();
    void CancelPress();
    void UpdatesPress();
    void LinkPress();
    void LinkOrvellaPress();
    void LinkProductPress();

    // The update button's caption for the flags as they stand.
    static const char* updatesCaption();

    QDialog* window() const { return aboutWindow; }
    QLabel* iVerion() const { return iVerion_; }
    MyCheckBoxQm3* iUpdatesBtn() const { return iUpdatesBtn_; }
    MyCheckBoxQm3* iCloseBtn() const { return iCloseBtn_; }
    ClickableTextQm3* homeLink() const { return homeLink_; }
    ClickableTextQm3* productLink() const { return productLink_; }

private:
    QDialog* aboutWindow = nullptr;
    QLabel* iVerion_ = nullptr;
    MyCheckBoxQm3* iUpdatesBtn_ = nullptr;
    MyCheckBoxQm3* iCloseBtn_ = nullptr;
    ClickableTextQm3* homeLink_ = nullptr;
    ClickableTextQm3* productLink_ = nullptr;
};

// The About window's controller while one exists.
extern QPointer<AboutControllerQm3> aboutController;

// Runs the About window of aboutController (made for the run when there is none) and returns its
// code; a check started from it ends with it unless the dialog is open. ShowAboutWindow calls it
// when a user can see windows.
int runAboutWindow();
// The About window, or its text on standard error without an interactive display: the dialog's
// answer to ShowAboutDlg (host/dialog_hooks.h; the host's About selector, the dialog's About
// button).
void ShowAboutWindow();
