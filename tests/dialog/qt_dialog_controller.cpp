// The dialog's controller over the in-process host: the ways out of the modal run, the edit that
// a first Cancel abandons, the tab-switch re-render rule, the window's smallest size and its
// bottom row, the zoom keys and F1.
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QtTest>

#include "dialog/controls/my_rotor.h"
#include "dialog/controls/my_slider.h"
#include "dialog/controls/value_field.h"
#include "dialog/dialog_bridge.h"
#include "dialog/dialog_help.h"
#include "dialog/dialog_layout.h"
#include "dialog/dialog_wrappers.h"
#include "engine/platform/hooks.h"
#include "dialog/pages/pages.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "dialog/views/window_decorations.h"
#include "dialog_session.h"
#include "engine/render/engine_state.h"
#include "host/input_step.h"
#include "host/whole_image.h"

using qmtest::DialogSession;

namespace {

// The five ways a test ends the modal run; press turns each one into a button click, a window
// close or a key click.
enum class Way { Ok, Cancel, Close, Escape, Return };

// Catches the URLs the dialog opens, for the life of one test.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // A handler registered for the file scheme makes QDesktopServices::openUrl pass local-file
    // URLs to open() instead of the desktop, so the F1 test can see them; the destructor removes
    // it so it doesn't outlast the catcher.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Close goes through the window's close(), and Escape and Return through key clicks on the window,
// so each reaches the dialog by the same route as the user's.
void press(dialogmainQm3& c, Way way) {
    switch (way) {
        case Way::Ok: c.iOKBtn->click(); break;
        case Way::Cancel: c.iCancelBtn->click(); break;
        case Way::Close: c.dialogMainWindow->close(); break;
        case Way::Escape: QTest::keyClick(c.dialogMainWindow, Qt::Key_Escape); break;
        case Way::Return: QTest::keyClick(c.dialogMainWindow, Qt::Key_Return); break;
    }
}

// A change of size counts as a difference before any pixels are compared.
bool imageBytesDiffer(const QImage& a, const QImage& b) { return a.size() != b.size() || a != b; }

// The user picks an item of a pop-up.
void choose(QComboBox* popUp, int index) {
    // setCurrentIndex alone doesn't emit activated, which Qt sends only for a user's pick, so it
    // is emitted by hand to reach handlers wired to it.
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

}  // namespace

// Registering Way lets QTest::addColumn and QFETCH carry it as a data column.
Q_DECLARE_METATYPE(Way)

class DialogController : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function, so an action a test left pending can't fire into the next
    // test's dialog.
    void cleanup() { DeferredAction::cancelAllPending(); }

    // Each row gives how the run ends, whether a control action is left pending, the showWindow
    // result (1 for OK, 0 for Cancel) and the layer's spacing afterwards; a new session starts at
    // 15.
    void waysOut_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("pendingEdit");
        QTest::addColumn<int>("code");
        QTest::addColumn<float>("spacing");
        // The record is edited to 40 while the dialog runs; a pending control action would make
        // it 55.
        QTest::newRow("OK keeps the edit") << Way::Ok << false << 1 << 40.0f;
        QTest::newRow("Return is OK") << Way::Return << false << 1 << 40.0f;
        QTest::newRow("OK delivers a pending control action first") << Way::Ok << true << 1 << 55.0f;
        QTest::newRow("Cancel restores the record") << Way::Cancel << false << 0 << 15.0f;
        QTest::newRow("Cancel drops a pending control action") << Way::Cancel << true << 0 << 15.0f;
        QTest::newRow("Escape is Cancel") << Way::Escape << false << 0 << 15.0f;
        // Closing with an action pending both cancels the edit and drops the action, so 15 stays.
        QTest::newRow("closing the window is Cancel") << Way::Close << true << 0 << 15.0f;
    }
    void waysOut() {
        QFETCH(Way, way);
        QFETCH(bool, pendingEdit);
        QFETCH(int, code);
        QFETCH(float, spacing);
        DialogSession session(64, 48);
        QCOMPARE(session.record().layer[0].Sps, 15.0f);
        bool controllerGoneAtEnd = false;
        // The direct edit to 40 stands for a change the controls already made; the DeferredAction
        // stands for one still waiting on a 60 s timer, which only OK's delivery of every pending
        // action can bring in before the run ends.
        const int16_t result = session.run([&](dialogmainQm3& c) {
            QVERIFY(c.dialogMainWindow->isVisible());
            session.record().layer[0].Sps = 40;
            auto* edit = new DeferredAction([&] { session.record().layer[0].Sps = 55; }, &c);
            if (pendingEdit) edit->start(60000);
            press(c, way);
            // Read right after the press, still inside the run, to show the controller's pointer
            // was already cleared when the press returned.
            controllerGoneAtEnd = dialogMainControl.isNull();
        });
        QCOMPARE(int(result), code);
        QCOMPARE(session.record().layer[0].Sps, spacing);
        // Nothing reaches the finished controller: its pointer went with the end of the run.
        QVERIFY(controllerGoneAtEnd);
        // After the run the global pointers, the preview origin, the page and the pending count
        // are all back at their idle values, so a later session starts from nothing.
        QVERIFY(dialogMainControl.isNull());
        QVERIFY(_LayersUICocoa.isNull());
        QCOMPARE(DeferredAction::pendingCount(), 0);
        QCOMPARE(GetPreviewStarti(), 0);
        QCOMPARE(Get_m_Page(), int16_t(0));
        // session.controller still holds the controller, so its window can be inspected after the
        // run.
        QVERIFY(!session.controller->dialogMainWindow->isVisible());
        // The run's buffers are gone.
        QVERIFY(_WholeAllByte == nullptr && _Preview1RGB == nullptr && _byte == nullptr);
    }

    // With no dialog open, each wrapper is called and must return without a widget to act on, and
    // each getter must report zero.
    void theWrappersDoNothingWithoutADialog() {
        QVERIFY(dialogMainControl.isNull());
        IDSLIDER();
        SetupControllers();
        SetSlidersEngraving();
        SetSlidersNoise();
        EnableSlidersEngraving();
        EnableSlidersNoise();
        EnableSlidersSpecial();
        RebuildRightTab();
        SetUpfCenterEdits(10, 20);
        HideShowNewVersion();
        SETPROGRESSOR_DLG(50, 100);
        UpdateTableView(4);
        QCOMPARE(Get_m_Page(), int16_t(0));
        QCOMPARE(GetLayersUIState(), int16_t(0));
        QCOMPARE(GetPreviewStarti(), 0);
        QCOMPARE(GetPreviewStartj(), 0);
        QCOMPARE(GetPreview1Width(), 0);
        QCOMPARE(GetPreview1ScaleS(), 0.0f);
        QObject control;
        float a = 1, b = 1;
        // With no dialog, GetDefaultValues overwrites both outputs, which started at 1, with
        // zeros.
        QCOMPARE(GetDefaultValue(&control), 0.0f);
        GetDefaultValues(&control, &a, &b);
        QCOMPARE(a, 0.0f);
        QCOMPARE(b, 0.0f);
    }

    void aFailedWholeImageFetchEndsTheRunBeforeTheWindowShows() {
        DialogSession session(64, 48);
        // A host that gives no pixels: the fetch alerts and the dialog never opens.
        session.host.record.advanceState = [] { return OSErr(memFullErr); };
        // An action with no owner left pending shows that a run ending this early still cancels
        // every pending action; nothing else deletes it, so the test does.
        auto* pending = new DeferredAction([] {}, nullptr);
        pending->start(60000);
        const int16_t result = session.run([](dialogmainQm3&) {});
        QCOMPARE(int(result), 0);
        // The zero-delay callback never ran, so the dialog's modal loop was never entered.
        QVERIFY(!session.duringRan);
        QVERIFY(!session.controller->dialogMainWindow->isVisible());
        QVERIFY(dialogMainControl.isNull());
        QCOMPARE(DeferredAction::pendingCount(), 0);
        QCOMPARE(DialogActive, 0);
        QVERIFY(_WholeAllByte == nullptr && _PreviewPixmap == nullptr && _Background == nullptr && _byte == nullptr);
        delete pending;
    }

    // Return and a Cancel clicked with the mouse, with and without an edit in a value field: an
    // edit takes the first press (Return applies it and the field shows it in its own format,
    // Cancel abandons it), the next press ends the run.
    void returnAndCancelWithAndWithoutAPendingEdit_data() {
        // Columns: type into the rotation dial's field instead of spacing's, the text typed (empty
        // for none), click Cancel instead of pressing Return, what the field shows after the first
        // press, the presses that end the run, the result code, and the value stored at the end.
        QTest::addColumn<bool>("dial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("shownAfterFirst");
        QTest::addColumn<int>("pressesToClose");
        QTest::addColumn<int>("code");
        QTest::addColumn<float>("stored");  // Sps, or Ang for the dial
        // Typing 22.5 and pressing Return stores 22.5 and the field redraws it as 22.50; the
        // window stays open, so a second Return is OK and returns 1.
        QTest::newRow("Return applies 22.5, the next Return is OK") << false << "22.5" << false << "22.50" << 2 << 1 << 22.5f;
        QTest::newRow("Return applies -725 in the dial, the next is OK") << true << "-725" << false << "-725.00" << 2 << 1 << -725.0f;
        QTest::newRow("Return without an edit is OK") << false << "" << false << "15.00" << 1 << 1 << 15.0f;
        // The first click puts the field back to 15.00 and leaves Sps at 15; the second click ends
        // the run with 0.
        QTest::newRow("a clicked Cancel abandons the edit first") << false << "22.5" << true << "15.00" << 2 << 0 << 15.0f;
        // The dial's value before the edit is 30, so abandoning -725 shows 30.00 and keeps Ang at
        // 30.
        QTest::newRow("a clicked Cancel abandons the dial's edit first") << true << "-725" << true << "30.00" << 2 << 0 << 30.0f;
        QTest::newRow("a clicked Cancel without an edit closes") << false << "" << true << "15.00" << 1 << 0 << 15.0f;
    }
    void returnAndCancelWithAndWithoutAPendingEdit() {
        QFETCH(bool, dial);
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, shownAfterFirst);
        QFETCH(int, pressesToClose);
        QFETCH(int, code);
        QFETCH(float, stored);
        DialogSession session(64, 48);
        int presses = 0;
        QString shown;
        float storedAfterFirst = -1;
        const int16_t result = session.run([&](dialogmainQm3& c) {
            // Picked through activated, as a user would, so the pattern's handler sets up the dial
            // before its field takes focus.
            if (dial) choose(c.iPattern, 1);  // waves turn the dial on
            QLineEdit* field = dial ? static_cast<QLineEdit*>(c.SRotation->iText()) : c.SSpace->iText();
            // Key clicks reach the field only if the window is active and the field has focus,
            // hence both checks before typing.
            c.dialogMainWindow->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(c.dialogMainWindow));
            field->setFocus();
            QVERIFY(field->hasFocus());
            if (!typed.isEmpty()) {
                field->selectAll();
                QTest::keyClicks(field, typed);
            }
            // Presses repeat until the window closes; the cap of three stops a dialog that never
            // closes from looping, and the count then fails the comparison.
            while (presses < 3 && c.dialogMainWindow->isVisible()) {
                if (cancel)
                    QTest::mouseClick(c.iCancelBtn, Qt::LeftButton);
                else
                    QTest::keyClick(field, Qt::Key_Return);
                // The state after the first press is kept to check what the edit did before the
                // run ended.
                if (++presses == 1) {
                    shown = field->text();
                    storedAfterFirst = dial ? session.record().layer[0].Ang : session.record().layer[0].Sps;
                }
            }
            // Closing here keeps a failing row from waiting for the session's 20 s guard.
            if (c.dialogMainWindow->isVisible()) c.dialogMainWindow->done(0);
        });
        QCOMPARE(presses, pressesToClose);
        QCOMPARE(int(result), code);
        QCOMPARE(shown, shownAfterFirst);
        // With two presses the first one left the window open; after it a Cancel must have
        // restored the old value (30 for the dial, 15 for spacing) and a Return must have stored
        // the typed one.
        if (pressesToClose == 2) QCOMPARE(storedAfterFirst, cancel ? (dial ? 30.0f : 15.0f) : stored);
        QCOMPARE(dial ? session.record().layer[0].Ang : session.record().layer[0].Sps, stored);
    }

    // Columns: the layer view state of the Engraving and Special tabs, whether a second layer
    // exists (L2Ex), the always-composite flag, the tab switched from and to, and whether the
    // switch draws into the out buffer.
    void tabSwitchRendersOnlyWhenTheLayerViewChanges_data() {
        QTest::addColumn<int>("engraving");
        QTest::addColumn<int>("special");
        QTest::addColumn<bool>("layerTwo");
        QTest::addColumn<bool>("alwaysComposite");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("renders");
        // Engraving and Noise share one state, so switching between them never draws, whatever
        // that state is.
        QTest::newRow("Engraving to Noise share one state") << 1 << 0 << true << false << 0 << 1 << false;
        QTest::newRow("to Special with another state") << 1 << 0 << true << false << 0 << 2 << true;
        QTest::newRow("back from Special") << 0 << 2 << true << false << 2 << 0 << true;
        QTest::newRow("to Special with the same state") << 2 << 2 << true << false << 1 << 2 << false;
        // With no second layer, state 1 (Layer One) shows the same as Special's state 0, so the
        // switch draws nothing.
        QTest::newRow("Layer One is Composite without a second layer") << 1 << 0 << false << false << 0 << 2 << false;
        QTest::newRow("always composite: single layers are Composite") << 2 << 0 << true << true << 0 << 2 << false;
        // Under always-composite, state 3 keeps its own view, unlike Special's state 0, so the
        // switch draws.
        QTest::newRow("always composite leaves Original") << 3 << 0 << true << true << 0 << 2 << true;
    }
    void tabSwitchRendersOnlyWhenTheLayerViewChanges() {
        QFETCH(int, engraving);
        QFETCH(int, special);
        QFETCH(bool, layerTwo);
        QFETCH(bool, alwaysComposite);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, renders);
        DialogSession session(64, 48);
        bool rendered = false;
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(from);
            session.record().L2Ex = layerTwo;
            _AlwaysComposite = alwaysComposite;
            c.iLayersUI->set_m_StateEngraving(uint8_t(engraving));
            c.iLayersUI->set_m_StateSpecial(uint8_t(special));
            // The out buffer is zeroed just before the switch, so any non-zero byte afterwards can
            // only come from a render the switch caused.
            session.clearOut();
            c.iTabView->setCurrentIndex(to);
            const std::vector<uint8_t> out = session.outBytes();
            rendered = std::any_of(out.begin(), out.end(), [](uint8_t v) { return v != 0; });
            // lastTabIndex follows every switch, whether it draws or not.
            QCOMPARE(lastTabIndex, int16_t(to));
            c.iOKBtn->click();
        });
        QCOMPARE(rendered, renders);
    }

    void theWindowKeepsItsSmallestSize_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("given");
        // Each side is raised to its minimum on its own: 640 becomes 950 and 480 becomes 680, as
        // the one-sided rows below show.
        QTest::newRow("smaller both ways") << QSize(640, 480) << QSize(950, 680);
        QTest::newRow("too narrow") << QSize(900, 800) << QSize(950, 800);
        QTest::newRow("too low") << QSize(1200, 600) << QSize(1200, 680);
        QTest::newRow("large enough") << QSize(1280, 860) << QSize(1280, 860);
    }
    void theWindowKeepsItsSmallestSize() {
        QFETCH(QSize, asked);
        QFETCH(QSize, given);
        // windowWillResize is checked as a plain function first, then the live window is asked for
        // the same size and must end up with the same answer.
        QCOMPARE(dialogmainQm3::windowWillResize(asked), given);
        DialogSession session(64, 48);
        QSize shown;
        session.run([&](dialogmainQm3& c) {
            c.dialogMainWindow->resize(asked);
            // The resize reaches the window through the event loop, so the size is read after a
            // short wait.
            QTest::qWait(30);
            shown = c.dialogMainWindow->size();
            c.iOKBtn->click();
        });
        QCOMPARE(shown, given);
    }

    void bottomRowFromTheBorder_data() {
        QTest::addColumn<int>("borderX");
        QTest::addColumn<int>("borderWidth");
        QTest::addColumn<int>("cancelX");
        QTest::addColumn<int>("okX");
        QTest::addColumn<int>("minusX");
        QTest::addColumn<int>("plusX");
        QTest::addColumn<int>("labelX");
        QTest::addColumn<int>("progressX");
        QTest::addColumn<int>("progressWidth");
        // OK 96 wide, zoom-in 30 wide.
        QTest::newRow("border at 10, 601 wide") << 10 << 601 << 131 << 395 << 251 << 341 << 286 << 32 << 550;
        QTest::newRow("border at 12, 400 wide") << 12 << 400 << 33 << 297 << 153 << 243 << 188 << 34 << 350;
    }
    void bottomRowFromTheBorder() {
        QFETCH(int, borderX);
        QFETCH(int, borderWidth);
        QFETCH(int, cancelX);
        QFETCH(int, okX);
        QFETCH(int, minusX);
        QFETCH(int, plusX);
        QFETCH(int, labelX);
        QFETCH(int, progressX);
        QFETCH(int, progressWidth);
        // 96 and 30 are OK's and zoom-in's widths, as the rows' comment gives.
        const BottomRowPlacement p = bottomRowPlacement(borderX, borderWidth, 96, 30);
        QCOMPARE(p.cancelX, cancelX);
        QCOMPARE(p.okX, okX);
        QCOMPARE(p.minusX, minusX);
        QCOMPARE(p.plusX, plusX);
        QCOMPARE(p.labelX, labelX);
        QCOMPARE(p.progressX, progressX);
        QCOMPARE(p.progressWidth, progressWidth);
    }

    void theBottomRowFollowsTheBorderWhenTheWindowResizes() {
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            // Checked at the smallest size and a larger one, so the row is shown to move with the
            // border and not to be placed only once.
            for (const QSize size : {QSize(950, 680), QSize(1280, 860)}) {
                c.dialogMainWindow->resize(size);
                QWidget* w = c.dialogMainWindow;
                QTRY_COMPARE(w->size(), size);
                const QRect border(c.iRoundBorder->mapTo(w, QPoint(0, 0)), c.iRoundBorder->size());
                // The offsets match bottomRowPlacement's rows: Cancel 179 left of the border's
                // centre, OK's right edge 181 right of it, the label 24 left of it, the progress
                // bar 22 in from the border's left.
                const int cx = border.x() + border.width() / 2;
                QCOMPARE(c.iCancelBtn->mapTo(w, QPoint(0, 0)).x(), cx - 179);
                QCOMPARE(c.iOKBtn->mapTo(w, QPoint(0, 0)).x() + c.iOKBtn->width(), cx + 181);
                QCOMPARE(c.iScaleLabel->mapTo(w, QPoint(0, 0)).x(), cx - 24);
                QCOMPARE(c.iProgress->mapTo(w, QPoint(0, 0)).x(), border.x() + 22);
                // Every part of the row stays under the border.
                for (QWidget* part : {static_cast<QWidget*>(c.iCancelBtn), static_cast<QWidget*>(c.iOKBtn)}) {
                    const QRect r(part->mapTo(w, QPoint(0, 0)), part->size());
                    QVERIFY(r.left() >= border.left() && r.right() <= border.right());
                    // top() > border.bottom() puts the buttons strictly below the border, not
                    // touching it.
                    QVERIFY(r.top() > border.bottom());
                }
            }
            c.iOKBtn->click();
        });
    }

    void nothingIsCutOffOrOverlapsAtTheWindowsSizes_data() {
        QTest::addColumn<QSize>("size");
        // The minimum size, the opening size, and the minimum height with extra width.
        QTest::newRow("smallest") << QSize(950, 680);
        QTest::newRow("opening") << QSize(1240, 880);
        QTest::newRow("wide and low") << QSize(1600, 680);
    }
    void nothingIsCutOffOrOverlapsAtTheWindowsSizes() {
        QFETCH(QSize, size);
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            QWidget* w = c.dialogMainWindow;
            w->resize(size);
            QTRY_COMPARE(w->size(), size);
            // Every part is mapped into window coordinates, so parts with different parents are
            // compared in one frame.
            auto inWindow = [w](const QWidget* part) { return QRect(part->mapTo(w, QPoint(0, 0)), part->size()); };
            // The bottom row's parts sit side by side under the border, inside the window.
            const QList<QWidget*> row{c.iCancelBtn, c.iMinusBtn, c.iScaleLabel, c.iPlusBtn, c.iOKBtn};
            for (int i = 0; i < row.size(); ++i) {
                QVERIFY(w->rect().contains(inWindow(row[i])));
                for (int j = i + 1; j < row.size(); ++j)
                    QVERIFY2(!inWindow(row[i]).intersects(inWindow(row[j])), qPrintable(row[i]->objectName()));
                QVERIFY(!inWindow(row[i]).intersects(inWindow(c.iProgress)));
            }
            // Each page keeps its whole width, also while it scrolls: no control is cut off at
            // the right or hidden under the scroll bar.
            for (int page = 0; page < c.iTabView->count(); ++page) {
                c.iTabView->setCurrentIndex(page);
                auto* area = qobject_cast<QScrollArea*>(c.iTabView->widget(page));
                QVERIFY(area);
                QTRY_VERIFY(area->viewport()->isVisible());
                // The scroll area settles its bar and its page's width in a few passes.
                QTest::qWait(50);
                const int room = area->viewport()->width();
                for (const QWidget* part : area->widget()->findChildren<QWidget*>()) {
                    // Hidden parts take no room on the page, and top-level parts such as pop-ups
                    // aren't laid out inside it, so both are skipped.
                    if (!part->isVisibleTo(area) || part->isWindow()) continue;
                    // The part's right edge in viewport coordinates must not pass the viewport's
                    // width, which already leaves out a vertical scroll bar.
                    const int right = part->mapTo(area->viewport(), QPoint(part->width(), 0)).x();
                    QVERIFY2(right <= room, qPrintable(QStringLiteral("page %1: %2 ends at %3 of %4")
                                                           .arg(page)
                                                           .arg(QString::fromLatin1(part->metaObject()->className()))
                                                           .arg(right)
                                                           .arg(room)));
                }
            }
            c.iOKBtn->click();
        });
    }

    void zoomKeysChangeTheLabelAndThePreview() {
        // Four zoom levels in a 360 x 400 preview: 25, 33, 50 and 100 %.
        DialogSession session(1400, 600);
        QStringList labels;
        QList<bool> changed;
        session.run([&](dialogmainQm3& c) {
            DialogSession::fixPreviewSize(c, QSize(360, 400));
            // scaleFactor holds the fit's divisor while the view itself is still at 100 %, so the
            // first key, Ctrl+0, changes the picture.
            QCOMPARE(scaleFactor, 4.0f);
            struct Key {
                int key;
                Qt::KeyboardModifiers modifiers;
            };
            // Traced: Ctrl+0 goes to the fit (25 %), Ctrl+= to 33 %, keypad Ctrl++ to 50 %, Ctrl+-
            // back to 33 %, = alone leaves 33 %, Ctrl+1 to 100 %, and Ctrl+= at 100 % changes
            // nothing.
            const Key keys[] = {{Qt::Key_0, Qt::ControlModifier},     {Qt::Key_Equal, Qt::ControlModifier},
                                {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier},
                                {Qt::Key_Minus, Qt::ControlModifier}, {Qt::Key_Equal, Qt::NoModifier},
                                {Qt::Key_1, Qt::ControlModifier},     {Qt::Key_Equal, Qt::ControlModifier}};
            for (const Key& k : keys) {
                const QImage before = c.iPreview->bitmap();
                // Keys go to the current page, as a user's would from inside the tab.
                QTest::keyClick(c.iTabView->currentWidget(), Qt::Key(k.key), k.modifiers);
                labels << c.iScaleLabel->text();
                changed << imageBytesDiffer(before, c.iPreview->bitmap());
            }
            c.iOKBtn->click();
        });
        // The = key alone does nothing; at 100 % zoom-in is off.
        QCOMPARE(labels, (QStringList{"25%", "33%", "50%", "33%", "33%", "100%", "100%"}));
        QCOMPARE(changed, (QList<bool>{true, true, true, true, false, true, false}));
    }

    // After a resize the zoom keeps its divisor (the fit stays the fit), and the label, the
    // buttons and the divisor agree: zoom out always changes the view or is off.
    void theZoomSurvivesAResize() {
        DialogSession session(1400, 600);
        struct Seen {
            QString label;
            float divisor;
            bool plusOn, minusOn;
        };
        QList<QString> stepLabels;
        QList<bool> stepsChanged;
        session.run([&](dialogmainQm3& c) {
            // resizePreview pins the preview's size, grows the window to its minimum size hint so
            // that size fits, waits for the layout, then calls windowDidEndLiveResize as the end
            // of a drag would.
            DialogSession::fixPreviewSize(c, QSize(360, 400));  // at 100 %, the fit is 25 %
            auto resizePreview = [&](QSize size) {
                c.iPreview->setFixedSize(size);
                c.dialogMainWindow->resize(c.dialogMainWindow->size().expandedTo(c.dialogMainWindow->minimumSizeHint()));
                QTRY_COMPARE(c.iPreview->size(), size);
                c.windowDidEndLiveResize();
            };
            auto seen = [&] {
                return Seen{c.iScaleLabel->text(), ScaleF, c.iPlusBtn->isEnabled(), c.iMinusBtn->isEnabled()};
            };
            auto check = [&](const Seen& s, const char* label, float divisor, bool plusOn, bool minusOn) {
                QCOMPARE(s.label, QString::fromLatin1(label));
                QCOMPARE(s.divisor, divisor);
                QCOMPARE(s.plusOn, plusOn);
                QCOMPARE(s.minusOn, minusOn);
            };
            resizePreview(QSize(180, 200));  // the fit is now 12 %
            // At 100 % a resize keeps 100 %: zoom in is off and zoom out on.
            check(seen(), "100%", 1.0f, false, true);
            resizePreview(QSize(360, 400));
            check(seen(), "100%", 1.0f, false, true);
            // Every zoom-out step down to the fit changes the view; then zoom out is off.
            while (c.iMinusBtn->isEnabled()) {
                const QImage before = c.iPreview->bitmap();
                QTest::keyClick(c.iTabView->currentWidget(), Qt::Key_Minus, Qt::ControlModifier);
                stepLabels << c.iScaleLabel->text();
                stepsChanged << imageBytesDiffer(before, c.iPreview->bitmap());
                if (stepLabels.size() > 8) break;
            }
            // The last step reached the fit, divisor 4, so zoom out is off and zoom in on.
            check(seen(), "25%", 4.0f, true, false);
            resizePreview(QSize(180, 200));  // the fit stays the fit
            // At 180 wide the fit divides by 8, since 1400 / 8 = 175 fits and 1400 / 7 = 200 does
            // not; 100 / 8 = 12.5 shows as 12 %.
            check(seen(), "12%", 8.0f, true, false);
            resizePreview(QSize(720, 800));
            // At 720 wide 1400 / 2 = 700 fits, so the fit becomes 50 % and zoom out stays off.
            check(seen(), "50%", 2.0f, true, false);
            // One zoom-in step from the fit at 50 % reaches 100 %, which turns zoom in off.
            QTest::keyClick(c.iTabView->currentWidget(), Qt::Key_Equal, Qt::ControlModifier);
            check(seen(), "100%", 1.0f, false, true);
            c.iOKBtn->click();
        });
        QCOMPARE(stepLabels, (QStringList{"50%", "33%", "25%"}));
        QCOMPARE(stepsChanged, (QList<bool>{true, true, true}));
    }

    // A picture that fits at 100 % (fit and 100 % alike) stays at 100 % when the view becomes
    // smaller than it, and can then zoom out.
    void aFittingPictureStaysAtOneHundredPercent() {
        DialogSession session(400, 300);
        session.run([&](dialogmainQm3& c) {
            DialogSession::fixPreviewSize(c, QSize(420, 320));
            // 400 × 300 fits 420 × 320 undivided, so the fit and 100 % are the same view.
            QCOMPARE(scaleFactor, 1.0f);
            c.iPreview->setFixedSize(QSize(210, 160));
            QTRY_COMPARE(c.iPreview->size(), QSize(210, 160));
            // After shrinking to 210 × 160 the picture no longer fits, yet the view stays at 100
            // %, fills the smaller preview, and zoom out turns on.
            c.windowDidEndLiveResize();
            QCOMPARE(c.iScaleLabel->text(), QStringLiteral("100%"));
            QCOMPARE(ScaleF, 1.0f);
            QVERIFY(c.iMinusBtn->isEnabled());
            QVERIFY(!c.iPlusBtn->isEnabled());
            QCOMPARE(c.iPreview->bitmap().size(), QSize(210, 160));
            c.iOKBtn->click();
        });
    }

    void f1OpensThePagesHelpTopic_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("topic");
        QTest::addColumn<QString>("file");
        QTest::newRow("Engraving") << 0 << 777 << "quillmark_engrave.html";
        QTest::newRow("Noise") << 1 << 778 << "quillmark_randomize.html";
        QTest::newRow("Special") << 2 << 779 << "quillmark_effects.html";
        // A negative page falls back to Engraving's topic; rows with no such tab stop after the
        // mapping check, before any dialog opens.
        QTest::newRow("no page") << -1 << 777 << "quillmark_engrave.html";
        QTest::newRow("any other page") << 3 << 0 << "quillmarkIIImanual.html";
    }
    void f1OpensThePagesHelpTopic() {
        QFETCH(int, page);
        QFETCH(int, topic);
        QFETCH(QString, file);
        QCOMPARE(MyMainWindowQm3::helpTopicForPage(page), topic);
        if (page < 0 || page > 2) return;
        // The catcher is made before the session, so it is in place for the whole run and removed
        // only after it.
        UrlCatcher catcher;
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(page);
            QTest::keyClick(c.iTabView->currentWidget(), Qt::Key_F1);
            c.iOKBtn->click();
        });
        QCOMPARE(catcher.opened.size(), 1);
        const QUrl url = catcher.opened.front();
        QVERIFY(url.isLocalFile());
        // The URL is PluginPath, then Help/, then the page's file, and that file must exist on
        // disk.
        QCOMPARE(url.toLocalFile(), QString::fromUtf8(PluginPath) + QStringLiteral("Help/") + file);
        QVERIFY(QFileInfo::exists(url.toLocalFile()));
    }
};

QTEST_MAIN(DialogController)
#include "qt_dialog_controller.moc"
