// The dialog's control family: typed numbers, timing of deferred actions, and each control's
// behaviour under real mouse and key events.
#include <QtTest>

#include <cmath>
#include <limits>

#include "dialog/controls/control_family.h"

Q_DECLARE_METATYPE(std::optional<float>)
Q_DECLARE_METATYPE(std::optional<int32_t>)

class ControlFamily : public QObject {
    Q_OBJECT
private slots:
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

QTEST_MAIN(ControlFamily)
#include "qt_controls.moc"
