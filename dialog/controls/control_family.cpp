/*
 * Parses typed numbers and formats shown ones for the dialog's controls. It also routes the beep
 * through a replaceable hook, lets Cancel abandon a pending field edit, and implements the click
 * window. Both parsers first pass the text through asciiNumber, then rely on from_chars, which
 * does not depend on locale. readFinite rejects partial reads and non-finite values. playBeep and
 * setBeepHook share the hook, a function-local static. ClickWindow pairs a DeferredAction with
 * timesIsBroken_: released() clears the flag and starts the timer, and doubleClicked() sets it and
 * cancels, so the callback runs only while the flag is still 0.
 */
#include "control_family.h"

#include <QApplication>
#include <QWidget>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "value_field.h"

namespace {

// The text as plain ASCII without surrounding spaces and a leading '+', or empty when it holds
// anything else; from_chars reads the rest in the C locale whatever the process locale is.
std::string asciiNumber(QStringView text) {
    const QString trimmed = text.trimmed().toString();
    std::string s;
    s.reserve(size_t(trimmed.size()));
    for (QChar c : trimmed) {
        // Any non-ASCII character, such as a Unicode minus sign or a full-width digit, rejects the
        // whole text instead of being dropped.
        if (c.unicode() > 0x7f) return {};
        s.push_back(char(c.unicode()));
    }
    if (!s.empty() && s.front() == '+') {
        s.erase(0, 1);
        // from_chars does not accept a leading '+', so one is removed here. "++4" and "+-4" are
        // refused rather than read.
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return {};
    }
    return s;
}

std::optional<double> readFinite(const std::string& s) {
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
    // The ptr != end check catches trailing text such as "12abc". The general format accepts "inf"
    // and "nan", which isfinite then rejects.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::function<void()>& beepHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

std::optional<float> ParseTypedNumber(QStringView text) {
    const std::optional<double> value = readFinite(asciiNumber(text));
    // Converting a double beyond the float range would give infinity, so such a value is refused:
    // "1e39" gives nothing, while "3e38" reads.
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return float(*value);
}

std::optional<int32_t> ParseTypedInteger(QStringView text) {
    const std::string s = asciiNumber(text);
    if (s.empty()) return std::nullopt;
    long long whole = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, whole);
    constexpr long long lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Whole numbers are read as long long and then clamped, so "3000000000" gives 2147483647.
    if (ptr == end && ec == std::errc()) return int32_t(std::clamp(whole, lo, hi));
    // Beyond the long long range, the sign alone picks the end: "-99999999999999999999" gives the
    // int32 minimum.
    if (ptr == end && ec == std::errc::result_out_of_range) return s.front() == '-' ? int32_t(lo) : int32_t(hi);
    // A decimal or exponent form: truncated toward zero, saturated.
    const std::optional<double> value = readFinite(s);
    if (!value) return std::nullopt;
    // For example, "-2.7" truncates to -2, and "1e12" saturates at the int32 maximum.
    return int32_t(std::clamp(std::trunc(*value), double(lo), double(hi)));
}

QString FormatValue(float value, bool isInteger) {
    if (isInteger) {
        const double t = std::trunc(double(value));
        // NaN and infinity show as 0. The clamp keeps the cast to qint64 in range.
        const double clamped = std::isfinite(t) ? std::clamp(t, -2147483648.0, 2147483647.0) : 0.0;
        return QString::number(qint64(clamped));
    }
    QString text = QString::asprintf("%0.2f", double(value));
    // Small negative values such as -0.004 round to "-0.00" under %0.2f. They are shown as "0.00".
    if (text == QLatin1String("-0.00")) text = QStringLiteral("0.00");
    return text;
}

void playBeep() {
    // An empty hook falls through to the platform beep.
    if (beepHook())
        beepHook()();
    else
        QApplication::beep();
}

std::function<void()> setBeepHook(std::function<void()> hook) {
    std::function<void()> previous = std::move(beepHook());
    beepHook() = std::move(hook);
    return previous;
}

bool AbandonFieldEdit(QWidget* anyWidget) {
    if (!anyWidget) return false;
    QWidget* window = anyWidget->window();
    auto* field = qobject_cast<ValueField*>(window ? window->focusWidget() : nullptr);
    // Only a ValueField that is the window's focus widget, still has focus and has a pending edit
    // counts. In any other case the caller goes on and closes its window.
    if (!field || !field->hasFocus() || !field->hasPendingEdit()) return false;
    field->abandonEdit();
    return true;
}

ClickWindow::ClickWindow(std::function<void()> checkDoubleClick)
    : myTimer_(
          [this, check = std::move(checkDoubleClick)] {
              // The callback fires only while no double click has broken the current window.
              if (timesIsBroken_ == 0 && check) check();
          },
          nullptr) {}

void ClickWindow::released() {
    timesIsBroken_ = 0;
    myTimer_.start(ControlTiming::kClickWindowMs);
}

void ClickWindow::doubleClicked() {
    timesIsBroken_ = 1;
    myTimer_.cancel();
}
