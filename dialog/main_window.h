// The dialog's window: a QDialog run modally (1 OK, 0 Cancel) whose single way out is done().
// It adds the zoom shortcuts (Ctrl stands for Command) and F1 for the page's help topic, and
// reports its resizes to the controller.
#pragma once

#include <QDialog>

class dialogmainQm3;

class MyMainWindowQm3 : public QDialog {
    Q_OBJECT
public:
    explicit MyMainWindowQm3(dialogmainQm3* owner);
    ~MyMainWindowQm3() override;

    // OK delivers the controls' pending actions first; both ends stop every timer and clear the
    // controller pointers before the modal run ends.
    void done(int code) override;
    // Escape and the window system's cancel go through the controller's Cancel.
    void reject() override;

    // The help topic F1 opens on a page: 777 + page for the three pages, 0 for any other page,
    // 777 when none is selected.
    static int helpTopicForPage(int page);
    // The controller is going away: the window no longer reports to it.
    void forgetOwner() { owner_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A key event of this window's widgets, seen before them; true when consumed.
    bool handleKey(QKeyEvent* event);
    // The zoom action of a key pressed with Ctrl; Plus and Minus only while their buttons are on.
    void zoomKey(int key);

    dialogmainQm3* owner_;
};
