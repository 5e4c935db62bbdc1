// The settings pages in a real dialog run over the in-process host: the enable rules as the
// controls show them, double-click defaults per layer, the coverage seed, the colour schema and
// ink count, the paper name, the layer tabs (re-render, add and delete, Reset All), pop-ups with
// codes from old records, and the rule that showing a record in the controls never changes it.
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "dialog/controls/clickable_text.h"
#include "dialog/controls/my_blick.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/controls/my_color_button.h"
#include "dialog/controls/my_img_button.h"
#include "dialog/controls/my_list.h"
#include "dialog/controls/my_rotor.h"
#include "dialog/controls/my_slider.h"
#include "dialog/controls/my_stepper.h"
#include "dialog/controls/my_text_field_integer.h"
#include "dialog/dialog_bridge.h"
#include "dialog/views/eyedropper.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "dialog/views/screen_capture.h"
#include "engine/platform/hooks.h"
#include "engine/presets/parameter_keys.h"
#include "engine/presets/preset_file.h"
#include "engine/render/palette.h"
#include "tests/dialog/dialog_session.h"
#include "tests/dialog_pages/screen_source_guard.h"

using qmtest::DialogSession;

namespace {

// Types a value into a field and applies it with Return, as a user does.
void typeInto(QLineEdit* field, const QString& text) {
    // Focus and select-all make the typed text replace the field's whole contents. Return is what
    // applies it.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}
void typeInto(MySliderQm3* slider, const QString& text) { typeInto(slider->iText(), text); }

// The field's whole text lies within it: nothing scrolled out of sight at either end.
bool showsWhole(QLineEdit* field) {
    // Measures the cursor's x at the end of the text, then at its start. A scrolled field would
    // put the start below 0 or the end past the width. The distance must also be at least the
    // text's advance, less 1 for rounding.
    field->setCursorPosition(int(field->text().size()));
    const int end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    field->setCursorPosition(0);
    const int start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    return start >= 0 && end < field->width() && end - start >= field->fontMetrics().horizontalAdvance(field->text()) - 1;
}

// A click on a tab or cross of the layer strip.
void clickTab(QWidget* tab) { QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(4, tab->height() / 2)); }

// The user picks an item of a pop-up.
void choose(QComboBox* popUp, int index) {
    // setCurrentIndex alone does not emit activated, the signal a user's pick sends, so it is
    // emitted by hand.
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

// A render that wrote nothing leaves the output all zero; this tells a real render apart.
bool anyNonZero(const std::vector<uint8_t>& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v != 0; });
}

// A picture of two colours far apart: the picture palette finds two inks whatever it is asked.
std::vector<uint16> twoColourPicture(int w, int h) {
    // Three 16-bit samples per pixel; the left half has one colour and the right half another.
    std::vector<uint16> samples(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16* p = &samples[(size_t(y) * w + x) * 3];
            const bool left = x < w / 2;
            p[0] = left ? 200 : 20;
            p[1] = left ? 30 : 40;
            p[2] = left ? 40 : 190;
        }
    return samples;
}

// The Basic presets shipped in the data folder.
QStringList basicPresets() {
    QStringList files;
    // The sort gives the presets a fixed order, so a failure names the same file on every run.
    const QString root = QString::fromStdString((qmtest::sourceDir() / "resources/data/QuillmarkIII/Presets/Basic").string());
    QDirIterator it(root, {QStringLiteral("*.qm3pst")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

// The first line is read and skipped unchecked, and the rest is parsed into the record. Only a
// file that won't open or has no first line returns false.
bool readPreset(const QString& path, ParameterRecord& record) {
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "r");
    if (!file) return false;
    char magic[256];
    const bool ok = std::fgets(magic, sizeof magic, file) != nullptr;
    if (ok) ReadPresetLines(file, record);
    std::fclose(file);
    return ok;
}

// A screen of one colour, wherever the test's windows are.
class OneColourScreen : public ScreenSource {
public:
    explicit OneColourScreen(QColor colour) : colour_(colour) {}
    QImage grabScreen() override {
        QImage image(geometry().size(), QImage::Format_RGB32);
        image.fill(colour_);
        return image;
    }
    // A 6000-square area from -2000, -2000 covers any window position the test can produce, so
    // every grab returns the colour.
    QRect geometry() const override { return QRect(-2000, -2000, 6000, 6000); }

private:
    QColor colour_;
};

// A slider of the pages and the record field it edits, named here apart from the dialog's own
// table so that a row there pointing at the wrong field or handler shows.
struct SliderCase {
    const char* name;
    int page;
    // A pointer to the dialog's member, so each row names which slider object to type into.
    MySliderQm3* dialogmainQm3::*slider;
    const char* typed;
    double (*field)(const ParameterRecord& record, int layer);  // layer: the block the page edits
};
// LAYER_FIELD reads the named field of the given layer block. RECORD_FIELD ignores the layer, for
// the page-2 settings that are not per layer.
#define LAYER_FIELD(f) [](const ParameterRecord& r, int layer) { return double(r.layer[layer].f); }
#define RECORD_FIELD(f) [](const ParameterRecord& r, int) { return double(r.f); }
// Each typed value must differ from what the record held before, or the row fails at the check
// that the field changed.
const SliderCase kSliderCases[] = {
    {"SSpace", 0, &dialogmainQm3::SSpace, "33", LAYER_FIELD(Sps)},
    {"SOffset", 0, &dialogmainQm3::SOffset, "-41", LAYER_FIELD(Ofs)},
    {"SWidth", 0, &dialogmainQm3::SWidth, "57", LAYER_FIELD(Wdt)},
    {"SThreshold", 0, &dialogmainQm3::SThreshold, "-13", LAYER_FIELD(Tsh)},
    {"SBRelief", 0, &dialogmainQm3::SBRelief, "27", LAYER_FIELD(Rlf)},
    {"SFrequency", 0, &dialogmainQm3::SFrequency, "44", LAYER_FIELD(Frq)},
    {"SAmplitude", 0, &dialogmainQm3::SAmplitude, "-35", LAYER_FIELD(Amp)},
    {"SShift", 0, &dialogmainQm3::SShift, "12", LAYER_FIELD(Sft)},
    {"SContrast", 0, &dialogmainQm3::SContrast, "19", LAYER_FIELD(Cnr)},
    {"SNoise", 1, &dialogmainQm3::SNoise, "61", LAYER_FIELD(Nis)},
    {"SDiscontinuous", 1, &dialogmainQm3::SDiscontinuous, "24", LAYER_FIELD(Dcn)},
    {"SDiscontinuousRandom", 1, &dialogmainQm3::SDiscontinuousRandom, "71", LAYER_FIELD(DcR)},
    {"SDiscontinuousShift", 1, &dialogmainQm3::SDiscontinuousShift, "-18", LAYER_FIELD(DcS)},
    {"SDiscontinuousLenght", 1, &dialogmainQm3::SDiscontinuousLenght, "83", LAYER_FIELD(DcL)},
    {"SLoNoiseIntensity", 1, &dialogmainQm3::SLoNoiseIntensity, "37", LAYER_FIELD(LnI)},
    {"SLoNoiseScale", 1, &dialogmainQm3::SLoNoiseScale, "150", LAYER_FIELD(LnS)},
    {"SRoughnessIntensity", 1, &dialogmainQm3::SRoughnessIntensity, "29", LAYER_FIELD(RgI)},
    {"SRoughnessScale", 1, &dialogmainQm3::SRoughnessScale, "120", LAYER_FIELD(RgS)},
    {"SRoughnessShift", 1, &dialogmainQm3::SRoughnessShift, "66", LAYER_FIELD(RgF)},
    {"SCoverage", 1, &dialogmainQm3::SCoverage, "75", LAYER_FIELD(Cvr)},
    {"SCoverageScale", 1, &dialogmainQm3::SCoverageScale, "45", LAYER_FIELD(CvS)},
    {"SCoverageContrast", 1, &dialogmainQm3::SCoverageContrast, "22", LAYER_FIELD(CvC)},
    {"SEdgeWidth", 1, &dialogmainQm3::SEdgeWidth, "31", LAYER_FIELD(EdW)},
    {"SNInk", 2, &dialogmainQm3::SNInk, "3", RECORD_FIELD(NInk)},
    {"SPaperScale", 2, &dialogmainQm3::SPaperScale, "140", RECORD_FIELD(PrSl)},
    {"SPaperIntensity", 2, &dialogmainQm3::SPaperIntensity, "25", RECORD_FIELD(PrIn)},
    {"SPaperColorize", 2, &dialogmainQm3::SPaperColorize, "60", RECORD_FIELD(PrCz)},
    {"SInkOpacity", 2, &dialogmainQm3::SInkOpacity, "-30", RECORD_FIELD(IkOp)},
    {"SEmboss", 2, &dialogmainQm3::SEmboss, "42", RECORD_FIELD(EmDp)},
};
#undef LAYER_FIELD
#undef RECORD_FIELD

}  // namespace

// Opens the real dialog through DialogSession for each test. Each callback runs with the dialog
// open and ends with OK or Cancel, and the record is checked inside the callback or after run
// returns.
class SettingsPages : public QObject {
    Q_OBJECT
    int threads_ = 1;
private slots:
    // The renders here only have to happen (the bytes are the same on any number of threads); one
    // thread keeps the suite quick on a busy machine.
    void initTestCase() {
        // The previous thread count is kept so cleanupTestCase can restore it.
        threads_ = omp_get_max_threads();
        omp_set_num_threads(1);
    }
    void cleanupTestCase() { omp_set_num_threads(threads_); }

    void geometryFamiliesEnableTheirControls_data() {
        QTest::addColumn<int>("geometry");
        QTest::addColumn<bool>("big");
        // Letters are appended in the order R C S F A U L then X, the order the expected strings
        // are written in.
        QTest::addColumn<QString>("enabled");  // R rotation, C centre, S shift, F frequency, A amplitude, U dots, L link, X cross
        QTest::newRow("Lines with dots") << 0 << true << "RUL";
        QTest::newRow("Waves 2") << 2 << false << "RSFAU";
        QTest::newRow("Rings") << 8 << false << "CUX";
        QTest::newRow("Spiral Waves 3") << 21 << true << "RCSFAULX";
        QTest::newRow("Star 6") << 43 << false << "RCAUX";
        QTest::newRow("Iso Lines 1") << 45 << true << "SF";
        QTest::newRow("Iso Lines 2") << 46 << false << "F";
    }
    void geometryFamiliesEnableTheirControls() {
        QFETCH(int, geometry);
        QFETCH(bool, big);
        QFETCH(QString, enabled);
        DialogSession session(64, 48);
        QString shown;
        session.run([&](dialogmainQm3& c) {
            // The box is clicked only when its state differs, since a click toggles it.
            if (big != c.iUseCircles->isChecked()) QTest::mouseClick(c.iUseCircles, Qt::LeftButton);
            // The pop-up index is the geometry code stored in Gmt.
            choose(c.iPattern, geometry);
            QCOMPARE(int(session.record().layer[0].Gmt), geometry);
            QCOMPARE(session.record().layer[0].Big != 0, big);
            const std::pair<QWidget*, QChar> controls[] = {{c.SRotation, 'R'}, {c.SCenterPos, 'C'}, {c.SShift, 'S'},
                                                           {c.SFrequency, 'F'}, {c.SAmplitude, 'A'}, {c.iUseCircles, 'U'},
                                                           {c.iLinkWidth, 'L'}};
            for (const auto& [w, letter] : controls)
                if (w->isEnabled()) shown += letter;
            // The centre pad's cross is read from the preview, since it is no separate control.
            if (c.iPreview->drawsCrossHair()) shown += 'X';
            QVERIFY(c.SWidth->isEnabled() && c.iPattern->isEnabled());
            c.iOKBtn->click();
        });
        // Compared after run returns, so a callback that stopped early leaves shown short and
        // fails here.
        QCOMPARE(shown, enabled);
    }

    void layerViewLocksTheLayerPages_data() {
        QTest::addColumn<bool>("layerTwo");
        QTest::addColumn<QString>("tab");  // the tab clicked on the Engraving page
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("interfere");
        // An empty tab clicks nothing and leaves the strip as it opened.
        QTest::newRow("one layer, Composite") << false << "" << true << false;
        QTest::newRow("one layer, Original") << false << "Original" << false << false;
        QTest::newRow("two layers, Composite") << true << "Composite" << false << true;
        QTest::newRow("two layers, Layer One") << true << "Layer One" << true << true;
        QTest::newRow("two layers, Layer Two") << true << "Layer Two" << true << true;
        QTest::newRow("two layers, Original") << true << "Original" << false << false;
    }
    void layerViewLocksTheLayerPages() {
        QFETCH(bool, layerTwo);
        QFETCH(QString, tab);
        QFETCH(bool, open);
        QFETCH(bool, interfere);
        DialogSession session(64, 48);
        // Each flag starts opposite to its expected value, so if the callback never ran the
        // comparisons fail.
        bool noiseOpen = !open, engravingOpen = !open, interfereOn = !interfere;
        session.run([&](dialogmainQm3& c) {
            LayersUICocoaQm3& strip = *c.iLayersUI;
            if (layerTwo) clickTab(strip.SAddLayer);
            const std::pair<QString, QWidget*> tabs[] = {{"Composite", strip.SComposite}, {"Layer One", strip.SLayerOne},
                                                         {"Layer Two", strip.SLayerTwo}, {"Original", strip.SOriginal}};
            for (const auto& [name, w] : tabs)
                if (name == tab) clickTab(w);
            engravingOpen = c.SWidth->isEnabled() && c.SSpace->isEnabled() && c.iPattern->isEnabled();
            interfereOn = c.iInterfere->isEnabled();
            // The Noise page's controls are read after switching to it, index 1.
            c.iTabView->setCurrentIndex(1);
            noiseOpen = c.SNoise->isEnabled() && c.SCoverage->isEnabled() && c.iEdgeType->isEnabled();
            c.iOKBtn->click();
        });
        QCOMPARE(engravingOpen, open);
        QCOMPARE(noiseOpen, open);
        QCOMPARE(interfereOn, interfere);
    }

    // Every slider of the pages, typed into as a user does, stores into its own field of the block
    // its page edits (layer two's here) and into nothing else.
    void everySliderStoresIntoItsField_data() {
        QTest::addColumn<int>("index");
        // One data row per table entry, named after the slider, so a failure names the control.
        for (int i = 0; i < int(std::size(kSliderCases)); ++i) QTest::newRow(kSliderCases[i].name) << i;
    }
    void everySliderStoresIntoItsField() {
        QFETCH(int, index);
        const SliderCase& row = kSliderCases[index];
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            clickTab(c.iLayersUI->SAddLayer);  // the Engraving and Noise pages edit layer two
            c.iTabView->setCurrentIndex(row.page);
            MySliderQm3* slider = c.*row.slider;
            slider->setEnabled(true);  // whatever the enable rules say of this record
            // A copy, while after is a reference to the live record.
            const ParameterRecord before = session.record();
            typeInto(slider, QString::fromLatin1(row.typed));
            const ParameterRecord& after = session.record();
            // The stored value must equal the typed text read as a number.
            QCOMPARE(row.field(after, 1), std::strtod(row.typed, nullptr));
            QVERIFY(row.field(before, 1) != row.field(after, 1));
            // That field alone changed.
            int changed = 0;
            // Counts every parameter key whose value moved, integers compared as doubles. Exactly
            // one may differ.
            for (const ParameterKey& key : parameterKeys()) {
                const bool f = key.type == KeyType::Float;
                const double a = f ? getFloatField(before, key) : double(getIntegerField(before, key));
                const double b = f ? getFloatField(after, key) : double(getIntegerField(after, key));
                if (a != b) ++changed;
            }
            QCOMPARE(changed, 1);
            c.iOKBtn->click();
        });
    }

    void coverageOfExactlyHundredClosesItsControls() {
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(1);
            QWidget* coverageControls[] = {c.SCoverageScale, c.SCoverageContrast, c.iCoverageInvert, c.iCoverageSmooth,
                                           c.iRandom, c.iRandomE};
            // Just under 100, every coverage control stays open; the cut is at exactly 100.
            typeInto(c.SCoverage, QStringLiteral("99.5"));
            QCOMPARE(session.record().layer[0].Cvr, 99.5f);
            for (QWidget* w : coverageControls) QVERIFY(w->isEnabled());
            typeInto(c.SCoverage, QStringLiteral("100"));
            QCOMPARE(session.record().layer[0].Cvr, 100.0f);
            for (QWidget* w : coverageControls) QVERIFY(!w->isEnabled());
            c.iOKBtn->click();
        });
    }

    void doubleClickRestoresTheEditedLayersDefault_data() {
        QTest::addColumn<bool>("layerTwo");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("angle");
        // Each row's numbers are that layer's defaults: layer one width 8 and angle 30, layer two
        // 20 and 120.
        QTest::newRow("Layer One") << false << 8.0f << 30.0f;
        QTest::newRow("Layer Two") << true << 20.0f << 120.0f;
    }
    void doubleClickRestoresTheEditedLayersDefault() {
        QFETCH(bool, layerTwo);
        QFETCH(float, width);
        QFETCH(float, angle);
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            ParameterRecord& r = session.record();
            // A second layer is added in both rows, so both blocks exist and the untouched one can
            // be checked.
            clickTab(c.iLayersUI->SAddLayer);
            clickTab(layerTwo ? c.iLayersUI->SLayerTwo : c.iLayersUI->SLayerOne);
            const int edited = layerTwo ? 1 : 0;
            typeInto(c.SWidth, QStringLiteral("55"));
            QCOMPARE(r.layer[edited].Wdt, 55.0f);
            // A double-click on the slider part, not the field, restores the default.
            QTest::mouseDClick(c.SWidth->iSlider(), Qt::LeftButton, {}, QPoint(30, 10));
            QCOMPARE(r.layer[edited].Wdt, width);
            QCOMPARE(c.SWidth->Value(), width);
            QTest::mouseDClick(c.SRotation, Qt::LeftButton, {}, QPoint(20, 20));
            QCOMPARE(r.layer[edited].Ang, angle);
            QCOMPARE(r.layer[1 - edited].Wdt, layerTwo ? 8.0f : 20.0f);  // the other block is left alone
            c.iOKBtn->click();
        });
    }

    void padsRestoreTheirDefaultsAndStoreTheirValues() {
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            ParameterRecord& r = session.record();
            choose(c.iPattern, 9);  // rings open the centre pad
            // The pad's value is set and its action sent as a drag would. The stored CnY is 30 for
            // the pad's -30, so the vertical axis flips sign on the way to the record.
            c.SCenterPos->SetCrossHairValues(40, -30);
            emit c.SCenterPos->actionSent();
            QCOMPARE(r.layer[0].CnX, 40.0f);
            QCOMPARE(r.layer[0].CnY, 30.0f);
            // A double-click on the pad restores the centre to 0, 0.
            QTest::mouseDClick(c.SCenterPos, Qt::LeftButton, {}, QPoint(40, 40));
            QCOMPARE(r.layer[0].CnX, 0.0f);
            QCOMPARE(r.layer[0].CnY, 0.0f);
            c.iTabView->setCurrentIndex(2);
            typeInto(c.SEmboss, QStringLiteral("30"));  // depth opens the light pad
            QVERIFY(c.SEmbossPos->isEnabled());
            c.SEmbossPos->SetValues(10, 70);
            emit c.SEmbossPos->actionSent();
            QCOMPARE(r.EmAl, 10.0f);
            QCOMPARE(r.EmBt, 70.0f);
            // The light pad's default is 45, 45.
            QTest::mouseDClick(c.SEmbossPos, Qt::LeftButton, {}, QPoint(40, 40));
            QCOMPARE(r.EmAl, 45.0f);
            QCOMPARE(r.EmBt, 45.0f);
            c.iOKBtn->click();
        });
    }

    // An angle typed beyond the +-3600 the record keeps is stored as the end, and the dial or pad
    // shows what is stored; its field shows the value whole.
    void typedAnglesBeyondTheRangeShowAsStored_data() {
        // Every control gets the same stored end of -3600 or 3600.
        QTest::addColumn<int>("control");  // 0 the dial, 1 the light's angle, 2 its height
        QTest::addColumn<QString>("typed");
        QTest::addColumn<float>("stored");
        QTest::newRow("dial 5000") << 0 << "5000" << 3600.0f;
        QTest::newRow("dial -9999") << 0 << "-9999" << -3600.0f;
        QTest::newRow("dial -725 within") << 0 << "-725" << -725.0f;
        QTest::newRow("light angle 5000") << 1 << "5000" << 3600.0f;
        QTest::newRow("light angle -9999") << 1 << "-9999" << -3600.0f;
        QTest::newRow("light height 9999") << 2 << "9999" << 3600.0f;
    }
    void typedAnglesBeyondTheRangeShowAsStored() {
        QFETCH(int, control);
        QFETCH(QString, typed);
        QFETCH(float, stored);
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            const ParameterRecord& r = session.record();
            QLineEdit* field = c.SRotation->iText();
            if (control > 0) {
                c.iTabView->setCurrentIndex(2);
                typeInto(c.SEmboss, QStringLiteral("30"));  // depth opens the light pad
                // The light pad's two fields are cast to QLineEdit so one typeInto call serves all
                // three controls.
                field = control == 1 ? static_cast<QLineEdit*>(c.SEmbossPos->iAlphaBlickE())
                                     : static_cast<QLineEdit*>(c.SEmbossPos->iBetaBlickE());
            }
            typeInto(field, typed);
            // The field must show the stored value in the dialog's own format, not what was typed.
            const QString text = FormatValue(stored, false);
            switch (control) {
                case 0:
                    QCOMPARE(r.layer[0].Ang, stored);
                    QCOMPARE(c.SRotation->iValue(), stored);
                    break;
                case 1:
                    QCOMPARE(r.EmAl, stored);
                    QCOMPARE(c.SEmbossPos->AlphaValue(), stored);
                    break;
                default:
                    QCOMPARE(r.EmBt, stored);
                    QCOMPARE(c.SEmbossPos->iBetaValue(), stored);
                    break;
            }
            QCOMPARE(field->text(), text);
            QVERIFY2(showsWhole(field), qPrintable(text));
            // The longest value any of them holds shows whole too.
            field->setText(QStringLiteral("-3600.00"));
            QVERIFY(showsWhole(field));
            c.iOKBtn->click();
        });
    }

    // The dial's handle never lies under its field or stepper, so a press on it at any angle
    // reaches the dial.
    void theDialsHandleIsClearOfItsFieldAndStepper() {
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            MyRotorQm3& dial = *c.SRotation;
            // Every whole degree is checked.
            for (int angle = 0; angle < 360; ++angle) {
                // The handle is a circle of radius 5 drawn with a line of 1.
                const QPointF centre = RotorMath::handleCentre(angle, dial.width(), dial.height());
                for (QWidget* part : {static_cast<QWidget*>(dial.iText()), static_cast<QWidget*>(dial.iStepper())}) {
                    const QRectF r = QRectF(part->geometry());
                    // Clamping the handle centre into the part's rectangle gives the rectangle's
                    // nearest point. More than 5.5 away means the radius of 5 plus half the line
                    // of 1 stays clear.
                    const QPointF nearest(std::clamp(centre.x(), r.left(), r.right()), std::clamp(centre.y(), r.top(), r.bottom()));
                    QVERIFY2(QLineF(centre, nearest).length() > 5.5, qPrintable(QString::number(angle)));
                }
            }
            // A press on the handle at 90 degrees turns the dial there, not the stepper.
            c.SRotation->SetValue(90);
            const QPoint handle = RotorMath::handleCentre(90, dial.width(), dial.height()).toPoint();
            // No child widget lies at the handle, so the press goes to the dial itself.
            QCOMPARE(dial.childAt(handle), nullptr);
            QTest::mousePress(&dial, Qt::LeftButton, {}, handle);
            // The release, 3 pixels off, still counts as a press on the handle.
            QTest::mouseRelease(&dial, Qt::LeftButton, {}, handle + QPoint(0, 3));
            // Within 10 degrees of 90, so the press turned the dial instead of jumping it
            // elsewhere.
            QVERIFY(std::fabs(dial.iValue() - 90.0f) < 10.0f);
            QVERIFY(dial.clickWindow().isPending());
            c.iOKBtn->click();
        });
    }

    void seedFieldKeepsTheStoresRange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<uint>("stored");
        // The rows match a value taken modulo 1000 into 0 to 999: 1500 and -1500 give 500, and -1
        // gives 999.
        QTest::newRow("1500") << "1500" << 500u;
        QTest::newRow("-1500") << "-1500" << 500u;
        QTest::newRow("-1") << "-1" << 999u;
        QTest::newRow("999") << "999" << 999u;
    }
    void seedFieldKeepsTheStoresRange() {
        QFETCH(QString, typed);
        QFETCH(uint, stored);
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(1);
            // Coverage below 100 keeps the seed field open; at 100 it is closed.
            typeInto(c.SCoverage, QStringLiteral("50"));
            typeInto(c.iRandomE, typed);
            QCOMPARE(session.record().layer[0].CvR, uint32_t(stored));
            QCOMPARE(c.iRandomE->text(), QString::number(stored));
            c.iOKBtn->click();
        });
    }

    void randomKeepsDrawingNewSeeds() {
        DialogSession session(64, 48);
        std::set<uint32_t> seeds;
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(1);
            typeInto(c.SCoverage, QStringLiteral("50"));
            for (int i = 0; i < 8; ++i) {
                QTest::mouseClick(c.iRandom, Qt::LeftButton);  // each press re-renders
                const uint32_t seed = session.record().layer[0].CvR;
                // Every drawn seed stays under 1000, the range the seed field keeps.
                QVERIFY(seed < 1000);
                QCOMPARE(c.iRandomE->iValue(), int32_t(seed));
                seeds.insert(seed);
            }
            c.iOKBtn->click();
        });
        // Eight draws must give at least 6 different seeds, allowing a couple of repeats.
        QVERIFY(seeds.size() >= 6);
    }

    void colourSchemaResetsInkEditsAndShowsItsInkCount_data() {
        QTest::addColumn<int>("schema");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("nink");  // the record's ink count afterwards
        QTest::newRow("one ink") << 0 << 1 << 4;
        // The two-colour picture gives only two inks, so both the shown count and the record's
        // NInk drop to 2.
        QTest::newRow("picture inks: cut to what the picture gives") << 1 << 2 << 2;
        QTest::newRow("CMYK") << 2 << 4 << 4;
        // The other schemas show their own fixed count and leave the record's NInk at 4.
        QTest::newRow("RGB") << 3 << 3 << 4;
        QTest::newRow("original colours") << 4 << 1 << 4;
    }
    void colourSchemaResetsInkEditsAndShowsItsInkCount() {
        QFETCH(int, schema);
        QFETCH(int, shown);
        QFETCH(int, nink);
        DialogSession session(64, 48, twoColourPicture(64, 48));
        session.record().NInk = 4;
        session.record().ClSt = schema == 2 ? 3 : 2;  // start elsewhere
        // Every difference table starts non-zero, so the check below shows that changing the
        // schema cleared all three.
        for (int i = 0; i < 12; ++i) session.record().PaletteColorADD[i] = session.record().PaletteCMYKADD[i] = 7;
        for (int i = 0; i < 9; ++i) session.record().PaletteRGBADD[i] = -9;
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(2);
            // Selecting plate 3, beyond most schemas' inks, checks that the change brings the
            // selection back under the new count.
            _iCurrentPlate = 3;
            choose(c.iColorScheme, schema);
            const ParameterRecord& r = session.record();
            QCOMPARE(int(r.ClSt), schema);
            for (int i = 0; i < 12; ++i) QVERIFY(r.PaletteColorADD[i] == 0 && r.PaletteCMYKADD[i] == 0);
            for (int i = 0; i < 9; ++i) QCOMPARE(r.PaletteRGBADD[i], 0);
            QCOMPARE(int(c.SNInk->Value()), shown);
            QCOMPARE(int(_iNPal), shown);
            QCOMPARE(r.NInk, nink);
            QVERIFY(_iCurrentPlate < _iNPal);
            // Only picture inks let the user change the ink count.
            QCOMPARE(c.SNInk->isEnabled(), schema == 1);
            c.iOKBtn->click();
        });
    }

    void inkCountClearsTheRemovedColours() {
        DialogSession session(64, 48, twoColourPicture(64, 48));
        ParameterRecord& r = session.record();
        r.ClSt = 1;
        r.NInk = 2;
        r.removedColors[0] = 1;
        r.removedColors[1] = 0;
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(2);
            typeInto(c.SNInk, QStringLiteral("3"));
            QCOMPARE(r.NInk, 3);  // the record keeps the count asked for ...
            // Each removed-colour slot reads -1 after the change of count.
            for (int8_t slot : r.removedColors) QCOMPARE(int(slot), -1);
            QCOMPARE(int(_iNPal), 2);  // ... the picture gives two
            QCOMPARE(int(c.SNInk->Value()), 2);
            c.iOKBtn->click();
        });
    }

    void paperSolidInAnyCase_data() {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("schema");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<bool>("opacity");
        QTest::newRow("Solid") << "Solid" << 1 << true << true;
        QTest::newRow("SOLID") << "SOLID" << 1 << true << true;
        // With original colours the paper colour stays open but ink opacity closes.
        QTest::newRow("solid, original colours") << "solid" << 4 << true << false;
        QTest::newRow("None") << "None" << 1 << false << false;
    }
    void paperSolidInAnyCase() {
        QFETCH(QString, paper);
        QFETCH(int, schema);
        QFETCH(bool, colour);
        QFETCH(bool, opacity);
        DialogSession session(64, 48);
        // At most size - 1 bytes are copied.
        std::strncpy(session.record().PrNm, paper.toLatin1().constData(), sizeof session.record().PrNm - 1);
        session.record().ClSt = uint8_t(schema);
        session.record().PrSc = 1;
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(2);
            QCOMPARE(c.SPaperColor->isEnabled(), colour);
            QCOMPARE(c.SInkOpacity->isEnabled(), opacity);
            // In every row the paper-type pop-up and the three paper sliders are closed.
            QVERIFY(!c.iPaperType->isEnabled());
            QVERIFY(!c.SPaperScale->isEnabled() && !c.SPaperIntensity->isEnabled() && !c.SPaperColorize->isEnabled());
            c.iOKBtn->click();
        });
    }

    void layerTabsReRenderWithTwoLayers() {
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            LayersUICocoaQm3& strip = *c.iLayersUI;
            clickTab(strip.SAddLayer);
            typeInto(c.SWidth, QStringLiteral("60"));  // layer two differs from layer one
            // Clears the output, clicks the tab and returns what that click rendered. QVERIFY
            // returns from its function on failure, and this lambda returns a vector, so the check
            // sits in its own void lambda. A failure there is still recorded, but the empty bytes
            // are returned.
            auto renderAfter = [&](QWidget* tab) {
                session.clearOut();
                clickTab(tab);
                const std::vector<uint8_t> out = session.outBytes();
                [&] { QVERIFY(anyNonZero(out)); }();
                return out;
            };
            const auto one = renderAfter(strip.SLayerOne);
            // After the Layer One tab the layer state reads 1.
            QCOMPARE(GetLayersUIState(), int16_t(1));
            const auto two = renderAfter(strip.SLayerTwo);
            const auto both = renderAfter(strip.SComposite);
            const auto original = renderAfter(strip.SOriginal);
            // Composite, each layer alone and the original must all render differently.
            QVERIFY(one != two && one != both && two != both && both != original);
            // Rendering layer one again must give the same bytes as the first time.
            QCOMPARE(renderAfter(strip.SLayerOne), one);
            c.iOKBtn->click();
        });
    }

    void addDeleteAndAddAgainKeepBothBlocks() {
        DialogSession session(64, 48);
        ParameterRecord& r = session.record();
        // Different widths and geometries let the blocks be told apart after they swap.
        r.layer[0].Wdt = 11;
        r.layer[0].Gmt = 9;
        r.layer[1].Wdt = 33;
        r.layer[1].Gmt = 30;
        const PatternLayerParams first = r.layer[0], second = r.layer[1];
        // Compares whole blocks byte for byte, so every field counts.
        auto same = [](const PatternLayerParams& a, const PatternLayerParams& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        session.run([&](dialogmainQm3& c) {
            LayersUICocoaQm3& strip = *c.iLayersUI;
            clickTab(strip.SAddLayer);
            QCOMPARE(int(r.L2Ex), 1);
            // The Engraving page edits layer two as soon as it is added.
            QCOMPARE(strip.Get_m_StateEngraving(), uint8_t(2));
            QCOMPARE(c.SWidth->Value(), 33.0f);  // the page edits layer two at once
            QVERIFY(same(r.layer[1], second));
            clickTab(strip.SDelLayer1);  // delete layer one: the blocks change places
            QCOMPARE(int(r.L2Ex), 0);
            QCOMPARE(strip.Get_m_StateEngraving(), uint8_t(1));
            QVERIFY(same(r.layer[0], second) && same(r.layer[1], first));
            QCOMPARE(c.SWidth->Value(), 33.0f);
            // Always composite shows only while a second layer exists.
            QVERIFY(!c.iAlwaysComposite->isVisible());
            clickTab(strip.SAddLayer);  // the first layer's settings come back as layer two
            QVERIFY(same(r.layer[1], first));
            QVERIFY(c.iAlwaysComposite->isVisible());
            // The cross hidden under the pointer comes back without its hover image.
            QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(strip.SDelLayer2->mapToGlobal(QPoint(8, 8))));
            QApplication::sendEvent(strip.SDelLayer2, &enter);
            // The hover look is set before the cross is clicked and hidden.
            QCOMPARE(strip.SDelLayer2->shownImage(), ImgButtonLook::Act);
            clickTab(strip.SDelLayer2);
            QCOMPARE(int(r.L2Ex), 0);
            // The add is sent through the signal directly, with no mouse event on the strip.
            emit strip.SAddLayer->actionSent();
            QVERIFY(same(r.layer[1], first));
            QVERIFY(strip.SDelLayer2->isVisible());
            // Back on show, the cross has its plain look, not the hover look from before it was
            // hidden.
            QCOMPARE(strip.SDelLayer2->shownImage(), ImgButtonLook::Pas);
            c.iOKBtn->click();
        });
    }

    // "Always composite" shows with a second layer in a place kept for it: the preset lists below
    // it do not move.
    void thePresetListsStayWhereTheyAre() {
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            auto listTop = [&] {
                // Pending layout requests run first, so the position read below is the laid-out
                // one.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // Measured in the main window's coordinates, so a shift anywhere above the list
                // shows.
                return c.iMyListBasic->mapTo(c.dialogMainWindow, QPoint(0, 0)).y();
            };
            const int before = listTop();
            QVERIFY(!c.iAlwaysComposite->isVisible());
            clickTab(c.iLayersUI->SAddLayer);
            QVERIFY(c.iAlwaysComposite->isVisible());
            QCOMPARE(listTop(), before);
            c.iOKBtn->click();
        });
    }

    void resetAllLeavesNoPageOnAHiddenLayer_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("engravingAfter");
        QTest::addColumn<int>("specialAfter");
        // Before: Engraving on Layer Two, Special on Original.
        QTest::newRow("Reset All on the Special page") << 2 << 0 << 0;
        QTest::newRow("Reset All on the Engraving page") << 0 << 0 << 3;
    }
    void resetAllLeavesNoPageOnAHiddenLayer() {
        QFETCH(int, page);
        QFETCH(int, engravingAfter);
        QFETCH(int, specialAfter);
        DialogSession session(64, 48);
        session.run([&](dialogmainQm3& c) {
            LayersUICocoaQm3& strip = *c.iLayersUI;
            clickTab(strip.SAddLayer);
            // Layer two is given a non-default width, so Reset All can be seen to restore 20.
            typeInto(c.SWidth, QStringLiteral("70"));
            c.iTabView->setCurrentIndex(2);
            // The Special page is set to Original before the tested page is chosen.
            clickTab(strip.SOriginal);
            c.iTabView->setCurrentIndex(page);
            clickTab(strip.SResetAll);
            const ParameterRecord& r = session.record();
            QCOMPARE(int(r.L2Ex), 0);
            // Reset All removes the second layer and gives its block the default width.
            QCOMPARE(r.layer[1].Wdt, 20.0f);
            QCOMPARE(int(strip.Get_m_StateEngraving()), engravingAfter);
            QCOMPARE(int(strip.Get_m_StateSpecial()), specialAfter);
            c.iTabView->setCurrentIndex(0);
            QCOMPARE(c.SWidth->Value(), 8.0f);  // the Engraving page shows layer one again
            QVERIFY(c.SWidth->isEnabled());
            typeInto(c.SWidth, QStringLiteral("12"));
            QCOMPARE(r.layer[0].Wdt, 12.0f);
            QCOMPARE(r.layer[1].Wdt, 20.0f);
            c.iOKBtn->click();
        });
    }

    void popUpsShowOldCodesWithinTheirItems() {
        DialogSession session(64, 48);
        ParameterRecord& r = session.record();
        r.layer[0].Inv = -1;  // the stores carry -1
        session.run([&](dialogmainQm3& c) {
            QCOMPARE(c.iInvert->currentIndex(), 0);
            QCOMPARE(int(r.layer[0].Inv), -1);  // showing changes nothing
            typeInto(c.SSpace, QStringLiteral("16"));
            QCOMPARE(int(r.layer[0].Inv), 0);  // an edit stores what the page shows
            // -1 clears the pop-up's selection, and activated is emitted as if the user had done
            // it.
            c.iPattern->setCurrentIndex(-1);
            emit c.iPattern->activated(-1);
            QCOMPARE(int(r.layer[0].Gmt), 1);  // no selection is never stored
            c.iOKBtn->click();
        });
    }

    void eyedropperStoresOnlyAwayFromItsButtons_data() {
        QTest::addColumn<int>("releaseOver");  // 0 the preview, 1 the eyedropper, 2 choose colour, 3 Cancel, 4 Escape
        QTest::newRow("over the preview: stored") << 0;
        QTest::newRow("over the eyedropper") << 1;
        QTest::newRow("over choose colour") << 2;
        QTest::newRow("over Cancel") << 3;
        QTest::newRow("Escape") << 4;
    }
    void eyedropperStoresOnlyAwayFromItsButtons() {
        QFETCH(int, releaseOver);
        // Every pixel the eyedropper reads has this colour.
        OneColourScreen screen(QColor(40, 150, 220));
        SourceGuard screenGuard(&screen);
        DialogSession session(64, 48);
        // Schema 0 stores the ink's colour itself, so the starting ink is {10, 20, 30}.
        session.record().ClSt = 0;
        session.record().PaletteColorADD[0] = 10;
        session.record().PaletteColorADD[1] = 20;
        session.record().PaletteColorADD[2] = 30;
        bool stillOpen = false;
        TPalItem shownAfter{};
        session.run([&](dialogmainQm3& c) {
            c.iTabView->setCurrentIndex(2);
            QVERIFY(c.iEyeDrop->isEnabled());
            QTest::mouseClick(c.iEyeDrop, Qt::LeftButton);
            QVERIFY(c.eyedropper() && c.eyedropper()->isRunning());
            // State 1 while the tool runs; it must be 0 once the tool ends.
            QCOMPARE(c.iEyeDrop->state(), int64_t(1));
            QTest::mouseMove(c.iPreview, QPoint(30, 30));
            QCOMPARE(iPalette[0].b, uint8_t(220));  // the ink follows the pointer live
            QWidget* targets[] = {c.iPreview, c.iEyeDrop, c.iChooseColor, c.iCancelBtn};
            // Rows 0 to 3 release a click over the target, and row 4 ends the tool with Escape.
            if (releaseOver < 4) {
                QTest::mouseMove(targets[releaseOver], QPoint(4, 4));
                QTest::mouseClick(targets[releaseOver], Qt::LeftButton, {}, QPoint(4, 4));
            } else {
                QTest::keyClick(c.iPreview, Qt::Key_Escape);
            }
            QVERIFY(!c.eyedropper() || !c.eyedropper()->isRunning());
            QCOMPARE(c.iEyeDrop->state(), int64_t(0));
            QVERIFY(!c.iEyeDrop->isHighlighted());  // the pressed look ends with the tool
            shownAfter = iPalette[0];
            stillOpen = c.dialogMainWindow->isVisible();
            c.iOKBtn->click();
        });
        QVERIFY(stillOpen);  // the release over Cancel was the eyedropper's, not the button's
        const ParameterRecord& r = session.record();
        // Only a release over the preview stores the screen colour, as the colour itself under
        // schema 0.
        if (releaseOver == 0) {
            QCOMPARE(r.PaletteColorADD[0], 40);
            QCOMPARE(r.PaletteColorADD[1], 150);
            QCOMPARE(r.PaletteColorADD[2], 220);
        } else {
            QCOMPARE(r.PaletteColorADD[0], 10);
            QCOMPARE(r.PaletteColorADD[1], 20);
            QCOMPARE(r.PaletteColorADD[2], 30);
            QCOMPARE(shownAfter.r, uint8_t(10));  // the ink has its colour back
            QCOMPARE(shownAfter.b, uint8_t(30));
        }
    }

    // Every Basic preset shown in the controls, and each handler run over what they show, leaves
    // the record exactly as read; Cancel afterwards brings back the record from before the run.
    void showingAPresetNeverChangesIt() {
        const QStringList presets = basicPresets();
        // A floor on the count, so a moved or empty presets folder fails instead of checking
        // nothing.
        QVERIFY(presets.size() >= 20);
        DialogSession session(96, 64);
        // Copied before the dialog opens, for the Cancel check at the end.
        const ParameterRecord before = session.record();
        session.run([&](dialogmainQm3& c) {
            for (const QString& path : presets) {
                // Starts from the current record, so fields a preset does not set keep their
                // present values.
                ParameterRecord preset = session.record();
                QVERIFY(readPreset(path, preset));
                // The preset is written through gParams, then palettes, layer strip and controls
                // are rebuilt from it.
                std::memcpy(gParams, &preset, sizeof preset);
                ResetPaletteAndTextures();
                LayersUISynch();
                c.NeedRebuild(0);
                // The Special page is shown first, then Engraving on layer one, and on layer two
                // only when the preset has one.
                for (int view = 0; view < (preset.L2Ex ? 3 : 2); ++view) {
                    c.iTabView->setCurrentIndex(view == 0 ? 2 : 0);
                    if (view > 0) clickTab(view == 1 ? c.iLayersUI->SLayerOne : c.iLayersUI->SLayerTwo);
                    // Each change handler runs over what the controls now show; any of them
                    // storing a different value breaks the byte comparison below.
                    c.EngravingChanged();
                    c.EngravingEnableChanged();
                    c.InterfereChanged();
                    c.NoiseChanged();
                    c.NoiseEnableChanged();
                    c.SEmbossChanged();
                    c.SEmbossPosChanged();
                    c.SPaperColorChanged();
                    c.SInkOpacityChanged();
                    c.iPaperTypeChanged();
                    c.SPaperScaleChanged();
                }
                const bool same = std::memcmp(gParams, &preset, sizeof preset) == 0;
                if (!same) {
                    // On a mismatch, every key that differs is logged with its old and new value
                    // before the check fails.
                    for (const ParameterKey& key : parameterKeys()) {
                        const bool f = key.type == KeyType::Float;
                        const double a = f ? getFloatField(preset, key) : double(getIntegerField(preset, key));
                        const double b = f ? getFloatField(*gParams, key) : double(getIntegerField(*gParams, key));
                        if (a != b) qWarning("%s: %s %g -> %g", qPrintable(path), key.comment, a, b);
                    }
                }
                QVERIFY2(same, qPrintable(path));
            }
            // An edit after all the presets, so the Cancel below has something to undo.
            typeInto(c.SWidth, QStringLiteral("3"));
            c.iCancelBtn->click();
        });
        // After Cancel the record must equal, byte for byte, the copy taken before the dialog
        // opened.
        QVERIFY(std::memcmp(&before, &session.record(), sizeof before) == 0);
    }
};

QTEST_MAIN(SettingsPages)
#include "qt_pages.moc"
