/*
 * Builds the three settings pages with PageGrid. Pop-ups get their items and captions here, and
 * each custom control gets a ControlSlot placeholder for the page's owner to fill. Each
 * constructor places its items in page order, so the order of the grid calls is the visual order,
 * and each ends with finish. SettingsPage collects the captions that are greyed together in
 * pageCaptions_, and holds padEditors_, the widget that linkPadEditors fills with a pad's two
 * value editors. scrollablePage wraps a page in a borderless scroll area that scrolls only
 * vertically.
 */
#include "pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include "dialog/controls/control_style.h"
#include "dialog/controls/my_blick.h"
#include "dialog/controls/my_stepper.h"
#include "dialog/dialog_look.h"
#include "engine/presets/parameter_record.h"
#include "page_grid.h"

using Kind = ControlSlot::Kind;

namespace {

QStringList geometryTitles() {
    QStringList titles;
    // The pop-up items follow the order of kGeometryTitles, so an item's index is its position in
    // that array.
    for (const char* title : kGeometryTitles) titles << QString::fromLatin1(title);
    return titles;
}

}  // namespace

QWidget* scrollablePage(QWidget* page) {
    // The area has no parent; setWidget makes the page its child.
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // With a resizable widget and no horizontal scroll bar, the page takes the area's width and
    // scrolls only vertically.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither background is filled, so the window's background shows through both.
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    area->setWidget(page);
    return area;
}

void SettingsPage::greyCaptions(bool grey) {
    // Switches each collected caption between the style's disabled and normal text colours; labels
    // not in pageCaptions_ keep their colour.
    for (QLabel* label : pageCaptions_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ControlStyle::color(grey ? ControlStyle::kTextDisabled : ControlStyle::kText));
        label->setPalette(palette);
    }
}

void SettingsPage::linkPadEditors(MyBlickQm3* pad, const QString& first, const QString& second) {
    // Needs padEditors_, which the constructor's padWithEditors call sets, and a pad; without
    // either it does nothing.
    if (!padEditors_ || !pad) return;
    auto* grid = new QGridLayout(padEditors_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(6);
    MyBlickTextFieldQm3* fields[2];
    MyBlickStepperQm3* steppers[2];
    QLabel* labels[2];
    const QString captions[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        labels[i] = new QLabel(captions[i], padEditors_);
        labels[i]->setFont(ControlStyle::smallFont());
        fields[i] = new MyBlickTextFieldQm3(padEditors_);
        fields[i]->setFixedSize(62, ControlStyle::kFieldHeight);  // "-3600.00" whole
        steppers[i] = new MyBlickStepperQm3(padEditors_);
        steppers[i]->setFixedSize(ControlStyle::kStepperWidth, ControlStyle::kFieldHeight);
        // Each editor takes two grid rows: its caption on row 2i across both columns, and its
        // field and stepper on row 2i+1. The second editor therefore uses rows 2 and 3.
        grid->addWidget(labels[i], 2 * i, 0, 1, 2);
        grid->addWidget(fields[i], 2 * i + 1, 0);
        grid->addWidget(steppers[i], 2 * i + 1, 1);
    }
    // Row 4, below the last editor, takes the spare height, so the editors stay at the top.
    grid->setRowStretch(4, 1);
    // Hands the new fields, steppers and captions to the pad, first pair then second.
    pad->linkEditors(fields[0], fields[1], steppers[0], steppers[1], labels[0], labels[1]);
}

namespace {

// A pad with its two value fields beside it, as one widget for a cell.
QWidget* padWithEditors(ControlSlot* pad, QWidget*& editors, QWidget* parent) {
    // editors is an out parameter. It receives the empty widget that linkPadEditors fills later,
    // and the trailing stretch keeps the pad and its editors at the left.
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    pad->setParent(box);
    line->addWidget(pad);
    editors = new QWidget(box);
    line->addWidget(editors);
    line->addStretch(1);
    return box;
}

}  // namespace

EngravingPage::EngravingPage(QWidget* parent) : SettingsPage(parent) {
    PageGrid grid(this);
    // These combos have no parent until popUp reparents them to the page.
    iPattern = new QComboBox;
    iInvert = new QComboBox;
    iInterfere = new QComboBox;
    iPatternL = grid.popUp(tr("Pattern"), iPattern, geometryTitles());
    iInvertL = grid.popUp(tr("Invert"), iInvert, {tr("Normal"), tr("Inverted"), tr("Folded")});
    iUseCirclesSlot = new ControlSlot(Kind::CheckBox, tr("Halftone dots"), this);
    iLinkWidthSlot = new ControlSlot(Kind::ImageButton, {}, this);
    // A row with no caption: both slots side by side, with no label.
    grid.row({}, {iUseCirclesSlot, iLinkWidthSlot});

    grid.gap(4);
    SCenterPosSlot = new ControlSlot(Kind::Pad, {}, this);
    SRotationSlot = new ControlSlot(Kind::Dial, {}, this);
    QLabel *centreL = nullptr, *angleL = nullptr;
    // Centre and Angle share one full-width row, each with its caption above it, and both captions
    // join pageCaptions_ for greying.
    QWidget* centre = grid.captioned(tr("Centre"), padWithEditors(SCenterPosSlot, padEditors_, this), &centreL);
    QWidget* angle = grid.captioned(tr("Angle"), SRotationSlot, &angleL);
    grid.row({}, {centre, angle});
    pageCaptions_ << centreL << angleL;

    grid.heading(tr("Strokes"));
    // Cells fill left and then right, so these six sliders form three rows of two.
    SSpaceSlot = grid.cell(tr("Spacing"), Kind::Slider);
    SWidthSlot = grid.cell(tr("Width"), Kind::Slider);
    SOffsetSlot = grid.cell(tr("Offset"), Kind::Slider);
    SThresholdSlot = grid.cell(tr("Threshold"), Kind::Slider);
    SBReliefSlot = grid.cell(tr("Relief"), Kind::Slider);
    SContrastSlot = grid.cell(tr("Contrast"), Kind::Slider);

    grid.heading(tr("Waves"));
    SAmplitudeSlot = grid.cell(tr("Amplitude"), Kind::Slider);
    SFrequencySlot = grid.cell(tr("Frequency"), Kind::Slider);
    // The third wave cell leaves the row half filled, and the next heading closes it.
    SShiftSlot = grid.cell(tr("Shift"), Kind::Slider);

    grid.heading(tr("Two layers"));
    // The order of these items is the order of the Interference pop-up's indexes.
    iInterfereL = grid.popUp(tr("Interference"), iInterfere,
                             {tr("None"), tr("Subtract two from one"), tr("Multiply one by two"), tr("Difference"),
                              tr("Subtract one from two"), tr("Multiply two by one")});
    grid.finish();
}

NoisePage::NoisePage(QWidget* parent) : SettingsPage(parent) {
    PageGrid grid(this);
    // Jitter stands alone, and the Discontinuity heading closes its half row.
    SNoiseSlot = grid.cell(tr("Jitter"), Kind::Slider);

    grid.heading(tr("Discontinuity"));
    SDiscontinuousSlot = grid.cell(tr("Amount"), Kind::Slider);
    SDiscontinuousRandomSlot = grid.cell(tr("Random"), Kind::Slider);
    SDiscontinuousShiftSlot = grid.cell(tr("Shift"), Kind::Slider);
    SDiscontinuousLenghtSlot = grid.cell(tr("Length"), Kind::Slider);

    grid.heading(tr("Soft noise"));
    SLoNoiseIntensitySlot = grid.cell(tr("Intensity"), Kind::Slider);
    SLoNoiseScaleSlot = grid.cell(tr("Scale"), Kind::Slider);

    grid.heading(tr("Roughness"));
    SRoughnessIntensitySlot = grid.cell(tr("Intensity"), Kind::Slider);
    SRoughnessScaleSlot = grid.cell(tr("Scale"), Kind::Slider);
    SRoughnessShiftSlot = grid.cell(tr("Shift"), Kind::Slider);
    iRoughnessPolarSlot = new ControlSlot(Kind::CheckBox, tr("Polar"), this);
    iRoughnessPositiveSlot = new ControlSlot(Kind::CheckBox, tr("Positive"), this);
    // The stack takes the right-hand cell beside Shift, centred on Shift's caption and slider.
    grid.stack({iRoughnessPolarSlot, iRoughnessPositiveSlot});

    grid.heading(tr("Coverage"));
    SCoverageSlot = grid.cell(tr("Coverage"), Kind::Slider);
    SCoverageScaleSlot = grid.cell(tr("Scale"), Kind::Slider);
    SCoverageContrastSlot = grid.cell(tr("Contrast"), Kind::Slider);
    iCoverageInvertSlot = new ControlSlot(Kind::CheckBox, tr("Invert"), this);
    iCoverageSmoothSlot = new ControlSlot(Kind::CheckBox, tr("Smooth"), this);
    // The seed of the coverage pattern, typed or drawn, under the two switches.
    auto* seed = new QWidget(this);
    auto* seedLine = new QHBoxLayout(seed);
    seedLine->setContentsMargins(0, 2, 0, 0);
    seedLine->setSpacing(6);
    iRandomESlot = new ControlSlot(Kind::IntegerField, {}, seed);
    iRandomSlot = new ControlSlot(Kind::PushButton, tr("Random"), seed);
    seedLine->addWidget(iRandomESlot);
    seedLine->addWidget(iRandomSlot);
    seedLine->addStretch(1);
    // Coverage and Scale fill one row; Contrast and the switch stack share the next.
    grid.stack({iCoverageInvertSlot, iCoverageSmoothSlot, seed});

    grid.heading(tr("Edges"));
    // This pop-up goes into a two-row cell, not a popUp row, so it sits in a box whose stretch
    // keeps it at the top of the cell.
    iEdgeType = new QComboBox(this);
    iEdgeType->addItems({tr("None"), tr("Rough"), tr("Rough, fine"), tr("Double")});
    iEdgeType->setFont(DialogLook::labelFont());
    iEdgeType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    iEdgeType->setMinimumContentsLength(6);
    auto* edgeBox = new QWidget(this);
    auto* edgeColumn = new QVBoxLayout(edgeBox);
    edgeColumn->setContentsMargins(0, 0, 0, 0);
    edgeColumn->addWidget(iEdgeType);
    edgeColumn->addStretch(1);
    // Width fills the cell beside Edge.
    iEdgeTypeL = grid.cell(tr("Edge"), edgeBox);
    SEdgeWidthSlot = grid.cell(tr("Width"), Kind::Slider);
    grid.finish();
}

SpecialPage::SpecialPage(QWidget* parent) : SettingsPage(parent) {
    PageGrid grid(this);
    iColorScheme = new QComboBox;
    iColorSchemeL = grid.popUp(tr("Inks"), iColorScheme,
                               {tr("One ink"), tr("Inks of the picture"), tr("CMYK inks"), tr("RGB inks"),
                                tr("Colours of the picture")});
    iPaletteBtnSlot = new ControlSlot(Kind::InkStrip, {}, this);
    iEyeDropSlot = new ControlSlot(Kind::ImageButton, {}, this);
    iChooseColorSlot = new ControlSlot(Kind::ImageButton, {}, this);
    iRemoveSlot = new ControlSlot(Kind::ImageButton, {}, this);
    // The ink strip and three image buttons share the Palette row, and the row's caption is greyed
    // with pageCaptions_.
    pageCaptions_ << grid.row(tr("Palette"), {iPaletteBtnSlot, iEyeDropSlot, iChooseColorSlot, iRemoveSlot});
    SNInkSlot = grid.cell(tr("Count"), Kind::Slider);
    SInkOpacitySlot = grid.cell(tr("Opacity"), Kind::Slider);

    grid.heading(tr("Paper"));
    iPaperType = new QComboBox;
    iPaperTypeL = grid.popUp(tr("Paper"), iPaperType, {tr("As it is"), tr("Colourised"), tr("Multiplied")});
    iFilmStripPaperSlot = new ControlSlot(Kind::PaperStrip, {}, this);
    // The paper strip spans both columns under the Paper pop-up.
    grid.wide(iFilmStripPaperSlot);
    SPaperScaleSlot = grid.cell(tr("Scale"), Kind::Slider);
    SPaperIntensitySlot = grid.cell(tr("Intensity"), Kind::Slider);
    SPaperColorizeSlot = grid.cell(tr("Colourise"), Kind::Slider);
    SPaperColorSlot = new ControlSlot(Kind::ColorButton, {}, this);
    // The colour button takes the cell beside Colourise, and its caption is kept as iPaperColorL.
    iPaperColorL = grid.cell(tr("Colour"), SPaperColorSlot);

    grid.heading(tr("Emboss"));
    SEmbossSlot = grid.cell(tr("Depth"), Kind::Slider);
    // Closes the half row left by Depth before the light pad's row.
    grid.gap(4);
    SEmbossPosSlot = new ControlSlot(Kind::Pad, {}, this);
    QLabel* lightL = nullptr;
    // The same pad-with-editors arrangement as the engraving Centre; on this page padEditors_
    // holds the light pad's editors.
    grid.row({}, {grid.captioned(tr("Light"), padWithEditors(SEmbossPosSlot, padEditors_, this), &lightL)});
    pageCaptions_ << lightL;
    grid.finish();
}
