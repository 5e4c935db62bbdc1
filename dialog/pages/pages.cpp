#include "pages.h"

#include <QComboBox>
#include <QLabel>

#include "../../engine/presets/parameter_record.h"
#include "page_grid.h"

using Kind = ControlSlot::Kind;

namespace {

QStringList geometryTitles() {
    QStringList titles;
    for (const char* title : kGeometryTitles) titles << QString::fromLatin1(title);
    return titles;
}

}  // namespace

EngravingPage::EngravingPage(QWidget* parent) : QWidget(parent) {
    PageGrid grid(this);
    iPattern = new QComboBox;
    iInvert = new QComboBox;
    iInterfere = new QComboBox;
    iPatternL = grid.popUp(tr("Pattern"), iPattern, geometryTitles());
    iInvertL = grid.popUp(tr("Invert"), iInvert, {tr("Normal"), tr("Inverted"), tr("Folded")});
    iUseCirclesSlot = new ControlSlot(Kind::CheckBox, tr("Halftone dots"), this);
    grid.inControlColumn(iUseCirclesSlot);
    SCenterPosSlot = new ControlSlot(Kind::Pad, {}, this);
    SRotationSlot = new ControlSlot(Kind::Dial, {}, this);
    grid.row(tr("Centre, angle"), {SCenterPosSlot, SRotationSlot});

    grid.heading(tr("Strokes"));
    SSpaceSlot = grid.slot(tr("Spacing"), Kind::Slider);
    SWidthSlot = new ControlSlot(Kind::Slider, {}, this);
    iLinkWidthSlot = new ControlSlot(Kind::ImageButton, {}, this);
    grid.row(tr("Width"), {SWidthSlot, iLinkWidthSlot});
    SOffsetSlot = grid.slot(tr("Offset"), Kind::Slider);
    SThresholdSlot = grid.slot(tr("Threshold"), Kind::Slider);
    SBReliefSlot = grid.slot(tr("Relief"), Kind::Slider);
    SContrastSlot = grid.slot(tr("Contrast"), Kind::Slider);

    grid.heading(tr("Waves"));
    SAmplitudeSlot = grid.slot(tr("Amplitude"), Kind::Slider);
    SFrequencySlot = grid.slot(tr("Frequency"), Kind::Slider);
    SShiftSlot = grid.slot(tr("Shift"), Kind::Slider);

    grid.heading(tr("Two layers"));
    iInterfereL = grid.popUp(tr("Interference"), iInterfere,
                             {tr("None"), tr("Subtract two from one"), tr("Multiply one by two"), tr("Difference"),
                              tr("Subtract one from two"), tr("Multiply two by one")});
    grid.finish();
}

NoisePage::NoisePage(QWidget* parent) : QWidget(parent) {
    PageGrid grid(this);
    SNoiseSlot = grid.slot(tr("Jitter"), Kind::Slider);

    grid.heading(tr("Discontinuity"));
    SDiscontinuousSlot = grid.slot(tr("Amount"), Kind::Slider);
    SDiscontinuousRandomSlot = grid.slot(tr("Random"), Kind::Slider);
    SDiscontinuousShiftSlot = grid.slot(tr("Shift"), Kind::Slider);
    SDiscontinuousLenghtSlot = grid.slot(tr("Length"), Kind::Slider);

    grid.heading(tr("Soft noise"));
    SLoNoiseIntensitySlot = grid.slot(tr("Intensity"), Kind::Slider);
    SLoNoiseScaleSlot = grid.slot(tr("Scale"), Kind::Slider);

    grid.heading(tr("Roughness"));
    SRoughnessIntensitySlot = grid.slot(tr("Intensity"), Kind::Slider);
    SRoughnessScaleSlot = grid.slot(tr("Scale"), Kind::Slider);
    SRoughnessShiftSlot = grid.slot(tr("Shift"), Kind::Slider);
    iRoughnessPolarSlot = new ControlSlot(Kind::CheckBox, tr("Polar"), this);
    iRoughnessPositiveSlot = new ControlSlot(Kind::CheckBox, tr("Positive"), this);
    grid.controlRow({iRoughnessPolarSlot, iRoughnessPositiveSlot});

    grid.heading(tr("Coverage"));
    SCoverageSlot = grid.slot(tr("Coverage"), Kind::Slider);
    SCoverageScaleSlot = grid.slot(tr("Scale"), Kind::Slider);
    SCoverageContrastSlot = grid.slot(tr("Contrast"), Kind::Slider);
    iCoverageInvertSlot = new ControlSlot(Kind::CheckBox, tr("Invert"), this);
    iCoverageSmoothSlot = new ControlSlot(Kind::CheckBox, tr("Smooth"), this);
    grid.controlRow({iCoverageInvertSlot, iCoverageSmoothSlot});
    iRandomESlot = new ControlSlot(Kind::IntegerField, {}, this);
    iRandomSlot = new ControlSlot(Kind::PushButton, tr("Random"), this);
    grid.controlRow({iRandomESlot, iRandomSlot});

    grid.heading(tr("Edges"));
    iEdgeType = new QComboBox;
    iEdgeTypeL = grid.popUp(tr("Edge"), iEdgeType, {tr("None"), tr("Rough"), tr("Rough, fine"), tr("Double")});
    SEdgeWidthSlot = grid.slot(tr("Width"), Kind::Slider);
    grid.finish();
}

SpecialPage::SpecialPage(QWidget* parent) : QWidget(parent) {
    PageGrid grid(this);
    iColorScheme = new QComboBox;
    iColorSchemeL = grid.popUp(tr("Inks"), iColorScheme,
                               {tr("One ink"), tr("Inks of the picture"), tr("CMYK inks"), tr("RGB inks"),
                                tr("Colours of the picture")});
    SNInkSlot = grid.slot(tr("Count"), Kind::Slider);
    iPaletteBtnSlot = new ControlSlot(Kind::InkStrip, {}, this);
    iEyeDropSlot = new ControlSlot(Kind::ImageButton, {}, this);
    iChooseColorSlot = new ControlSlot(Kind::ImageButton, {}, this);
    iRemoveSlot = new ControlSlot(Kind::ImageButton, {}, this);
    grid.row(tr("Palette"), {iPaletteBtnSlot, iEyeDropSlot, iChooseColorSlot, iRemoveSlot});
    SInkOpacitySlot = grid.slot(tr("Opacity"), Kind::Slider);

    grid.heading(tr("Paper"));
    iPaperType = new QComboBox;
    iPaperTypeL = grid.popUp(tr("Paper"), iPaperType, {tr("As it is"), tr("Colourised"), tr("Multiplied")});
    iFilmStripPaperSlot = new ControlSlot(Kind::PaperStrip, {}, this);
    grid.wide(iFilmStripPaperSlot);
    SPaperScaleSlot = grid.slot(tr("Scale"), Kind::Slider);
    SPaperIntensitySlot = grid.slot(tr("Intensity"), Kind::Slider);
    SPaperColorizeSlot = grid.slot(tr("Colourise"), Kind::Slider);
    SPaperColorSlot = new ControlSlot(Kind::ColorButton, {}, this);
    iPaperColorL = grid.row(tr("Colour"), {SPaperColorSlot});

    grid.heading(tr("Emboss"));
    SEmbossSlot = grid.slot(tr("Depth"), Kind::Slider);
    SEmbossPosSlot = grid.slot(tr("Light"), Kind::Pad);
    grid.finish();
}
