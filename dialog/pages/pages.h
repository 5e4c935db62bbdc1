// The three settings pages: their layout, with a place (ControlSlot) for every custom control.
// The pages' owner puts the real controls into the places and wires them; the pop-ups and their
// captions are made here with their items.
#pragma once

#include <QWidget>

#include "control_slot.h"

// Forward declarations are enough, as the pages hold only pointers.
class QComboBox;
class QLabel;

// Each constructor assigns every public member, and each member points at a widget parented inside
// the page.
class EngravingPage : public QWidget {
    Q_OBJECT
public:
    explicit EngravingPage(QWidget* parent = nullptr);

    QComboBox* iPattern;
    QComboBox* iInvert;
    QComboBox* iInterfere;
    // Captions returned by PageGrid::popUp, kept so they can be greyed along with their pop-ups.
    QLabel* iPatternL;
    QLabel* iInvertL;
    QLabel* iInterfereL;
    ControlSlot* iUseCirclesSlot;
    ControlSlot* iLinkWidthSlot;
    // The pad and the dial sit side by side in one row, each with its caption above it.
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

class NoisePage : public QWidget {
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
    // The typed seed field and its Random button, kept in 0..999 by coverageSeedFromEntry and
    // drawCoverageSeed.
    ControlSlot* iRandomESlot;
    ControlSlot* iRandomSlot;
    ControlSlot* SEdgeWidthSlot;
};

class SpecialPage : public QWidget {
    Q_OBJECT
public:
    explicit SpecialPage(QWidget* parent = nullptr);

    QComboBox* iColorScheme;
    QComboBox* iPaperType;
    QLabel* iColorSchemeL;
    QLabel* iPaperTypeL;
    // The caption of the paper colour cell, as returned by PageGrid::cell.
    QLabel* iPaperColorL;
    ControlSlot* SNInkSlot;
    ControlSlot* iPaletteBtnSlot;
    ControlSlot* iEyeDropSlot;
    ControlSlot* iChooseColorSlot;
    ControlSlot* iRemoveSlot;
    ControlSlot* SInkOpacitySlot;
    // Placed across both columns under the paper pop-up.
    ControlSlot* iFilmStripPaperSlot;
    ControlSlot* SPaperScaleSlot;
    ControlSlot* SPaperIntensitySlot;
    ControlSlot* SPaperColorizeSlot;
    ControlSlot* SPaperColorSlot;
    ControlSlot* SEmbossSlot;
    ControlSlot* SEmbossPosSlot;
};
