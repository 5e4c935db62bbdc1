// The dialog's control family: typed numbers, the timing of deferred actions, and each control's
// behaviour under real mouse and key events.
#include <QToolTip>
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "dialog/controls/clickable_text.h"
#include "dialog/controls/control_family.h"
#include "dialog/controls/control_style.h"
#include "dialog/controls/deferred_action.h"
#include "dialog/controls/my_blick.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/controls/my_color_button.h"
#include "dialog/controls/my_img_button.h"
#include "dialog/controls/my_list.h"
#include "dialog/controls/my_rotor.h"
#include "dialog/controls/my_slider.h"
#include "dialog/controls/my_stepper.h"
#include "dialog/controls/my_text_field_integer.h"
#include "dialog/controls/range_editor.h"
#include "dialog/dialog_bridge.h"
#include "dialog/dialog_wrappers.h"
#include "engine/platform/system_version.h"
#include "tests/dialog/dialog_session.h"
#include "tests/presets/locale_guard.h"

// Exercises the dialog's controls through Qt Test. It covers parsing and formatting of typed
// numbers, sliders with their field and stepper, the range editor, the seed field, check boxes,
// clickable text, colour and image buttons, the light pad, the dial, the preset list, and a full
// dialog run where OK must deliver actions still waiting. Each QObject class holds slots that
// QTest::qExec runs in order, with each _data slot feeding rows to its namesake through QFETCH.
// The helpers in the anonymous namespace show a control in an active window, type into fields,
// count beeps and drop deferred actions; the two metatype declarations let std::optional values
// serve as test columns.
Q_DECLARE_METATYPE(std::optional<float>)
Q_DECLARE_METATYPE(std::optional<int32_t>)

namespace {

// Counts beeps while it lives.
struct BeepCounter {
    // Raised by the hook installed in the constructor; tests compare it with the number of beeps a
    // correction is expected to cause.
    int count = 0;
    // Holds whatever setBeepHook returned when this counter was installed; the destructor puts it
    // back, so counters nest and each test leaves the global hook as it found it.
    std::function<void()> previous;
    BeepCounter() { previous = setBeepHook([this] { ++count; }); }
    ~BeepCounter() { setBeepHook(std::move(previous)); }
};

// A window that shows one control at a given size, active, so keys and focus work.
template <class Control>
struct Shown {
    // Owns the control through Qt's parent-child ownership: the control is destroyed with the
    // window, so `control` must not be used after the Shown is gone.
    QWidget window;
    Control* control;
    // The window is 20 pixels larger each way than the control placed at its origin, so points
    // just past the control's edge still fall inside the window. The wait for activation matters
    // because focus and key events need an active window.
    explicit Shown(QSize size) : control(new Control(&window)) {
        control->setGeometry(QRect(QPoint(0, 0), size));
        window.resize(size + QSize(20, 20));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// Types text into a field, replacing what it shows, and ends with `key`.
void typeInto(QLineEdit* field, const QString& text, Qt::Key key = Qt::Key_Return) {
    // Calling selectAll before keyClicks makes the typed text replace the field's content instead
    // of being inserted into it. An empty `text` therefore leaves the field empty when `key`
    // arrives.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClicks(field, text);
    // Return applies the entry; tests pass Escape to abandon it.
    QTest::keyClick(field, key);
}

// Every pending deferred action is dropped between tests.
struct NoPendingActions {
    // Sliders holds this as a member, so pending actions are also cancelled when that test object
    // is destroyed at the end of its run in main.
    ~NoPendingActions() { DeferredAction::cancelAllPending(); }
};

}  // namespace

class ControlFamily : public QObject {
    Q_OBJECT
private slots:
    // These rows fix ParseTypedNumber's rules. An accepted text is a finite float in C syntax,
    // with optional surrounding spaces and one sign. Comma decimals, trailing characters,
    // non-finite words, hexadecimal, non-ASCII digits and values beyond float range give an empty
    // optional.
    void typedNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<float>>("expected");
        QTest::newRow("plain") << "12.5" << std::optional<float>(12.5f);
        QTest::newRow("spaces and sign") << "  +3 " << std::optional<float>(3.0f);
        QTest::newRow("negative") << "-0.25" << std::optional<float>(-0.25f);
        QTest::newRow("exponent") << "1e3" << std::optional<float>(1000.0f);
        QTest::newRow("comma is not a decimal point") << "1,5" << std::optional<float>();
        QTest::newRow("trailing junk") << "12abc" << std::optional<float>();
        QTest::newRow("empty") << "" << std::optional<float>();
        QTest::newRow("nan") << "nan" << std::optional<float>();
        QTest::newRow("inf") << "inf" << std::optional<float>();
        QTest::newRow("-infinity") << "-infinity" << std::optional<float>();
        // 1e39 is larger than the largest float, which is about 3.4e38, so it is refused instead
        // of becoming infinity; the next row's 3.4e38 still fits.
        QTest::newRow("beyond float") << "1e39" << std::optional<float>();
        QTest::newRow("largest float") << "3.4e38" << std::optional<float>(3.4e38f);
        QTest::newRow("hex is not a number here") << "0x10" << std::optional<float>();
        QTest::newRow("double sign") << "+-1" << std::optional<float>();
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << std::optional<float>();
    }
    void typedNumbers() {
        QFETCH(QString, text);
        QFETCH(std::optional<float>, expected);
        QCOMPARE(ParseTypedNumber(text), expected);
    }

    // Integers follow the same rules as floats, but they truncate toward zero and saturate at the
    // int32 limits instead of being refused. Only texts that are not finite numbers give an empty
    // optional. For example, "-12.9" gives -12 and "1e300" gives 2147483647.
    void typedIntegers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int32_t>>("expected");
        QTest::newRow("whole") << "1500" << std::optional<int32_t>(1500);
        QTest::newRow("negative") << "-1500" << std::optional<int32_t>(-1500);
        QTest::newRow("decimal truncates") << "-12.9" << std::optional<int32_t>(-12);
        QTest::newRow("beyond int saturates") << "99999999999" << std::optional<int32_t>(std::numeric_limits<int32_t>::max());
        QTest::newRow("below int saturates") << "-99999999999999999999999" << std::optional<int32_t>(std::numeric_limits<int32_t>::min());
        QTest::newRow("huge exponent saturates") << "1e300" << std::optional<int32_t>(std::numeric_limits<int32_t>::max());
        QTest::newRow("nan") << "nan" << std::optional<int32_t>();
        QTest::newRow("inf") << "-inf" << std::optional<int32_t>();
        QTest::newRow("words") << "seed" << std::optional<int32_t>();
    }
    void typedIntegers() {
        QFETCH(QString, text);
        QFETCH(std::optional<int32_t>, expected);
        QCOMPARE(ParseTypedInteger(text), expected);
    }

    void numbersIgnoreTheProcessLocale() {
        // Qt sets the process locale from the environment; a comma decimal mark must change nothing.
        qmtest::CommaDecimalLocale comma;
        // When no comma-decimal locale can be set, the test is skipped rather than passing without
        // checking anything.
        if (!comma.active()) QSKIP("no locale with a decimal comma could be made");
        QCOMPARE(ParseTypedNumber(u"12.5"), std::optional<float>(12.5f));
        QCOMPARE(ParseTypedNumber(u"12,5"), std::optional<float>());
        QCOMPARE(ParseTypedInteger(u"-7.9"), std::optional<int32_t>(-7));
        // Under that locale FormatValue must still write a point, not a comma.
        QCOMPARE(FormatValue(12.5f, false), QString("12.50"));
    }

    // FormatValue shows floats with two decimals and integers truncated toward zero. It never
    // shows a minus sign on a value that rounds to zero: -0.004 rounds to 0.00 and is shown
    // unsigned, while -0.006 rounds to -0.01 and keeps its sign.
    void shownNumbers_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("float") << 150.0f << false << "150.00";
        QTest::newRow("integer truncates") << 3.7f << true << "3";
        QTest::newRow("negative integer truncates toward zero") << -3.7f << true << "-3";
        QTest::newRow("negative zero") << -0.0f << false << "0.00";
        QTest::newRow("tiny negative") << -0.004f << false << "0.00";
        QTest::newRow("small negative stays") << -0.006f << false << "-0.01";
    }
    void shownNumbers() {
        QFETCH(float, value);
        QFETCH(bool, integer);
        QFETCH(QString, shown);
        QCOMPARE(FormatValue(value, integer), shown);
    }
};


// Tests MySliderQm3, whose slider part, text field and stepper act together. It checks the range
// and tick rules, program values against typed values, the deferred action after drags and stepper
// clicks, and the enabled state.
class Sliders : public QObject {
    Q_OBJECT
    NoPendingActions tidy_;

    // The slider part's pixel for a value.
    static QPoint partPoint(MySliderQm3* s, double value) {
        // Maps a value to the part's x coordinate with SliderMath::positionOf, at half the part's
        // height, rounded to whole pixels. Tests click there to reach a value, so reading the
        // value back can be off by about one pixel's worth, which the drag test allows for.
        MySliderSmallQm3* part = s->iSlider();
        const double x = SliderMath::positionOf(value, part->trackLeft(), part->trackRight(), part->minimum(), part->maximum());
        return QPoint(int(std::lround(x)), part->height() / 2);
    }

private slots:
    // Cancelling after each test keeps a deferred action started in one test from firing into the
    // next test's QSignalSpy.
    void cleanup() { DeferredAction::cancelAllPending(); }

    // Ranges from 2 to just under 20 units wide get one tick per whole unit and accept only tick
    // values; wider or narrower ranges get ten free marks. In 0..19.9 the 20 marks are 19.9 / 19 ≈
    // 1.047 apart, so asking 7.2 snaps to the eighth mark at 7 × 19.9 / 19 ≈ 7.33, not to 7.
    void ticksFollowTheVisibleRange_data() {
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<bool>("snaps");
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("shown");
        QTest::newRow("1..4 stops at whole values") << 1.0f << 4.0f << 4 << true << 2.4 << 2.0;
        QTest::newRow("0..2 is the smallest snapping range") << 0.0f << 2.0f << 3 << true << 1.6 << 2.0;
        QTest::newRow("0..19 is the largest") << 0.0f << 19.0f << 20 << true << 7.2 << 7.0;
        QTest::newRow("0..19.9 spreads its 20 marks evenly") << 0.0f << 19.9f << 20 << true << 7.2 << 7.0 * 19.9 / 19.0;
        QTest::newRow("0..20 is free") << 0.0f << 20.0f << 10 << false << 7.2 << 7.2;
        QTest::newRow("0..1.5 is free") << 0.0f << 1.5f << 10 << false << 0.7 << 0.7;
        QTest::newRow("0..100 keeps ten free marks") << 0.0f << 100.0f << 10 << false << 33.3 << 33.3;
    }
    void ticksFollowTheVisibleRange() {
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(int, ticks);
        QFETCH(bool, snaps);
        QFETCH(double, asked);
        QFETCH(double, shown);
        MySliderQm3 slider;
        slider.SetRange(min, max);
        QCOMPARE(slider.iSlider()->numberOfTickMarks(), ticks);
        QCOMPARE(slider.iSlider()->allowsTickMarkValuesOnly(), snaps);
        slider.iSlider()->setValue(asked);
        // The message prints the value read back if the tolerance check fails.
        QVERIFY2(std::fabs(slider.iSlider()->value() - shown) < 1e-5, qPrintable(QString::number(slider.iSlider()->value())));
    }

    // Narrowing to 0..5 turns snapping on, and the test requires the widening SetRange to turn it
    // off again, so 33.3 stays 33.3 instead of snapping.
    void aNarrowedRangeWidenedAgainSnapsNoMore() {
        MySliderQm3 slider;
        slider.SetRange(0, 5);
        slider.SetRange(0, 100);
        slider.iSlider()->setValue(33.3);
        QCOMPARE(slider.iSlider()->value(), 33.3);
    }

    // A SetValue from the program widens the visible range toward the value, but never beyond the
    // allowed range. With no allowed range set, the value is clamped to the visible range instead.
    // For example, 250 with allowed -200..200 widens the maximum to 200 and stores 200.
    void programValuesWidenTheVisibleRangeWithinTheAllowedOne_data() {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<float>("set");
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<float>("value");
        QTest::newRow("150 widens to 0..150") << true << 150.0f << 0.0f << 150.0f << 150.0f;
        QTest::newRow("250 stops at the allowed 200") << true << 250.0f << 0.0f << 200.0f << 200.0f;
        QTest::newRow("-50 widens the low end") << true << -50.0f << -50.0f << 100.0f << -50.0f;
        QTest::newRow("inside changes no range") << true << 40.0f << 0.0f << 100.0f << 40.0f;
        QTest::newRow("no allowed range: clamped") << false << 150.0f << 0.0f << 100.0f << 100.0f;
    }
    void programValuesWidenTheVisibleRangeWithinTheAllowedOne() {
        QFETCH(bool, allowed);
        QFETCH(float, set);
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(float, value);
        MySliderQm3 slider;
        slider.SetRange(0, 100);
        if (allowed) slider.SetAllowedRange(-200, 200);
        // The spy is made before SetValue so that any action raised by it would be counted.
        QSignalSpy acted(&slider, &MySliderQm3::actionSent);
        slider.SetValue(set);
        QCOMPARE(slider.Min(), min);
        QCOMPARE(slider.Max(), max);
        QCOMPARE(slider.Value(), value);
        // The field must show the stored value in float format, and the slider part must sit on
        // it.
        QCOMPARE(slider.iText()->text(), FormatValue(value, false));
        QCOMPARE(slider.iSlider()->value(), double(value));
        QCOMPARE(acted.count(), 0);  // the program's values are no edits
    }

    // Typed entries are clamped to the allowed range and never widen the visible range, and the
    // slider part stays clamped to that range. So 150 is stored and shown as 150.00 while the part
    // stops at 100. Entries that do not parse, or that equal the stored 40, send no action and put
    // the stored value back in the field.
    void typedValues_data() {
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("actions");
        QTest::addColumn<double>("sliderAt");
        // After Return the field shows what it keeps, in its own format.
        QTest::newRow("beyond the visible range, within the allowed") << false << "150" << 150.0f << "150.00" << 1 << 100.0;
        QTest::newRow("beyond the allowed range: clamped") << false << "500" << 200.0f << "200.00" << 1 << 100.0;
        QTest::newRow("clamped, integer format") << true << "500" << 200.0f << "200" << 1 << 100.0;
        QTest::newRow("below the allowed range") << false << "-9" << 0.0f << "0.00" << 1 << 0.0;
        QTest::newRow("the value already stored") << false << "40" << 40.0f << "40.00" << 0 << 40.0;
        QTest::newRow("not a number") << false << "abc" << 40.0f << "40.00" << 0 << 40.0;
        QTest::newRow("nan") << false << "nan" << 40.0f << "40.00" << 0 << 40.0;
        QTest::newRow("inf") << false << "-inf" << 40.0f << "40.00" << 0 << 40.0;
        QTest::newRow("beyond float") << false << "1e39" << 40.0f << "40.00" << 0 << 40.0;
        QTest::newRow("empty") << false << "" << 40.0f << "40.00" << 0 << 40.0;
        QTest::newRow("decimal comma") << false << "12,5" << 40.0f << "40.00" << 0 << 40.0;
    }
    void typedValues() {
        QFETCH(bool, integer);
        QFETCH(QString, typed);
        QFETCH(float, stored);
        QFETCH(QString, shown);
        QFETCH(int, actions);
        QFETCH(double, sliderAt);
        // The trailing underscore keeps this name apart from the column variable `shown` that
        // QFETCH declared.
        Shown<MySliderQm3> shown_(QSize(200, 54));
        MySliderQm3* s = shown_.control;
        s->SetRange(0, 100);
        s->SetAllowedRange(0, 200);
        // Integer mode changes the field's format here, so the clamped 500 shows as 200 instead of
        // 200.00.
        s->setIsInteger(integer);
        // Set before the spy, so this 40 is the baseline the typed rows compare against.
        s->SetValue(40);
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        typeInto(s->iText(), typed);
        QCOMPARE(s->Value(), stored);
        QCOMPARE(s->iText()->text(), shown);
        QCOMPARE(acted.count(), actions);
        QCOMPARE(s->iSlider()->value(), sliderAt);
        QCOMPARE(s->Max(), 100.0f);  // typing never widens the visible range
    }

    // Escape puts back the shown 25.00 without storing the typed 77. Moving focus away then
    // applies a typed 60 and sends one action.
    void escapeRestoresTheShownValueAndTabTidiesTheText() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetValue(25);
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        typeInto(s->iText(), "77", Qt::Key_Escape);
        QCOMPARE(s->iText()->text(), QString("25.00"));
        QCOMPARE(s->Value(), 25.0f);
        // Ending the edit elsewhere applies and shows the stored value in the slider's format.
        s->iText()->setFocus();
        s->iText()->selectAll();
        QTest::keyClicks(s->iText(), "60");
        // Giving focus to the slider part takes it from the field; that focus-out is what applies
        // the typed text here.
        s->iSlider()->setFocus(Qt::TabFocusReason);
        QCOMPARE(s->Value(), 60.0f);
        QCOMPARE(s->iText()->text(), QString("60.00"));
        QCOMPARE(acted.count(), 1);
    }

    // During a drag the field follows the part live, but the stored Value stays 0 until the
    // deferred action is delivered. The release starts the click window. The action arrives no
    // sooner than ControlTiming::kClickWindowMs after the release, less 20 ms of timer slack, and
    // only once, which the extra 500 ms wait confirms.
    void aDragShowsLiveAndActsOnceAfterTheClickWindow() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        QWidget* part = s->iSlider();
        // The drag starts at value 10 so the moves through 30 to 60 make a visible change.
        QTest::mousePress(part, Qt::LeftButton, {}, partPoint(s, 10));
        QTest::mouseMove(part, partPoint(s, 30));
        QTest::mouseMove(part, partPoint(s, 60));
        QCOMPARE(s->iText()->text(), FormatValue(float(s->iSlider()->value()), false));
        QVERIFY(std::fabs(s->iSlider()->value() - 60) < 1);
        QCOMPARE(s->Value(), 0.0f);  // stored only when the action goes out
        QElapsedTimer sinceRelease;
        QTest::mouseRelease(part, Qt::LeftButton, {}, partPoint(s, 60));
        // Timing starts right after the release, the point the click window is expected to run
        // from.
        sinceRelease.start();
        QVERIFY(s->iSlider()->clickWindow().isPending());
        QVERIFY(acted.wait(2000));
        const qint64 ms = sinceRelease.elapsed();
        // The lower bound allows 20 ms of timer slack. The upper bound only requires the window to
        // close on its own, well within the spy's 2000 ms wait.
        QVERIFY2(ms >= ControlTiming::kClickWindowMs - 20 && ms < 1500, qPrintable(QString::number(ms)));
        QCOMPARE(acted.count(), 1);
        QCOMPARE(s->Value(), float(s->iSlider()->value()));
        QTest::qWait(500);
        QCOMPARE(acted.count(), 1);
    }

    // A double click restores the value from GetDefaultValue and sends its action at once, leaving
    // no click window pending. The single click inside the double click must therefore not send a
    // second action later.
    void aDoubleClickRestoresTheDefaultAtOnceAndNothingFollows() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetRange(-100, 100);
        s->SetValue(50);
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        QTest::mouseDClick(s->iSlider(), Qt::LeftButton, {}, partPoint(s, 80));
        QCOMPARE(acted.count(), 1);
        QCOMPARE(s->Value(), GetDefaultValue(s));  // no dialog: 0
        QCOMPARE(s->iText()->text(), QString("0.00"));
        QVERIFY(!s->iSlider()->clickWindow().isPending());
        // Waiting past the click window shows that the first click's deferred action was dropped,
        // not just delayed.
        QTest::qWait(ControlTiming::kClickWindowMs + 200);
        QCOMPARE(acted.count(), 1);
    }

    // Keys bypass the deferred path, and each key sends its action at once. Right adds one unit,
    // taking 10 to 11, and Home jumps to 0, the low end of this slider's range.
    void arrowKeysActAtOnce() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetValue(10);
        s->iSlider()->setFocus();
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        QTest::keyClick(s->iSlider(), Qt::Key_Right);
        QCOMPARE(acted.count(), 1);
        QCOMPARE(s->Value(), 11.0f);
        QTest::keyClick(s->iSlider(), Qt::Key_Home);
        QCOMPARE(s->Value(), 0.0f);
        QCOMPARE(acted.count(), 2);
    }

    // Each click shows its new value at once, but the action comes only after
    // ControlTiming::kStepperDelayMs has passed since the last click. Three clicks 120 ms apart
    // starting from 10 therefore give 13 with no action yet, and then a single action.
    void threeQuickStepperClicksActOnceAfterTheLast() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetValue(10);
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        MyStepperQm3* stepper = s->iStepper();
        // Three pixels below the top edge, at the horizontal middle, falls in the stepper's up
        // half.
        const QPoint up(stepper->width() / 2, 3);
        QElapsedTimer sinceLast;
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(stepper, Qt::LeftButton, {}, up);
            // Restarted on every click so the measured delay runs from the last one.
            sinceLast.start();
            QCOMPARE(s->iText()->text(), FormatValue(11.0f + i, false));  // shown at once
            QTest::qWait(120);
        }
        QCOMPARE(s->Value(), 13.0f);
        QCOMPARE(acted.count(), 0);
        QVERIFY(s->isRecentlyClicked());
        QVERIFY(acted.wait(2000));
        const qint64 ms = sinceLast.elapsed();
        QVERIFY2(ms >= ControlTiming::kStepperDelayMs - 20 && ms < 1500, qPrintable(QString::number(ms)));
        QTest::qWait(300);
        QCOMPARE(acted.count(), 1);
    }

    // Holding the up half makes the stepper repeat. After the first-repeat delay plus four repeat
    // intervals the value must have climbed at least 3 from 0, shown in the field as it goes. The
    // one action comes only after the release.
    void aHeldStepperRepeatsAndActsAfterTheRelease() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        MyStepperQm3* stepper = s->iStepper();
        const QPoint up(stepper->width() / 2, 3);
        QTest::mousePress(stepper, Qt::LeftButton, {}, up);
        QTest::qWait(ControlStyle::kStepperFirstRepeatMs + 4 * ControlStyle::kStepperRepeatMs);
        const float held = s->Value();
        QVERIFY2(held >= 3, qPrintable(QString::number(held)));
        QCOMPARE(s->iText()->text(), FormatValue(held, false));
        QTest::mouseRelease(stepper, Qt::LeftButton, {}, up);
        QCOMPARE(acted.count(), 0);
        QVERIFY(acted.wait(2000));
        QCOMPARE(acted.count(), 1);
    }

    // deliverAllPending sends a waiting action at once and stores the value. cancelAllPending
    // drops the stepper's waiting action, so none arrives even after the stepper delay has passed.
    void okDeliversAPendingDragAndCancelDropsIt() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        QTest::mouseClick(s->iSlider(), Qt::LeftButton, {}, partPoint(s, 70));
        DeferredAction::deliverAllPending();
        QCOMPARE(acted.count(), 1);
        QVERIFY(std::fabs(s->Value() - 70) < 1);

        QTest::mouseClick(s->iStepper(), Qt::LeftButton, {}, QPoint(6, 3));
        DeferredAction::cancelAllPending();
        QTest::qWait(ControlTiming::kStepperDelayMs + 200);
        QCOMPARE(acted.count(), 1);
    }

    // SetEnable(false) greys the linked caption in ControlStyle's disabled text colour. The slider
    // part and stepper then ignore clicks without starting any deferred action. Enabling puts back
    // the normal text colour.
    void aDisabledSliderGreysItsCaptionAndIgnoresTheMouse() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        QLabel caption("Width", &shown.window);
        s->linkCaption(&caption);
        s->SetEnable(false);
        QCOMPARE(caption.palette().color(QPalette::WindowText), ControlStyle::color(ControlStyle::kTextDisabled));
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        QTest::mouseClick(s->iSlider(), Qt::LeftButton, {}, partPoint(s, 70));
        QTest::mouseClick(s->iStepper(), Qt::LeftButton, {}, QPoint(6, 3));
        QCOMPARE(s->Value(), 0.0f);
        QVERIFY(DeferredAction::pendingCount() == 0);
        s->SetEnable(true);
        QCOMPARE(caption.palette().color(QPalette::WindowText), ControlStyle::color(ControlStyle::kText));
    }
};

// Tests the modal range editor opened from a slider: how each field corrects entries, what OK and
// Cancel carry back to the slider, and when no editor opens.
class RangeEditor : public QObject {
    Q_OBJECT

    // Runs `during` once the editor's modal loop runs; a guard ends a loop left open.
    static void whileOpen(const std::function<void(RangeEditControllerQm3&)>& during) {
        // A zero-time single shot runs on the next turn of the event loop, which happens inside
        // the editor's modal loop, so `during` sees the open editor. If no editor exists by then,
        // it does nothing.
        QTimer::singleShot(0, [during] {
            if (rangeEditController) during(*rangeEditController);
        });
        // The 10-second guard closes an editor still open with done(0), so a failing callback
        // cannot leave the modal loop blocking the run.
        QTimer::singleShot(10000, [] {
            if (rangeEditController && rangeEditController->isVisible()) rangeEditController->done(0);
        });
    }

private slots:
    // Deleting the editor after each test keeps one test's editor from being seen by the next.
    void cleanup() { delete rangeEditController.data(); }

    // Each end must stay at least one unit from the other end and inside the allowed range, and
    // the value must stay inside the current range. A corrected entry is rewritten in its field
    // and beeps once. For example, a minimum of 150 against the maximum 100 becomes 99, shown as
    // 99.00. A text that does not parse leaves the value as it was and does not beep.
    void entriesAreCorrectedWithABeep_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("beeps");
        // Editor opened on value 50, range 0..100, allowed -200..200.
        QTest::newRow("minimum at the maximum") << "min" << "100" << 50.0f << 99.0f << 100.0f << "99.00" << 1;
        QTest::newRow("minimum above the maximum") << "min" << "150" << 50.0f << 99.0f << 100.0f << "99.00" << 1;
        QTest::newRow("minimum below the allowed") << "min" << "-300" << 50.0f << -200.0f << 100.0f << "-200.00" << 1;
        QTest::newRow("minimum that stands") << "min" << "-20" << 50.0f << -20.0f << 100.0f << "-20.00" << 0;
        QTest::newRow("maximum at the minimum") << "max" << "0" << 50.0f << 0.0f << 1.0f << "1.00" << 1;
        QTest::newRow("maximum above the allowed") << "max" << "250" << 50.0f << 0.0f << 200.0f << "200.00" << 1;
        QTest::newRow("maximum that stands") << "max" << "180" << 50.0f << 0.0f << 180.0f << "180.00" << 0;
        QTest::newRow("value above the range") << "value" << "130" << 100.0f << 0.0f << 100.0f << "100.00" << 1;
        QTest::newRow("value below the range") << "value" << "-3" << 0.0f << 0.0f << 100.0f << "0.00" << 1;
        QTest::newRow("value inside") << "value" << "12.5" << 12.5f << 0.0f << 100.0f << "12.50" << 0;
        QTest::newRow("refused text keeps the value") << "value" << "nan" << 50.0f << 0.0f << 100.0f << "50.00" << 0;
    }
    void entriesAreCorrectedWithABeep() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(float, value);
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(QString, shown);
        QFETCH(int, beeps);
        RangeEditControllerQm3 editor;
        editor.CurValue = 50, editor.CurMin = 0, editor.CurMax = 100, editor.AllowedMin = -200, editor.AllowedMax = 200;
        editor.SetControllers();
        // Picks the field under test by the row's name; any name other than min or max picks the
        // value field.
        MyTextFieldRangeQm3* edit = field == "min" ? editor.iCurMinE : field == "max" ? editor.iCurMaxE : editor.iValueE;
        // The counter is installed just before the entry, so beeps while the editor was being
        // built are not counted.
        BeepCounter beep;
        edit->setText(typed);
        // Apply corrects and stores the entry directly, with no key events and no window shown.
        edit->Apply();
        QCOMPARE(editor.CurValue, value);
        QCOMPARE(editor.CurMin, min);
        QCOMPARE(editor.CurMax, max);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(beep.count, beeps);
    }

    // A right click on the slider part opens the editor, and the click returns only after the
    // modal loop ends, so whileOpen must be armed before it. The editor shows the type and the
    // allowed range in float format. OK carries the widened maximum 150 and the value 140 back as
    // one action.
    void okBringsTheEditedRangeToTheSlider() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetRange(0, 100);
        s->SetAllowedRange(0, 200);
        s->SetValue(40);
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        whileOpen([](RangeEditControllerQm3& editor) {
            QCOMPARE(editor.iValTypeL->text(), QString("Float"));
            QCOMPARE(editor.iAllowedRangeL->text(), QString("0.00..200.00"));
            editor.iCurMaxE->setText("150");
            editor.iCurMaxE->Apply();
            editor.iValueE->setText("140");
            QTest::mouseClick(editor.iOKBtn, Qt::LeftButton);
        });
        QTest::mouseClick(s->iSlider(), Qt::RightButton, {}, QPoint(20, 10));
        QCOMPARE(s->Max(), 150.0f);
        QCOMPARE(s->Value(), 140.0f);
        QCOMPARE(acted.count(), 1);
    }

    void theSliderNeverTakesAnEndOutsideTheAllowedRange() {
        // In float mode a maximum typed just above the allowed minimum lets the minimum's "one
        // below the maximum" fall below the allowed minimum.
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetRange(0, 100);
        s->SetAllowedRange(0, 200);
        whileOpen([](RangeEditControllerQm3& editor) {
            editor.iCurMaxE->setText("0.5");
            editor.iCurMaxE->Apply();
            editor.iCurMinE->setText("3");
            editor.iValueE->setText("0.25");
            editor.OKPress();
        });
        // openRangeEditor runs the editor modally, so the checks after it see what OKPress
        // applied. The expected minimum 0 with maximum 0.5 shows the slider bringing the editor's
        // low end back into 0..200.
        s->openRangeEditor();
        QCOMPARE(s->Min(), 0.0f);
        QCOMPARE(s->Max(), 0.5f);
        QVERIFY(s->Value() >= s->allowedMin());
    }

    // The first Cancel, made while the maximum field holds an unapplied 170, only abandons that
    // entry: the field shows 100.00 again and the editor stays open. The second Cancel closes the
    // editor, and no change and no action reach the slider.
    void cancelFirstAbandonsAnEditThenCloses() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetAllowedRange(-100, 200);
        s->SetValue(30);
        QSignalSpy acted(s, &MySliderQm3::actionSent);
        bool stayedOpen = false;
        QString restored;
        whileOpen([&](RangeEditControllerQm3& editor) {
            // Activation and the focus wait are needed because the typed keys must reach the
            // focused field, which happens only in an active window.
            editor.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&editor));
            editor.iCurMaxE->setFocus();
            QTRY_VERIFY(editor.iCurMaxE->hasFocus());
            editor.iCurMaxE->selectAll();
            QTest::keyClicks(editor.iCurMaxE, "170");
            QTest::mouseClick(editor.iCancelBtn, Qt::LeftButton);
            stayedOpen = editor.isVisible();
            restored = editor.iCurMaxE->text();
            QTest::mouseClick(editor.iCancelBtn, Qt::LeftButton);
        });
        s->openRangeEditor();
        QVERIFY(stayedOpen);
        QCOMPARE(restored, QString("100.00"));
        QCOMPARE(s->Max(), 100.0f);
        QCOMPARE(s->Value(), 30.0f);
        QCOMPARE(acted.count(), 0);
    }

    // An integer slider truncates 3.7 to 3 in its field. The editor shows the value the same way
    // and names the type Integer.
    void anIntegerSliderShowsTruncatedValues() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        MySliderQm3* s = shown.control;
        s->SetAllowedRange(0, 200);
        s->setIsInteger(true);
        s->SetValue(3.7f);
        QCOMPARE(s->iText()->text(), QString("3"));
        QString label, type;
        whileOpen([&](RangeEditControllerQm3& editor) {
            label = editor.iValueL->text();
            type = editor.iValTypeL->text();
            editor.CancelPress();
        });
        s->openRangeEditor();
        QCOMPARE(label, QString("3"));
        QCOMPARE(type, QString("Integer"));
    }

    // With no SetAllowedRange call, the right click must not create an editor.
    void aSliderWithoutAnAllowedRangeOpensNoEditor() {
        Shown<MySliderQm3> shown(QSize(200, 54));
        QTest::mouseClick(shown.control->iSlider(), Qt::RightButton, {}, QPoint(20, 10));
        QVERIFY(!rangeEditController);
    }
};

// Tests the integer text field. Typed seeds follow ParseTypedInteger's truncation and saturation
// and are shown again in integer form. An action is sent only when the stored value changes.
class SeedField : public QObject {
    Q_OBJECT
private slots:
    void typedSeeds_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("actions");
        QTest::newRow("a seed") << "1500" << 1500 << "1500" << 1;
        QTest::newRow("negative") << "-1500" << -1500 << "-1500" << 1;
        // 99999999999 exceeds int32, so it saturates to 2147483647, and that limit is both stored
        // and shown.
        QTest::newRow("beyond int saturates") << "99999999999" << std::numeric_limits<int32_t>::max() << "2147483647" << 1;
        QTest::newRow("below int saturates") << "-99999999999" << std::numeric_limits<int32_t>::min() << "-2147483648" << 1;
        QTest::newRow("decimal truncates") << "12.7" << 12 << "12" << 1;
        QTest::newRow("the same seed") << "7" << 7 << "7" << 0;
        QTest::newRow("not a number") << "seed" << 7 << "7" << 0;
        QTest::newRow("nan") << "nan" << 7 << "7" << 0;
    }
    void typedSeeds() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(int, actions);
        Shown<MyTextFieldIntegerQm3> field(QSize(60, 22));
        field.control->setValue(7);
        QSignalSpy acted(field.control, &MyTextFieldIntegerQm3::actionSent);
        typeInto(field.control, typed);
        QCOMPARE(field.control->iValue(), stored);
        QCOMPARE(field.control->text(), shown);
        QCOMPARE(acted.count(), actions);
    }

    void escapeShowsTheSeedAgain() {
        Shown<MyTextFieldIntegerQm3> field(QSize(60, 22));
        field.control->setValue(321);
        QSignalSpy acted(field.control, &MyTextFieldIntegerQm3::actionSent);
        // Escape after typing 9 brings back the stored 321 and sends no action.
        typeInto(field.control, "9", Qt::Key_Escape);
        QCOMPARE(field.control->text(), QString("321"));
        QCOMPARE(acted.count(), 0);
    }
};

// Covers the check box in both its looks, clickable text, colour buttons with a replaceable
// picker, and image buttons, from the choice of image to the drawing.
class Buttons : public QObject {
    Q_OBJECT

    // The colour the picker hands back, and how often it was asked.
    static inline int16_t pickedRed = 0, pickedGreen = 0, pickedBlue = 0;
    static inline bool pickerConfirms = true;
    static inline int pickerCalls = 0;
    // When set, fakePicker clicks this button while the picker call is still running. pickerCalls
    // must stay 1, showing that a click during an open picker starts no second picker.
    static inline MyColorButtonQm3* clickAgain = nullptr;
    // Stands in for the colour picker. It counts the call, optionally clicks the button again,
    // then either refuses by returning false or hands back the fixed components.
    static bool fakePicker(int16_t& r, int16_t& g, int16_t& b) {
        ++pickerCalls;
        // A second click while the picker is open is ignored.
        if (clickAgain) QTest::mouseClick(clickAgain, Qt::LeftButton, {}, QPoint(10, 10));
        if (!pickerConfirms) return false;
        r = pickedRed, g = pickedGreen, b = pickedBlue;
        return true;
    }
    struct PickerGuard {
        MyColorButtonQm3::Picker previous;
        // Installs fakePicker and keeps what was installed before. Resetting pickerCalls here lets
        // each row count from zero.
        PickerGuard() : previous(MyColorButtonQm3::setPicker(fakePicker)) { pickerCalls = 0; }
        ~PickerGuard() { MyColorButtonQm3::setPicker(previous); }
    };

private slots:
    // A press inside followed by a release, even one far outside the box, flips the box and sends
    // an action; a disabled box changes nothing.
    void checkBoxClicks_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("actions");
        QTest::newRow("released inside") << true << QPoint(5, 8) << true << 1;
        QTest::newRow("released outside still flips and acts") << true << QPoint(400, 300) << true << 1;
        QTest::newRow("disabled: nothing changes") << false << QPoint(5, 8) << false << 0;
    }
    void checkBoxClicks() {
        QFETCH(bool, enabled);
        QFETCH(QPoint, releaseAt);
        QFETCH(bool, checked);
        QFETCH(int, actions);
        Shown<MyCheckBoxQm3> box(QSize(120, 20));
        box.control->setText("Smooth");
        box.control->setEnabled(enabled);
        QSignalSpy acted(box.control, &MyCheckBoxQm3::actionSent);
        QTest::mousePress(box.control, Qt::LeftButton, {}, QPoint(5, 8));
        QTest::mouseRelease(box.control, Qt::LeftButton, {}, releaseAt);
        QCOMPARE(box.control->isChecked(), checked);
        QCOMPARE(acted.count(), actions);
    }

    void aPushButtonActsAndKeepsTheFieldBeingEdited() {
        QWidget window;
        auto* field = new MyTextFieldRangeQm3(&window);
        // The PushButton look makes the check box act as a push button. It sends its action but
        // does not stay checked, and the click leaves keyboard focus in the field being edited.
        auto* button = new MyCheckBoxQm3(&window, MyCheckBoxQm3::Look::PushButton);
        button->setMyCaption("Random");
        button->setGeometry(0, 30, 80, 26);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The field must hold focus before the click, so that the final check shows the click did
        // not take it.
        field->setFocus();
        QSignalSpy acted(button, &MyCheckBoxQm3::actionSent);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(acted.count(), 1);
        QVERIFY(!button->isChecked());
        QVERIFY(field->hasFocus());
    }

    // Each path is a press, any moves, then a release, in coordinates of a 100 x 18 text. A
    // release counts only inside the text, and a counted click marks the text with the visited
    // colour. Points such as (200, 8) lie outside, so only paths that end inside send an action.
    void clickableTextPress_data() {
        QTest::addColumn<QList<QPoint>>("path");  // press, moves, release
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("visited");
        QTest::newRow("click") << QList<QPoint>{{10, 8}, {10, 8}} << 1 << true;
        QTest::newRow("dragged out, released outside") << QList<QPoint>{{10, 8}, {200, 8}, {200, 8}} << 0 << false;
        QTest::newRow("dragged out and back in") << QList<QPoint>{{10, 8}, {200, 8}, {12, 6}, {12, 6}} << 1 << true;
    }
    void clickableTextPress() {
        QFETCH(QList<QPoint>, path);
        QFETCH(int, actions);
        QFETCH(bool, visited);
        Shown<ClickableTextQm3> link(QSize(100, 18));
        ClickableTextQm3* t = link.control;
        t->setText("Layer Two");
        QSignalSpy acted(t, &ClickableTextQm3::actionSent);
        QTest::mousePress(t, Qt::LeftButton, {}, path.first());
        QCOMPARE(t->textColor(), t->trackingClickableTextColor());
        // Skips the first and last points, the press and the release. At each move between them
        // the colour must switch between tracking and basic as the pointer leaves or comes back.
        for (int i = 1; i + 1 < path.size(); ++i) {
            QTest::mouseMove(t, path[i]);
            const bool inside = t->rect().contains(path[i]);
            QCOMPARE(t->textColor(), inside ? t->trackingClickableTextColor() : t->basicClickableTextColor());
        }
        QTest::mouseRelease(t, Qt::LeftButton, {}, path.last());
        QCOMPARE(acted.count(), actions);
        QCOMPARE(t->beenClicked(), visited);
        QCOMPARE(t->textColor(), visited ? t->visitedClickableTextColor() : t->basicClickableTextColor());
    }

    void clickableTextUnderlineAndPointer_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("underlinedAway");
        QTest::addColumn<bool>("underlinedOver");
        QTest::addColumn<bool>("redOver");
        QTest::newRow("0: under the pointer") << 0 << false << true << false;
        QTest::newRow("1: always") << 1 << true << true << false;
        QTest::newRow("-1: never, red under the pointer") << -1 << false << false << true;
    }
    void clickableTextUnderlineAndPointer() {
        QFETCH(int, mode);
        QFETCH(bool, underlinedAway);
        QFETCH(bool, underlinedOver);
        QFETCH(bool, redOver);
        Shown<ClickableTextQm3> link(QSize(100, 18));
        ClickableTextQm3* t = link.control;
        t->setText("Composite");
        t->setAlwaysUnderlined(int8_t(mode));
        // Enter and Leave events are sent directly rather than moving the real pointer, so results
        // do not depend on where the system cursor happens to be. This first Leave sets the
        // pointer-away state.
        QEvent away(QEvent::Leave);
        QCoreApplication::sendEvent(t, &away);
        QCOMPARE(t->isUnderlined(), underlinedAway);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(t, &enter);
        QCOMPARE(t->isUnderlined(), underlinedOver);
        QCOMPARE(t->textColor() == t->trackingClickableTextColor(), redOver);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(t, &leave);
        QCOMPARE(t->textColor(), t->basicClickableTextColor());
        // An enabled link keeps the pointing-hand cursor after Leave.
        QCOMPARE(t->cursor().shape(), Qt::PointingHandCursor);
    }

    void aDisabledClickableTextIgnoresThePointer() {
        QWidget parent;
        // Made with four colours, a size of 12 and false, the text starts disabled in the fourth
        // colour, light grey. Clicking it sends nothing and does not change its colour, and it has
        // no pointing-hand cursor. Once enabled it shows the first colour, dark green, in
        // Helvetica.
        ClickableTextQm3* t = CreateTextControlColored(0, 0, 100, 18, &parent, "Layer One", false, Qt::AlignLeft,
                                                       Qt::darkGreen, Qt::magenta, Qt::darkCyan, Qt::lightGray, 12, -1);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(t->textColor(), QColor(Qt::lightGray));
        QSignalSpy acted(t, &ClickableTextQm3::actionSent);
        QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(acted.count(), 0);
        QCOMPARE(t->textColor(), QColor(Qt::lightGray));
        QVERIFY(t->cursor().shape() != Qt::PointingHandCursor);
        t->setEnabled(true);
        QCOMPARE(t->textColor(), QColor(Qt::darkGreen));
        QCOMPARE(t->font().family(), QString("Helvetica"));
    }

    void colourPackingRoundTripsEveryByte() {
        for (int v = 0; v < 256; ++v) {
            // Shifts bind tighter than `|`, so packed holds v in bits 0-7, 255 - v in bits 8-15
            // and (v * 7) & 255 in bits 16-23. Since 7 is odd, v * 7 modulo 256 runs through every
            // byte value, so each channel sees all 256 values; for v = 3 the bytes are 3, 252 and
            // 21.
            const int32_t packed = v | (255 - v) << 8 | ((v * 7) & 255) << 16;
            float r, g, b;
            ColorPacking::unpack(packed, r, g, b);
            QCOMPARE(ColorPacking::pack(r, g, b), packed);
        }
        // SetColor takes red from the low byte, green from the next byte and blue from the third,
        // each divided by 255. getIntColor gives back only those three bytes.
        MyColorButtonQm3 button;
        button.SetColor(int32_t(0xAB123456u));
        QCOMPARE(button.red(), 0x56 / 255.0f);
        QCOMPARE(button.green(), 0x34 / 255.0f);
        QCOMPARE(button.blue(), 0x12 / 255.0f);
        QCOMPARE(button.getIntColor(), 0x00123456);  // the top byte is dropped
    }

    // The fake picker returns 0x20, 0x40 and 0x80 for red, green and blue, which the packing
    // stores as 0x00804020. A refusal leaves the starting 0x000A0B0C and sends no action.
    void colourButtonPicker_data() {
        QTest::addColumn<bool>("confirms");
        QTest::addColumn<int32_t>("colour");
        QTest::addColumn<int>("actions");
        QTest::newRow("chosen") << true << int32_t(0x00804020) << 1;
        QTest::newRow("cancelled") << false << int32_t(0x000A0B0C) << 0;
    }
    void colourButtonPicker() {
        QFETCH(bool, confirms);
        QFETCH(int32_t, colour);
        QFETCH(int, actions);
        PickerGuard guard;
        pickerConfirms = confirms;
        pickedRed = 0x20, pickedGreen = 0x40, pickedBlue = 0x80;
        Shown<MyColorButtonQm3> button(QSize(40, 30));
        button.control->SetColor(0x000A0B0C);
        // Set only around the click, so the second click happens inside the picker call and in no
        // other test.
        clickAgain = button.control;
        QSignalSpy acted(button.control, &MyColorButtonQm3::actionSent);
        QTest::mouseClick(button.control, Qt::LeftButton, {}, QPoint(10, 10));
        clickAgain = nullptr;
        QCOMPARE(pickerCalls, 1);
        QCOMPARE(button.control->getIntColor(), colour);
        QCOMPARE(acted.count(), actions);
        // After the picker returns, the button must no longer report an open picker, in both the
        // confirmed and the refused rows.
        QVERIFY(!button.control->isPickerOpen());
    }

    // Enabled, the swatch covers x 5..34 and y 5..24 of the 40 x 30 button. Disabled, it shrinks
    // by four pixels on each side to x 9..30 and y 9..20.
    void colourSwatchRectangles_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QRect>("swatch");
        QTest::newRow("enabled") << true << QRect(5, 5, 30, 20);
        QTest::newRow("disabled") << false << QRect(9, 9, 22, 12);
    }
    void colourSwatchRectangles() {
        QFETCH(bool, enabled);
        QFETCH(QRect, swatch);
        MyColorButtonQm3 button;
        button.resize(40, 30);
        button.SetColor(0x000000FF);  // pure red
        button.setEnabled(enabled);
        QCOMPARE(enabled ? button.ColorRect() : button.DisableColorRect(), swatch);
        const QImage picture = button.grab().toImage();
        const QColor red(255, 0, 0);
        const QColor outline = enabled ? QColor::fromRgbF(0.0f, 0.5f, 0.5f) : ControlStyle::color(ControlStyle::kTextDisabled);
        // Two units of slack per channel absorb rounding in drawn colours, such as the
        // half-intensity outline.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
        };
        // The outline on the swatch's edge, the colour just inside, neither just outside.
        for (QPoint corner : {swatch.topLeft(), swatch.bottomRight()}) {
            // Adding this offset steps from the corner into the swatch; subtracting it steps out.
            const QPoint inward = corner == swatch.topLeft() ? QPoint(1, 1) : QPoint(-1, -1);
            QVERIFY(near(picture.pixelColor(corner), outline));
            QVERIFY(near(picture.pixelColor(corner + inward), red));
            const QColor outside = picture.pixelColor(corner - inward);
            QVERIFY(!near(outside, red) && !near(outside, outline));
        }
    }

    // chooseImage picks the image a button draws from its type, enabled flag, pointer state (0
    // over and 2 pressed in these rows), on flag and mask of present images. The second image set
    // is used only by a toggle that is on and has that set. A disabled toggle that is on uses
    // Dis2, and a missing image or a push in the pressed state gives None.
    void imageChoice_data() {
        using namespace ImgButtonLook;
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("on");
        QTest::addColumn<unsigned>("present");
        QTest::addColumn<int>("shown");
        const unsigned both = 0xFF, first = 0x0F;
        QTest::newRow("toggle on, pointer over: second set") << 1 << true << 0 << true << both << int(Act2);
        QTest::newRow("toggle off, pointer over") << 1 << true << 0 << false << both << int(Act);
        QTest::newRow("toggle on without a second set") << 1 << true << 1 << true << first << int(Pas);
        QTest::newRow("disabled toggle that is on") << 1 << false << 1 << true << both << int(Dis2);
        QTest::newRow("disabled push") << 0 << false << 0 << false << both << int(Dis);
        QTest::newRow("image link pressed") << 2 << true << 2 << false << first << int(Down);
        QTest::newRow("push pressed look shows nothing") << 0 << true << 2 << false << both << int(None);
        QTest::newRow("missing image") << 0 << true << 1 << false << 0u << int(None);
        QTest::newRow("second set for a push is never used") << 0 << true << 1 << true << both << int(Pas);
    }
    void imageChoice() {
        QFETCH(int, type);
        QFETCH(bool, enabled);
        QFETCH(int, state);
        QFETCH(bool, on);
        QFETCH(unsigned, present);
        QFETCH(int, shown);
        QCOMPARE(int(ImgButtonLook::chooseImage(ImgButtonType(type), enabled, state, on, present)), shown);
    }

    // A push sends its action even when released outside, and stays highlighted while pressed. A
    // toggle flips its state to 1 at the release. An image link shows pressed look 2 while down.
    // After the release the look returns to 0 and the highlight follows the toggle state.
    void imageButtonPressAndRelease_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("pressedLook");
        QTest::addColumn<bool>("highlightedWhilePressed");
        QTest::addColumn<int64_t>("stateAfter");
        QTest::newRow("push, released outside, still acts") << 0 << QPoint(300, 300) << 0 << true << int64_t(0);
        QTest::newRow("toggle flips at the release") << 1 << QPoint(5, 5) << 0 << false << int64_t(1);
        QTest::newRow("image link shows its pressed look") << 2 << QPoint(5, 5) << 2 << false << int64_t(0);
    }
    void imageButtonPressAndRelease() {
        QFETCH(int, type);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, pressedLook);
        QFETCH(bool, highlightedWhilePressed);
        QFETCH(int64_t, stateAfter);
        QWidget window;
        MyImgButtonQm3* b = CreateImgControl(0, 0, 30, 30, &window, ImgButtonType(type), true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The Enter event puts the pointer over the button first, so the press starts from the
        // hovered state.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(b, &enter);
        QSignalSpy acted(b, &MyImgButtonQm3::actionSent);
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(b->iState(), pressedLook);
        QCOMPARE(b->isHighlighted(), highlightedWhilePressed);
        QTest::mouseRelease(b, Qt::LeftButton, {}, releaseAt);
        QCOMPARE(acted.count(), 1);
        QCOMPARE(b->state(), stateAfter);
        QCOMPARE(b->isHighlighted(), stateAfter != 0);
        QCOMPARE(b->iState(), 0);
    }

    // The connected slot disables the button while its action is running. isInAction must be true
    // inside the slot and false after it, and the button must stay disabled afterward with look 1.
    void anActionThatDisablesTheButtonKeepsItDisabled() {
        QWidget window;
        MyImgButtonQm3* b = CreateImgControl(0, 0, 30, 30, &window, ImgButtonType::Push, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool ignoredWhileActing = false;
        connect(b, &MyImgButtonQm3::actionSent, b, [b, &ignoredWhileActing] {
            b->setEnabled(false);
            ignoredWhileActing = b->isInAction();
        });
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(ignoredWhileActing);
        QVERIFY(!b->isEnabled());
        QVERIFY(!b->isInAction());
        QCOMPARE(b->iState(), 1);
    }

    // A new image button starts disabled. Enabling a button that is already enabled leaves its
    // hovered look unchanged, but disabling and enabling it again sets look 1 at once, with no
    // further pointer event.
    void enablingShowsThePassiveLookAtOnce() {
        MyImgButtonQm3 b;
        QVERIFY(!b.isEnabled());  // a new button waits to be enabled
        b.setEnabled(true);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&b, &enter);
        QCOMPARE(b.iState(), 0);
        b.setEnabled(true);
        b.setEnabled(false);
        b.setEnabled(true);
        QCOMPARE(b.iState(), 1);
    }

    void imagesAreDrawnCentredOnePixelHigherOverABezel_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("push: one pixel higher") << 0;
        QTest::newRow("image link: centred") << 2;
    }
    // Compares the box of pixels that differ between a render with the image and one without
    // against the image's opaque box moved to where the rules place it. For a 35 x 35 button and
    // an image w wide, x = (35 - w) / 2 with integer division, and a push is drawn one row higher
    // than an image link.
    void imagesAreDrawnCentredOnePixelHigherOverABezel() {
        QFETCH(int, type);
        const QImage cross = QImage(":/images/krest_def.png").convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!cross.isNull());
        // Each render builds a fresh button, so the two pictures differ only in whether an image
        // is set.
        auto render = [type](const char* image) {
            MyImgButtonQm3 b;
            b.setType(ImgButtonType(type));
            b.SetImages(image, image, image, image);
            b.setEnabled(true);
            b.resize(35, 35);
            return b.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage with = render("krest_def"), without = render(nullptr);
        // Where the picture changed pixels, against where the image has ink.
        auto inkedBox = [](const QImage& a, const QImage* b) {
            QRect box;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    if (b ? a.pixel(x, y) != b->pixel(x, y) : qAlpha(a.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
            return box;
        };
        const int x = (35 - cross.width()) / 2, y = (35 - cross.height()) / 2 - (type == 2 ? 0 : 1);
        QCOMPARE(inkedBox(with, &without), inkedBox(cross, nullptr).translated(x, y));
    }
};

// Tests MyBlickQm3, a round pad where the pointer sets a light's direction (alpha) and height
// (beta). It also covers the pad's fields and steppers, cross-hair mode, the shading picture and
// pads too small to use.
class Pads : public QObject {
    Q_OBJECT

    // A pad of 134 x 134: a 120 x 120 picture, centre (67, 67) in the widget, radius 60.
    static constexpr QSize kPad{134, 134};

    // Keeps the process-wide shading picture as the resources have it.
    struct PictureGuard {
        ~PictureGuard() { MyBlickQm3::InitPicture(); }
    };

private slots:
    void cleanup() { DeferredAction::cancelAllPending(); }

    // Alpha is the pointer's angle around the centre in degrees, with up positive, and beta is
    // acos(distance / 60). The point (67, 27) is 40 pixels above the centre, so alpha is 90 and
    // beta is acos(40 / 60) ≈ 48.19. The centre gives beta 90 and the rim 0, and points past the
    // rim are clamped to it. A point left of the centre on its line reads -180, not 180.
    void pointerGivesTheLightsDirectionAndHeight_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<float>("alpha");
        QTest::addColumn<float>("beta");
        QTest::newRow("above the centre") << QPoint(67, 27) << 90.0f << 48.19f;
        QTest::newRow("right of it") << QPoint(107, 67) << 0.0f << 48.19f;
        QTest::newRow("below it") << QPoint(67, 107) << -90.0f << 48.19f;
        QTest::newRow("left on the centre line") << QPoint(27, 67) << -180.0f << 48.19f;
        QTest::newRow("the centre") << QPoint(67, 67) << 0.0f << 90.0f;
        QTest::newRow("the rim") << QPoint(127, 67) << 0.0f << 0.0f;
        QTest::newRow("beyond the picture clamps") << QPoint(133, 67) << 0.0f << 0.0f;
    }
    void pointerGivesTheLightsDirectionAndHeight() {
        QFETCH(QPoint, at);
        QFETCH(float, alpha);
        QFETCH(float, beta);
        Shown<MyBlickQm3> pad(kPad);
        QSignalSpy acted(pad.control, &MyBlickQm3::actionSent);
        pad.control->SetValues(12, 34);
        QTest::mousePress(pad.control, Qt::LeftButton, {}, at);
        QCOMPARE(pad.control->AlphaValue(), 12.0f);  // the press itself moves nothing
        QTest::mouseRelease(pad.control, Qt::LeftButton, {}, at);
        QVERIFY2(std::fabs(pad.control->AlphaValue() - alpha) < 0.01f, qPrintable(QString::number(pad.control->AlphaValue())));
        QVERIFY2(std::fabs(pad.control->iBetaValue() - beta) < 0.01f, qPrintable(QString::number(pad.control->iBetaValue())));
        // Fails only for negative zero: an alpha of 0 must be +0.
        QVERIFY(!std::signbit(pad.control->AlphaValue()) || pad.control->AlphaValue() != 0.0f);
        QCOMPARE(acted.count(), 0);
        QVERIFY(acted.wait(2000));  // after the click window
    }

    // Passing the left seam, where the angle jumps between 180 and -180, adds or takes away a full
    // turn. From (30, 54) the offset to the centre is 37 left and 13 up, so alpha ≈ 160.64. Moving
    // to (30, 80) reads -160.64, and crossing the seam anticlockwise gives -160.64 + 360 = 199.36.
    void aDragPastTheLeftSeamCountsATurn_data() {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<float>("alpha");
        // Clockwise on screen: right, below, below-left, above-left: alpha keeps falling.
        QTest::newRow("clockwise") << QList<QPoint>{{107, 67}, {67, 107}, {30, 80}, {30, 54}} << -199.36f;
        // Anticlockwise: above-left then below-left: alpha keeps rising.
        QTest::newRow("anticlockwise") << QList<QPoint>{{30, 54}, {30, 80}} << 199.36f;
    }
    void aDragPastTheLeftSeamCountsATurn() {
        QFETCH(QList<QPoint>, path);
        QFETCH(float, alpha);
        Shown<MyBlickQm3> pad(kPad);
        QTest::mousePress(pad.control, Qt::LeftButton, {}, path.first());
        // The first move repeats the press point, so every point of the path arrives as a move.
        for (QPoint p : path) QTest::mouseMove(pad.control, p);
        QTest::mouseRelease(pad.control, Qt::LeftButton, {}, path.last());
        QVERIFY2(std::fabs(pad.control->AlphaValue() - alpha) < 0.05f, qPrintable(QString::number(pad.control->AlphaValue())));
        // A new drag starts without turns.
        QTest::mouseClick(pad.control, Qt::LeftButton, {}, QPoint(30, 54));
        // 160.64 is the plain angle of (30, 54), which shows that the turn counted in the earlier
        // drag was not carried over.
        QVERIFY(std::fabs(pad.control->AlphaValue() - 160.64f) < 0.05f);
    }

    // A double click restores the pair from GetDefaultValues at once with one action, and nothing
    // follows after the click window.
    void aDoubleClickRestoresTheDefaultsAtOnce() {
        Shown<MyBlickQm3> pad(kPad);
        pad.control->SetValues(10, 20);
        QSignalSpy acted(pad.control, &MyBlickQm3::actionSent);
        QTest::mouseDClick(pad.control, Qt::LeftButton, {}, QPoint(100, 40));
        QCOMPARE(acted.count(), 1);
        float first = -1, second = -1;
        GetDefaultValues(pad.control, &first, &second);
        QCOMPARE(pad.control->AlphaValue(), first);
        QCOMPARE(pad.control->iBetaValue(), second);
        QTest::qWait(ControlTiming::kClickWindowMs + 200);
        QCOMPARE(acted.count(), 1);
    }

    // In cross-hair mode SetCrossHairValues takes coordinates clamped to the edge at 100, and the
    // fields show them. The expected angles fit alpha = atan2(-y, x) and beta = acos(max(|x|, |y|)
    // / 100). For (-40, 25): atan2(-25, -40) ≈ -147.99 and acos(40 / 100) ≈ 66.42.
    void crossHairCentres_data() {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("alpha");
        QTest::addColumn<float>("beta");
        QTest::addColumn<QString>("shownX");
        QTest::addColumn<QString>("shownY");
        QTest::newRow("right edge") << 100.0f << 0.0f << 0.0f << 0.0f << "100.00" << "0.00";
        QTest::newRow("corner") << 100.0f << 100.0f << -45.0f << 0.0f << "100.00" << "100.00";
        QTest::newRow("middle") << 0.0f << 0.0f << 0.0f << 90.0f << "0.00" << "0.00";
        QTest::newRow("outside lands on the edge") << 300.0f << 0.0f << 0.0f << 0.0f << "100.00" << "0.00";
        QTest::newRow("a small negative shows no minus") << -0.004f << 0.0f << -180.0f << 89.9977f << "0.00" << "0.00";
        QTest::newRow("inside") << -40.0f << 25.0f << -147.9946f << 66.4218f << "-40.00" << "25.00";
    }
    void crossHairCentres() {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, alpha);
        QFETCH(float, beta);
        QFETCH(QString, shownX);
        QFETCH(QString, shownY);
        QWidget page;
        auto* pad = new MyBlickQm3(&page);
        auto* fx = new MyBlickTextFieldQm3(&page);
        auto* fy = new MyBlickTextFieldQm3(&page);
        pad->SetCrossHair(true);
        // Only the two fields are linked; the other four slots are left empty.
        pad->linkEditors(fx, fy, nullptr, nullptr, nullptr, nullptr);
        pad->SetCrossHairValues(x, y);
        QVERIFY2(std::fabs(pad->AlphaValue() - alpha) < 0.01f, qPrintable(QString::number(pad->AlphaValue())));
        QVERIFY2(std::fabs(pad->iBetaValue() - beta) < 0.01f, qPrintable(QString::number(pad->iBetaValue())));
        QCOMPARE(fx->text(), shownX);
        QCOMPARE(fy->text(), shownY);
    }

    // Linking the steppers sets the alpha stepper to -3600..3600. Typed angles are stored even
    // beyond that, but one step down from 5000 gives 3599, the stepper's 3600 less one step. A
    // refused entry such as inf restores the field and keeps the value.
    void fieldsAndSteppersOfTheLightPad() {
        Shown<MyBlickQm3> pad(kPad);
        auto* alpha = new MyBlickTextFieldQm3(&pad.window);
        auto* beta = new MyBlickTextFieldQm3(&pad.window);
        auto* alphaSteps = new MyBlickStepperQm3(&pad.window);
        auto* betaSteps = new MyBlickStepperQm3(&pad.window);
        QLabel label("Height", &pad.window);
        alphaSteps->setGeometry(0, 0, 13, 22);
        alpha->show(), beta->show(), alphaSteps->show(), betaSteps->show();
        pad.control->linkEditors(alpha, beta, alphaSteps, betaSteps, nullptr, &label);
        QCOMPARE(alphaSteps->minimum(), -3600.0);
        QCOMPARE(alphaSteps->maximum(), 3600.0);
        pad.control->SetValues(30, 40);
        QSignalSpy acted(pad.control, &MyBlickQm3::actionSent);
        typeInto(alpha, "5000");  // typed angles are not limited
        QCOMPARE(pad.control->AlphaValue(), 5000.0f);
        QCOMPARE(acted.count(), 1);
        typeInto(alpha, "5000");
        QCOMPARE(acted.count(), 1);  // the same angle is no edit
        typeInto(beta, "inf");
        QCOMPARE(beta->text(), QString("40.00"));
        QCOMPARE(pad.control->iBetaValue(), 40.0f);
        // (6, 16) lies in the lower half of the 13 x 22 stepper placed at the window's origin.
        QTest::mouseClick(alphaSteps, Qt::LeftButton, {}, QPoint(6, 16));  // one down
        QCOMPARE(pad.control->AlphaValue(), 3599.0f);
        QCOMPARE(alpha->text(), QString("3599.00"));
        QCOMPARE(acted.count(), 2);  // a pad's stepper acts at its release
        // Disabling the pad also disables its linked fields and steppers and greys the linked
        // label.
        pad.control->SetEnable(false);
        QVERIFY(!alpha->isEnabled() && !betaSteps->isEnabled());
        QCOMPARE(label.palette().color(QPalette::WindowText), ControlStyle::color(ControlStyle::kTextDisabled));
    }

    // A disabled pad keeps its values, starts no deferred action and does not become active when
    // clicked.
    void aDisabledPadIgnoresClicksAndHover() {
        Shown<MyBlickQm3> pad(kPad);
        pad.control->SetValues(45, 45);
        pad.control->SetEnable(false);
        QTest::mouseClick(pad.control, Qt::LeftButton, {}, QPoint(107, 67));
        QCOMPARE(pad.control->AlphaValue(), 45.0f);
        QCOMPARE(DeferredAction::pendingCount(), 0);
        QVERIFY(!pad.control->isActive());
    }

    // InitPicture accepts a picture of at least 72 x 72 and refuses a smaller or null one, leaving
    // no picture. Either way the pad still draws.
    void theShadingPictureMustHoldItsSize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("72 x 72") << QSize(72, 72) << true;
        QTest::newRow("larger") << QSize(100, 80) << true;
        QTest::newRow("one column short") << QSize(71, 72) << false;
        QTest::newRow("one row short") << QSize(72, 71) << false;
        // QSize() is invalid, so this row passes a null QImage.
        QTest::newRow("none") << QSize() << false;
    }
    void theShadingPictureMustHoldItsSize() {
        QFETCH(QSize, size);
        QFETCH(bool, kept);
        PictureGuard guard;
        QImage picture;
        if (size.isValid()) {
            picture = QImage(size, QImage::Format_RGB32);
            picture.fill(QColor(10, 20, 30));
        }
        QCOMPARE(MyBlickQm3::InitPicture(picture), kept);
        QCOMPARE(MyBlickQm3::hasPicture(), kept);
        // The pad draws either way.
        MyBlickQm3 pad;
        pad.resize(kPad);
        QVERIFY(!pad.grab().isNull());
    }

    // BlickMath::shade renders the pad from a geometry, two light angles, flags and a ground
    // colour, optionally over a texture. These rows give the expected pixel for a fully lit point
    // and for an unlit one, plain and textured, enabled and disabled.
    void shading_data() {
        QTest::addColumn<bool>("textured");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("lit");     // the centre, lit from the front
        QTest::addColumn<QColor>("unlit");   // a point facing away from the light
        QTest::newRow("plain") << false << true << QColor(255, 255, 255) << QColor(50, 50, 50);
        QTest::newRow("plain, disabled") << false << false << QColor(191, 191, 191) << QColor(89, 89, 89);
        QTest::newRow("textured") << true << true << QColor(255, 255, 255) << QColor(10, 20, 30);
        QTest::newRow("textured, disabled: green only") << true << false << QColor(255, 255, 255) << QColor(20, 20, 20);
    }
    void shading() {
        QFETCH(bool, textured);
        QFETCH(bool, enabled);
        QFETCH(QColor, lit);
        QFETCH(QColor, unlit);
        // A uniform texture makes every sampled texel the same, so the enabled unlit textured
        // pixel equals the texture colour (10, 20, 30).
        QImage texture(72, 72, QImage::Format_RGB888);
        texture.fill(QColor(10, 20, 30));
        const BlickMath::Geometry g = BlickMath::geometryFor(134, 134);
        // Light from the front for the centre; from straight right for a point on the left.
        const QImage front = BlickMath::shade(g, 0, 90, false, false, enabled, qRgb(225, 225, 225), textured ? &texture : nullptr);
        const QImage side = BlickMath::shade(g, 0, 0, false, false, enabled, qRgb(225, 225, 225), textured ? &texture : nullptr);
        QCOMPARE(front.pixelColor(g.hx, g.hy), lit);
        QCOMPARE(side.pixelColor(g.hx - 30, g.hy), unlit);
        QCOMPARE(side.pixelColor(1, 1), QColor(225, 225, 225));  // outside the disc: the ground
    }

    // Pads too small for a picture must still draw, and must keep their values when clicked in the
    // middle.
    void tooSmallAPadDrawsAndIgnoresThePointer_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("no picture at all") << QSize(10, 10);
        QTest::newRow("one pixel") << QSize(15, 15);
        QTest::newRow("flat") << QSize(200, 15);
    }
    void tooSmallAPadDrawsAndIgnoresThePointer() {
        QFETCH(QSize, size);
        Shown<MyBlickQm3> pad(size);
        pad.control->SetValues(30, 60);
        QVERIFY(!pad.control->grab().isNull());
        QTest::mouseClick(pad.control, Qt::LeftButton, {}, QPoint(size.width() / 2, size.height() / 2));
        QCOMPARE(pad.control->AlphaValue(), 30.0f);
        QCOMPARE(pad.control->iBetaValue(), 60.0f);
    }
};

// Tests MyRotorQm3: pointer angles measured clockwise from the top, turns counted when a drag
// crosses the top, the field and stepper, the double-click default and the disabled state.
class Dials : public QObject {
    Q_OBJECT

    // The pointer at angle a (clockwise from the top), 50 pixels out from the middle of 134 x 134.
    static QPoint at(double degrees) {
        const double r = degrees * 3.14159265358979 / 180.0;
        // Screen y points down, so x grows with sin and y shrinks with cos around (67, 67); at(90)
        // is (117, 67) and at(0) is (67, 17).
        return QPoint(int(std::lround(67 + 50 * std::sin(r))), int(std::lround(67 - 50 * std::cos(r))));
    }

private slots:
    void cleanup() { DeferredAction::cancelAllPending(); }

    void pointerAngles_data() {
        QTest::addColumn<QPointF>("p");
        QTest::addColumn<double>("angle");
        QTest::newRow("top") << QPointF(67, 10) << 0.0;
        QTest::newRow("right") << QPointF(120, 67) << 90.0;
        QTest::newRow("bottom") << QPointF(67, 120) << 180.0;
        QTest::newRow("left") << QPointF(10, 67) << 270.0;
        // (17, 17) is 50 pixels left of and 50 above the middle, halfway between left (270) and
        // top (360), so it reads 315.
        QTest::newRow("upper left") << QPointF(17, 17) << 315.0;
        QTest::newRow("beyond the dial clamps") << QPointF(500, 67) << 90.0;
    }
    void pointerAngles() {
        QFETCH(QPointF, p);
        QFETCH(double, angle);
        QVERIFY(std::fabs(RotorMath::pointerAngle(p.x(), p.y(), 134, 134) - angle) < 1e-4);
    }

    // Crossing the top clockwise adds a turn and crossing it anticlockwise takes one away. From
    // 350, a move to 10 gives 370, and two rounds from 0 end at 2 × 360 + 10 = 730. The 1.5
    // tolerance covers the whole-pixel rounding in at().
    void dragsPastTheTopCountTurns_data() {
        QTest::addColumn<float>("start");
        QTest::addColumn<QList<double>>("angles");
        QTest::addColumn<float>("end");
        QTest::newRow("clockwise past the top") << 350.0f << QList<double>{350, 10} << 370.0f;
        QTest::newRow("anticlockwise past the top") << 10.0f << QList<double>{10, 350} << -10.0f;
        QTest::newRow("twice round") << 0.0f << QList<double>{0, 120, 240, 350, 10, 120, 240, 350, 10} << 730.0f;
    }
    void dragsPastTheTopCountTurns() {
        QFETCH(float, start);
        QFETCH(QList<double>, angles);
        QFETCH(float, end);
        Shown<MyRotorQm3> dial(QSize(134, 134));
        dial.control->SetValue(start);
        QSignalSpy acted(dial.control, &MyRotorQm3::actionSent);
        QTest::mousePress(dial.control, Qt::LeftButton, {}, at(angles.first()));
        for (double a : angles) QTest::mouseMove(dial.control, at(a));
        QTest::mouseRelease(dial.control, Qt::LeftButton, {}, at(angles.last()));
        QVERIFY2(std::fabs(dial.control->iValue() - end) < 1.5f, qPrintable(QString::number(dial.control->iValue())));
        // The value must split exactly into the whole turns in Digree times 360 plus AlphaW.
        QCOMPARE(dial.control->iValue(), dial.control->Digree() * 360.0f + dial.control->AlphaW());
        // As on the slider, the drag's action waits for the click window after the release.
        QCOMPARE(acted.count(), 0);
        QVERIFY(acted.wait(2000));
        QCOMPARE(acted.count(), 1);
    }

    void turnsStopAtTheEndsOfTheirCount_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<double>>("angles");
        QTest::addColumn<int32_t>("turns");
        QTest::newRow("clockwise past the top at the last turn")
            << "1e30" << QList<double>{350, 10} << std::numeric_limits<int32_t>::max();
        QTest::newRow("anticlockwise past the top at the first")
            << "-1e30" << QList<double>{10, 350} << std::numeric_limits<int32_t>::min();
    }
    // Typing 1e30 saturates Digree at the int32 maximum. A drag past the top must then leave
    // Digree there rather than overflow, and must keep the value finite.
    void turnsStopAtTheEndsOfTheirCount() {
        // Typed angles are not limited, so the turn count can stand at its end when a drag begins.
        QFETCH(QString, typed);
        QFETCH(QList<double>, angles);
        QFETCH(int32_t, turns);
        Shown<MyRotorQm3> dial(QSize(134, 134));
        typeInto(dial.control->iText(), typed);
        QCOMPARE(dial.control->Digree(), turns);
        QTest::mousePress(dial.control, Qt::LeftButton, {}, at(angles.first()));
        for (double a : angles) QTest::mouseMove(dial.control, at(a));
        QTest::mouseRelease(dial.control, Qt::LeftButton, {}, at(angles.last()));
        QCOMPARE(dial.control->Digree(), turns);
        QVERIFY(std::isfinite(dial.control->iValue()));
    }

    // 400 shows as 400.00 while the stepper holds 40, the part within one turn. Clicking the
    // stepper's up half then sets the value to 41 with the action deferred. -725.5 splits into
    // Digree -2 plus the rest, counting turns toward zero.
    void valuesBeyondATurnAndTheStepper() {
        Shown<MyRotorQm3> dial(QSize(134, 134));
        dial.control->SetValue(400);
        QCOMPARE(dial.control->iText()->text(), QString("400.00"));
        QCOMPARE(dial.control->iStepper()->value(), 40.0);
        QSignalSpy acted(dial.control, &MyRotorQm3::actionSent);
        QTest::mouseClick(dial.control->iStepper(), Qt::LeftButton, {}, QPoint(6, 3));
        QCOMPARE(dial.control->iValue(), 41.0f);
        QCOMPARE(dial.control->iText()->text(), QString("41.00"));
        QCOMPARE(acted.count(), 0);
        QVERIFY(acted.wait(2000));
        typeInto(dial.control->iText(), "-725.5");
        QCOMPARE(dial.control->iValue(), -725.5f);
        QCOMPARE(dial.control->Digree(), -2);
        // Two actions so far: the stepper's after its delay, then the typed entry's at once.
        QCOMPARE(acted.count(), 2);
        typeInto(dial.control->iText(), "nan");
        QCOMPARE(dial.control->iValue(), -725.5f);
        QCOMPARE(dial.control->iText()->text(), QString("-725.50"));
    }

    void aDoubleClickRestoresTheDefaultAtOnce() {
        Shown<MyRotorQm3> dial(QSize(134, 134));
        dial.control->SetValue(200);
        QSignalSpy acted(dial.control, &MyRotorQm3::actionSent);
        QTest::mouseDClick(dial.control, Qt::LeftButton, {}, at(90));
        QCOMPARE(acted.count(), 1);
        QCOMPARE(dial.control->iValue(), GetDefaultValue(dial.control));
        QTest::qWait(ControlTiming::kClickWindowMs + 200);
        QCOMPARE(acted.count(), 1);
    }

    void aDisabledDialIgnoresClicks() {
        Shown<MyRotorQm3> dial(QSize(134, 134));
        dial.control->SetValue(200);
        dial.control->SetEnable(false);
        QTest::mouseClick(dial.control, Qt::LeftButton, {}, at(90));
        QCOMPARE(dial.control->iValue(), 200.0f);
        QVERIFY(!dial.control->iText()->isEnabled());
        QCOMPARE(DeferredAction::pendingCount(), 0);
    }
};

// Tests MyListQm3, which draws 17-pixel rows below a 17-pixel header. Its vertical scroller's
// 0..10000 range maps to an offset of 0..1 across the pixels that do not fit.
class Lists : public QObject {
    Q_OBJECT

    // A list whose row area is 170 pixels high (ten rows).
    static constexpr QSize kList{200, 187};

    static QStringList names(int count) {
        QStringList rows;
        for (int i = 0; i < count; ++i) rows << QStringLiteral("Preset %1").arg(i);
        return rows;
    }
    // The middle of a row as it shows now.
    static QPoint rowPoint(MyListQm3* list, int row) {
        // Rows start at y = 17 below the header. Subtracting the pixel at the top of the view and
        // adding 8 reaches the middle of `row`. At offset 0.5 with 30 rows, top is 170, so row 12
        // sits at 17 + 204 - 170 + 8 = 59.
        const int top = ListMath::topFor(list->iScrollHeight(), list->iClipHeight(), list->iOffset());
        return QPoint(40, 17 + 17 * row - top + 8);
    }

    struct FlipListGuard {
        // Captures the global flag as the guard is made, so the destructor restores it even if a
        // check fails in between.
        uint8_t previous = _FlipList;
        explicit FlipListGuard(uint8_t value) { _FlipList = value; }
        ~FlipListGuard() { _FlipList = previous; }
    };

private slots:
    // The scroller is enabled only when the rows need more than the 170-pixel clip. Ten rows fill
    // it exactly, and the scroll height never drops below 170, even for an empty list.
    void theScrollBarWorksOnlyWhenRowsOverflow_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("ten rows fill 170 pixels") << 10 << false;
        QTest::newRow("eleven overflow") << 11 << true;
    }
    void theScrollBarWorksOnlyWhenRowsOverflow() {
        QFETCH(int, count);
        QFETCH(bool, enabled);
        Shown<MyListQm3> list(kList);
        QCOMPARE(list.control->iClipHeight(), 170);
        list.control->CreateImage(names(count));
        QCOMPARE(list.control->iScroller()->isEnabled(), enabled);
        QCOMPARE(list.control->iScrollHeight(), std::max(170, 17 * count));
    }

    // At offset 0, y = 17 + 17 × row + k, with k from 0 to 16, hits `row`: y = 54 is row 2, y = 17
    // is row 0, and y = 16 is still the header. A click below the rows or on the header keeps the
    // selection and sends nothing, while a click on the selected row sends again.
    void clicks_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selectedBefore");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("actions");
        QTest::newRow("a row") << 5 << -1 << QPoint(40, 17 + 2 * 17 + 3) << 2 << 1;
        QTest::newRow("the selected row again acts again") << 5 << 2 << QPoint(40, 17 + 2 * 17 + 16) << 2 << 1;
        QTest::newRow("its top pixel") << 5 << -1 << QPoint(40, 17) << 0 << 1;
        QTest::newRow("below the last row") << 5 << 1 << QPoint(40, 17 + 5 * 17 + 1) << 1 << 0;
        QTest::newRow("the header") << 5 << 1 << QPoint(40, 5) << 1 << 0;
        QTest::newRow("the header's last pixel") << 5 << -1 << QPoint(40, 16) << -1 << 0;
        // An empty list ends with no selection even after SetSelected(3).
        QTest::newRow("an empty list") << 0 << 3 << QPoint(40, 30) << -1 << 0;
    }
    void clicks() {
        QFETCH(int, count);
        QFETCH(int, selectedBefore);
        QFETCH(QPoint, at);
        QFETCH(int, selected);
        QFETCH(int, actions);
        Shown<MyListQm3> list(kList);
        list.control->CreateImage(names(count));
        list.control->SetSelected(selectedBefore);
        QSignalSpy acted(list.control, &MyListQm3::actionSent);
        QTest::mouseClick(list.control, Qt::LeftButton, {}, at);
        QCOMPARE(list.control->iSelected(), selected);
        QCOMPARE(acted.count(), actions);
    }

    // 5000 on the scroller is offset 0.5. Of the 510 pixels that 30 rows need, 340 lie beyond the
    // 170-pixel clip, so the view starts at pixel 170, the top of row 10, which a click at y = 17
    // selects.
    void aScrolledListFindsTheRowUnderThePointer() {
        Shown<MyListQm3> list(kList);
        list.control->CreateImage(names(30));
        list.control->iScroller()->setValue(5000);  // the knob halfway: rows from pixel 170
        QCOMPARE(list.control->iOffset(), 0.5f);
        QTest::mouseClick(list.control, Qt::LeftButton, {}, rowPoint(list.control, 12));
        QCOMPARE(list.control->iSelected(), 12);
        QTest::mouseClick(list.control, Qt::LeftButton, {}, QPoint(40, 17));
        QCOMPARE(list.control->iSelected(), 10);
    }

    // Every arrow key sends an action, even when the selection cannot move; with no selection,
    // either arrow selects row 0.
    void arrowKeys_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("after");
        QTest::newRow("down with no selection") << -1 << int(Qt::Key_Down) << 0;
        QTest::newRow("up with no selection") << -1 << int(Qt::Key_Up) << 0;
        QTest::newRow("up on the first row stays") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("down on the last row stays") << 29 << int(Qt::Key_Down) << 29;
        QTest::newRow("down") << 4 << int(Qt::Key_Down) << 5;
    }
    void arrowKeys() {
        QFETCH(int, before);
        QFETCH(int, key);
        QFETCH(int, after);
        Shown<MyListQm3> list(kList);
        list.control->CreateImage(names(30));
        list.control->SetSelected(before);
        list.control->setFocus();
        QSignalSpy acted(list.control, &MyListQm3::actionSent);
        QTest::keyClick(list.control, Qt::Key(key));
        QCOMPARE(list.control->iSelected(), after);
        QCOMPARE(acted.count(), 1);  // at either end too
    }

    void scrolling_data() {
        // 30 rows over ten shown: the picture is 510 high, the range 340 pixels.
        QTest::addColumn<QString>("how");
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("to");
        // One row is 17 of the 340 scrollable pixels, so a key move past the view shifts the
        // offset by 0.05.
        QTest::newRow("down arrow past the last shown row: one row") << "key down" << 0.0f << 17.0f / 340.0f;
        QTest::newRow("up arrow past the first shown row: one row") << "key up" << 0.5f << 0.5f - 17.0f / 340.0f;
        // One wheel notch of 120 and one scroller line step both move the offset by 1/30 for these
        // 30 rows, and a page step moves it by 0.2. Each stops at 0 or 1.
        QTest::newRow("wheel one notch toward the user") << "wheel -120" << 0.5f << 0.5f + 1.0f / 30.0f;
        QTest::newRow("wheel one notch away") << "wheel 120" << 0.5f << 0.5f - 1.0f / 30.0f;
        QTest::newRow("wheel stops at the top") << "wheel 600" << 0.1f << 0.0f;
        QTest::newRow("track below the knob: a fifth") << "page down" << 0.5f << 0.7f;
        QTest::newRow("track above the knob: a fifth") << "page up" << 0.5f << 0.3f;
        QTest::newRow("arrow: one row count's share") << "line down" << 0.5f << 0.5f + 1.0f / 30.0f;
        QTest::newRow("arrow at the end stops") << "line down" << 1.0f << 1.0f;
    }
    void scrolling() {
        QFETCH(QString, how);
        QFETCH(float, from);
        QFETCH(float, to);
        Shown<MyListQm3> list(kList);
        MyListQm3* l = list.control;
        l->CreateImage(names(30));
        l->iScroller()->setValue(int(std::lround(from * 10000)));
        if (how.startsWith("key")) {
            // The selection at the edge of the view, then one more row.
            const int top = ListMath::topFor(l->iScrollHeight(), l->iClipHeight(), from) / 17;
            l->SetSelected(how == "key down" ? top + 8 : top + 1);
            l->setFocus();
            QTest::keyClick(l, how == "key down" ? Qt::Key_Down : Qt::Key_Up);
        } else if (how.startsWith("wheel")) {
            const int delta = how.mid(6).toInt();
            // A positive y delta rolls away from the user, which scrolls toward the top in Qt's
            // wheel convention.
            QWheelEvent wheel(QPointF(40, 60), l->mapToGlobal(QPointF(40, 60)), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(l, &wheel);
        } else {
            const auto action = how == "page down" ? QAbstractSlider::SliderPageStepAdd
                                : how == "page up" ? QAbstractSlider::SliderPageStepSub
                                                   : QAbstractSlider::SliderSingleStepAdd;
            l->iScroller()->triggerAction(action);
        }
        QVERIFY2(std::fabs(l->iOffset() - to) < 1e-4f, qPrintable(QString::number(l->iOffset())));
        // scrollerValue must agree with the offset.
        QVERIFY(std::fabs(l->scrollerValue() - to) < 1e-4f);
    }

    // A disabled list ignores clicks, keys, the wheel and even scroller actions, and sendAction
    // reports false.
    void aDisabledListIgnoresEverything() {
        Shown<MyListQm3> list(kList);
        MyListQm3* l = list.control;
        l->CreateImage(names(30));
        l->setEnabled(false);
        QSignalSpy acted(l, &MyListQm3::actionSent);
        QTest::mouseClick(l, Qt::LeftButton, {}, QPoint(40, 30));
        QTest::keyClick(l, Qt::Key_Down);
        QWheelEvent wheel(QPointF(40, 60), QPointF(40, 60), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(l, &wheel);
        l->iScroller()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(l->iSelected(), -1);
        QCOMPARE(l->iOffset(), 0.0f);
        QVERIFY(!l->sendAction());
        QCOMPARE(acted.count(), 0);
    }

    void theListKeepsItsOwnCopyOfTheNames() {
        std::vector<std::unique_ptr<char[]>> buffers;
        std::vector<const char*> rows;
        for (const char* name : {"Etching", "\tWaves", "\t.."}) {
            buffers.emplace_back(new char[16]);
            std::strcpy(buffers.back().get(), name);
            rows.push_back(buffers.back().get());
        }
        MyListQm3 list;
        list.resize(kList);
        // The list is given C strings from buffers that the test frees next. Redrawing afterward
        // and reading the rows back shows the list keeps its own copies.
        list.CreateImage(int(rows.size()), rows.data());
        buffers.clear();  // the caller frees its names
        list.Resizing();   // draws them again
        QCOMPARE(list.rows(), (QStringList{"Etching", "\tWaves", "\t.."}));
    }

    // A name wider than its row ends in an ellipsis, and its tool tip holds it whole; a name that
    // fits shows as it is, with no tool tip.
    void longNamesAreCutWithAnEllipsisAndShownWholeInATip_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("cut");
        const QString longest = QStringLiteral("A user preset named with all of its sixty-three characters here");
        QTest::newRow("63 characters") << longest << true;
        QTest::newRow("63 characters, a folder") << QStringLiteral("\t") + longest << true;
        QTest::newRow("short") << QStringLiteral("Etching") << false;
    }
    void longNamesAreCutWithAnEllipsisAndShownWholeInATip() {
        QFETCH(QString, row);
        QFETCH(bool, cut);
        QCOMPARE(QStringLiteral("A user preset named with all of its sixty-three characters here").size(), 63);
        Shown<MyListQm3> list(QSize(180, 187));
        MyListQm3* l = list.control;
        l->CreateImage(QStringList{QStringLiteral("Etching"), row});
        // rowLayout strips a folder's tab and gives the text's x. The shown text must fit between
        // that x and the clip width.
        const ListMath::RowLayout layout = ListMath::rowLayout(row);
        const QString shown = l->shownText(1);
        QCOMPARE(shown.endsWith(QChar(0x2026)), cut);
        QVERIFY(l->fontMetrics().horizontalAdvance(shown) <= l->iClipWidth() - layout.textX);
        QCOMPARE(shown == layout.text, !cut);
        QToolTip::hideText();
        // A tool-tip help event at the row's middle, sent directly, shows the whole name only for
        // a row that was cut.
        QHelpEvent tip(QEvent::ToolTip, rowPoint(l, 1), l->mapToGlobal(rowPoint(l, 1)));
        QApplication::sendEvent(l, &tip);
        QCOMPARE(QToolTip::isVisible(), cut);
        if (cut) QCOMPARE(QToolTip::text(), layout.text);
        QToolTip::hideText();
    }

    // A row that starts with a tab is a folder drawn at x 24, and a tab followed by .. is the
    // entry one folder up. Anything else, dots included, is a plain preset at x 5.
    void rowLayout_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("x");
        QTest::newRow("preset") << "Etching" << int(ListMath::RowLayout::Plain) << "Etching" << 5;
        QTest::newRow("folder") << "\tWaves" << int(ListMath::RowLayout::Folder) << "Waves" << 24;
        QTest::newRow("one folder up") << "\t.." << int(ListMath::RowLayout::Up) << ".." << 24;
        QTest::newRow("dots without a tab are a preset") << ".." << int(ListMath::RowLayout::Plain) << ".." << 5;
    }
    void rowLayout() {
        QFETCH(QString, row);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, x);
        const ListMath::RowLayout layout = ListMath::rowLayout(row);
        QCOMPARE(int(layout.kind), kind);
        QCOMPARE(layout.text, text);
        QCOMPARE(layout.textX, x);
    }

    // Resizing to 250 high gives a clip of 233, the height less the 17-pixel header. The offset
    // goes back to the top and the selection is kept.
    void resizingReturnsToTheTopAndKeepsTheSelection() {
        Shown<MyListQm3> list(kList);
        MyListQm3* l = list.control;
        l->CreateImage(names(30));
        l->iScroller()->setValue(5000);
        l->SetSelected(12);
        l->resize(200, 250);
        QCOMPARE(l->iClipHeight(), 233);
        QCOMPARE(l->iOffset(), 0.0f);
        QCOMPARE(l->iSelected(), 12);
    }

    // With the scroller at 2500 the offset is 0.25, so the image top is 0.25 × 340 = 85, and with
    // the flip flag set it reads 340 - 85 = 255. A click at y = 19 still uses offset 0.25: (19 -
    // 17 + 85) / 17 = 5.1, which is row 5.
    void theFlipFlagMirrorsOnlyTheRowsShown() {
        Shown<MyListQm3> list(kList);
        MyListQm3* l = list.control;
        l->CreateImage(names(30));
        l->iScroller()->setValue(2500);
        QCOMPARE(l->imageTop(), 85);
        FlipListGuard flip(1);
        QCOMPARE(l->imageTop(), 255);
        // The click still reads the offset itself.
        QTest::mouseClick(l, Qt::LeftButton, {}, QPoint(40, 17 + 2));
        QCOMPARE(l->iSelected(), 5);
    }

    void theSelectedRowIsLaidOverWithTheStrip() {
        MyListQm3 list;
        list.resize(kList);
        list.CreateImage(names(3));
        list.SetSelected(1);
        const QImage picture = list.grab().toImage();
        // Row 1's white turns blue; row 0 and row 2 stay white at the same place.
        const QColor selected = picture.pixelColor(150, 17 + 17 + 8);
        // The strip colour is checked loosely, strongly blue and not very red, so small shading
        // changes do not fail the test.
        QVERIFY2(selected.blue() > 200 && selected.red() < 120, qPrintable(selected.name()));
        QCOMPARE(picture.pixelColor(150, 17 + 8), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(150, 17 + 34 + 8), QColor(Qt::white));
    }
};

// Through the dialog's controller and its pages: a control's action still pending when OK is
// pressed reaches the record before showWindow returns, that is before the final render.
class PendingAtOk : public QObject {
    Q_OBJECT

    // A drag on a widget from one point to another, released there.
    static void drag(QWidget* w, QPoint from, QPoint to) {
        // The move to the midpoint gives each control at least one motion between press and
        // release, so each gesture arrives as a drag.
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        QTest::mouseMove(w, (from + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }

private slots:
    void everyPendingActionReachesTheRecord() {
        qmtest::DialogSession session(64, 48);
        session.record().EmDp = 30;  // the light pad is live only with some emboss
        struct Seen {
            float width = -1, spacing = -1, angle = -1, alpha = -1, beta = -1;
            int pending = -1;
            bool dialPending = false;
            bool made = false;
        } seen;
        // The callback acts while run has the dialog open; run returns the dialog's result code.
        const int16_t code = session.run([&](dialogmainQm3& c) {
            // If the pages lack any needed control, OK is pressed at once and `seen.made` stays
            // false, which the first check reports.
            if (!c.SWidth || !c.SSpace || !c.SRotation || !c.SEmbossPos || !c.iTabView) return c.okPressed(nullptr);
            seen.made = true;
            // The light pad on the Special page, then the Engraving page's slider drag, stepper
            // and dial drag: each leaves its action waiting.
            c.iTabView->setCurrentIndex(DialogPageSpecial);
            // The short waits after each page switch let the page lay out and show before it is
            // dragged on.
            QTest::qWait(50);
            const QPoint middle = c.SEmbossPos->rect().center();
            drag(c.SEmbossPos, middle + QPoint(-20, -20), middle + QPoint(15, -25));
            c.iTabView->setCurrentIndex(DialogPageEngraving);
            QTest::qWait(50);
            MySliderSmallQm3* part = c.SWidth->iSlider();
            drag(part, QPoint(part->width() / 4, part->height() / 2), QPoint(part->width() / 2, part->height() / 2));
            QTest::mouseClick(c.SSpace->iStepper(), Qt::LeftButton, {}, QPoint(6, 3));
            const QPoint centre = c.SRotation->rect().center();
            drag(c.SRotation, centre + QPoint(0, -40), centre + QPoint(40, 0));
            // Counts and values are taken just before OK, so the record can be compared with what
            // the controls showed while their actions waited.
            seen.pending = DeferredAction::pendingCount();
            seen.dialPending = c.SRotation->clickWindow().isPending();
            seen.width = float(part->value());
            seen.spacing = c.SSpace->Value();
            seen.angle = c.SRotation->iValue();
            seen.alpha = c.SEmbossPos->AlphaValue();
            seen.beta = c.SEmbossPos->iBetaValue();
            c.okPressed(nullptr);
        });
        QVERIFY2(seen.made, "the pages made no sliders, dial or pad");
        QCOMPARE(code, int16_t(1));
        // Four actions wait when the machine keeps up; on a loaded one an earlier window may close
        // before OK. The dial's, dragged just before OK with no event handled since, always waits,
        // so the comparisons below still see an action that only OK can have delivered.
        QVERIFY2(seen.pending >= 1 && seen.pending <= 4, qPrintable(QString::number(seen.pending)));
        QVERIFY(seen.dialPending);
        // After OK no action may still be pending.
        QCOMPARE(DeferredAction::pendingCount(), 0);
        const ParameterRecord& record = session.record();
        QCOMPARE(record.layer[0].Wdt, seen.width);
        QCOMPARE(record.layer[0].Sps, seen.spacing);
        QCOMPARE(record.layer[0].Ang, seen.angle);
        QCOMPARE(record.EmAl, seen.alpha);
        QCOMPARE(record.EmBt, seen.beta);
    }
};

// Runs each test class in turn with the same arguments and returns the summed failure count, so
// the process exits non-zero if any class fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    // qExec runs each private slot of the object. The temporary lives until the end of its
    // run(...) statement, so the NoPendingActions member in Sliders cancels pending actions as
    // that object is destroyed.
    auto run = [&](QObject&& tests) { failed += QTest::qExec(&tests, argc, argv); };
    run(ControlFamily());
    run(Sliders());
    run(RangeEditor());
    run(SeedField());
    run(Buttons());
    run(Pads());
    run(Dials());
    run(Lists());
    run(PendingAtOk());
    return failed;
}

#include "qt_controls.moc"
