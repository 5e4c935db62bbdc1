// The three settings pages: their layout, with a place (ControlSlot) for every custom control.
// The pages' owner puts the real controls into the places and wires them; the pop-ups and their
// captions are made here with their items.
#pragma once

#include <QWidget>

#include "control_slot.h"

class QComboBox;
class QLabel;
class MyBlickQm3;

// The height of the value sliders on the pages: the frame, the field and the slider part, with
// the part's empty top tucked under the field.
inline constexpr int kPageSliderHeight = 50;

// A page inside a frameless scroll area that scrolls only when the window is too short for it.
QWidget* scrollablePage(QWidget* page);

// The captions of a page that belong to no single slider; they turn grey while the page is locked.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void greyCaptions(bool grey);
    // A pad's two value fields with their steppers and labels, made beside the pad and linked to it.
    void linkPadEditors(MyBlickQm3* pad, const QString& first, const QString& second);

protected:
    QList<QLabel*> pageCaptions_;
    QWidget* padEditors_ = nullptr;  // where linkPadEditors puts the fields
};

class EngravingPage : public SettingsPage {
    Q_OBJECT
public:
    explicit EngravingPage(QWidget* parent = nullptr);

    QComboBox* iPattern;
    QComboBox* iInvert;
    QComboBox* iInterfere;
    QLabel* iPatternL;
    QLabel* iInvertL;
    QLabel* iInterfereL;
    ControlSlot* iUseCirclesSlot;
    ControlSlot* iLinkWidthSlot;
    ControlSlot* SCenterPosSlot;
    ControlSlot* SRotationSlot;
    ControlSlot* SSpaceSlot;
    ControlSlot* SWidthSlot;
    ControlSlot* SOffsetSlot;
    ControlSlot* SThresholdSlot;
    ControlSlot* SBReliefSlot;
    ControlSlot* SContrastSlot;
    ControlSlot* SAmplitudeSlot;
    ControlSlot* SFrequencySlot;
    ControlSlot* SShiftSlot;
};

class NoisePage : public SettingsPage {
    Q_OBJECT
public:
    explicit NoisePage(QWidget* parent = nullptr);

    QComboBox* iEdgeType;
    QLabel* iEdgeTypeL;
    ControlSlot* SNoiseSlot;
    ControlSlot* SDiscontinuousSlot;
    ControlSlot* SDiscontinuousRandomSlot;
    ControlSlot* SDiscontinuousShiftSlot;
    ControlSlot* SDiscontinuousLenghtSlot;
    ControlSlot* SLoNoiseIntensitySlot;
    ControlSlot* SLoNoiseScaleSlot;
    ControlSlot* SRoughnessIntensitySlot;
    ControlSlot* SRoughnessScaleSlot;
    ControlSlot* SRoughnessShiftSlot;
    ControlSlot* iRoughnessPolarSlot;
    ControlSlot* iRoughnessPositiveSlot;
    ControlSlot* SCoverageSlot;
    ControlSlot* SCoverageScaleSlot;
    ControlSlot* SCoverageContrastSlot;
    ControlSlot* iCoverageInvertSlot;
    ControlSlot* iCoverageSmoothSlot;
    ControlSlot* iRandomESlot;
    ControlSlot* iRandomSlot;
    ControlSlot* SEdgeWidthSlot;
};

class SpecialPage : public SettingsPage {
    Q_OBJECT
public:
    explicit SpecialPage(QWidget* parent = nullptr);

    QComboBox* iColorScheme;
    QComboBox* iPaperType;
    QLabel* iColorSchemeL;
    QLabel* iPaperTypeL;
    QLabel* iPaperColorL;
    ControlSlot* SNInkSlot;
    ControlSlot* iPaletteBtnSlot;
    ControlSlot* iEyeDropSlot;
    ControlSlot* iChooseColorSlot;
    ControlSlot* iRemoveSlot;
    ControlSlot* SInkOpacitySlot;
    ControlSlot* iFilmStripPaperSlot;
    ControlSlot* SPaperScaleSlot;
    ControlSlot* SPaperIntensitySlot;
    ControlSlot* SPaperColorizeSlot;
    ControlSlot* SPaperColorSlot;
    ControlSlot* SEmbossSlot;
    ControlSlot* SEmbossPosSlot;
};
