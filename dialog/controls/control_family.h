// What every custom control of the dialog shares.
//
// A control is built in four parts:
//  - pure value maths (clamp, snap, position <-> value) in free functions, testable without a widget;
//  - setters that clamp, return when nothing changed, update() and then emit a value signal
//    (valueChanged, valuesChanged, colorChanged, selectedChanged, stateChanged, toggled);
//  - one separate signal, actionSent(), for an edit the user has finished: a release after the
//    click window, a double click, an applied field, a stepper at the end of its delay, a click on a
//    button or row. The controller connects its handler slots to actionSent() (read the control
//    through sender()); it never re-renders on the value signals, which also fire while it fills the
//    controls from the record. sendAction() emits it (the list refuses while disabled);
//  - paintEvent that only reads state, palette and ControlStyle.
//
// Timing: a single click or a drag on a slider, pad or dial acts kClickWindowMs after the release
// unless a second click comes; a stepper acts kStepperDelayMs after its last change. Both are
// DeferredActions, so the dialog's OK delivers them before the final render and Cancel drops them.
//
// Typed numbers go through ParseTypedNumber / ParseTypedInteger only (C locale, finite). Shown
// numbers come from FormatValue ("%d" after truncation, or "%0.2f"; never "-0.00").
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>

#include "deferred_action.h"

class QWidget;

namespace ControlTiming {
inline constexpr int kClickWindowMs = 400;  // single click or drag: the action after the release
inline constexpr int kStepperDelayMs = 500; // stepper: the action after the last change
}  // namespace ControlTiming

// Reads a typed number in the C locale ("1e3", "-2.5", "+4", surrounding spaces allowed). Empty or
// unparsable text, "nan", "inf" and values beyond the float range give nothing.
std::optional<float> ParseTypedNumber(QStringView text);
// Reads a typed integer: whole numbers, or a decimal number truncated toward zero. Values beyond
// the int32 range saturate at its ends; "nan", "inf" and unparsable text give nothing.
std::optional<int32_t> ParseTypedInteger(QStringView text);
// "%d" of the value truncated toward zero, or "%0.2f"; a value that would show as "-0.00" shows
// "0.00".
QString FormatValue(float value, bool isInteger);

// The platform beep behind a hook that tests can count. setBeepHook returns the previous hook; an
// empty hook restores the platform beep.
void playBeep();
std::function<void()> setBeepHook(std::function<void()> hook);

// Cancel while a value field of the family is being edited (it has the focus and text that differs
// from its stored value) only abandons that edit: the field shows its stored value again and loses
// the keyboard focus. True when there was such an edit in the window of `anyWidget` (then the
// caller's window stays open).
bool AbandonFieldEdit(QWidget* anyWidget);

// The click window of a slider part, pad or dial (`myTimer`, `timesIsBroken`): a release starts it,
// a double click breaks it; when it ends unbroken, checkDoubleClick runs.
class ClickWindow {
public:
    ClickWindow(std::function<void()> checkDoubleClick);
    void released();
    void doubleClicked();
    bool isPending() const { return myTimer_.isPending(); }
    int timesIsBroken() const { return timesIsBroken_; }

private:
    int timesIsBroken_ = 0;
    DeferredAction myTimer_;
};
