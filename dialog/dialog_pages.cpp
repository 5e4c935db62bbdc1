// The settings pages' part of the controller: the controls' one-time set-up, the record-to-controls
// synchronisation, the enable rules and every change handler. Ranges and double-click defaults
// come from the control table beside the key table; the enable rules from page_rules.
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "dialog/controls/control_style.h"
#include "dialog/controls/my_blick.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/controls/my_color_button.h"
#include "dialog/controls/my_img_button.h"
#include "dialog/controls/my_rotor.h"
#include "dialog/controls/my_slider.h"
#include "dialog/controls/my_stepper.h"
#include "dialog/controls/my_text_field_integer.h"
#include "dialog/pages/page_rules.h"
#include "dialog/pages/pages.h"
#include "dialog/views/eyedropper.h"
#include "dialog/views/ink_strip.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "dialog_main.h"
#include "dialog_state.h"
#include "dialog_wrappers.h"
#include "engine/platform/hooks.h"
#include "engine/presets/control_ranges.h"
#include "engine/render/engine_state.h"
#include "engine/render/palette.h"
#include "engine/render/texture.h"
#include "host/host_utilities.h"
#include "main_window.h"

namespace {

// The pads' and dial's ground and sizes. The pages give them a ground a shade darker (213) than
// the one a pad or dial takes by itself (ControlStyle::kPadBackground, 225): a control is built
// with the lighter grey, and the controller sets the page's grey as it puts each one in its place.
constexpr int kPadGrey = 213;
// Side in pixels of each square pad (the engraving centre pad and the light pad); placePad fixes
// both width and height to it.
constexpr int kPadSize = 88;
constexpr int kDialSize = 112;  // room inside the ring for its field and stepper

// The block the Engraving and Noise pages edit: layer two's while their tab shows it.
int editedLayerIndex() { return Get_m_StateEngraving() == LayerViewLayerTwo ? 1 : 0; }
// Returns a reference into the shared record, so callers write straight into the block of the
// layer the Engraving and Noise pages edit. gParams must be non-null; callers check it first.
PatternLayerParams& editedLayer() { return gParams->layer[editedLayerIndex()]; }

// which picks the first or second record field of a two-value control. The pads pass 0 for their
// first value and 1 for their second: X and Y for the centre pad, alpha and beta for the light
// pad. The layer index is passed along, so the same ControlId reaches layer one's or layer two's
// field depending on the tab shown.
const ParameterKey* keyOf(ControlId id, int which = 0) { return controlKey(controlRange(id), editedLayerIndex(), which); }

// Reads the control's field as a double whatever its stored type. When the control has no key or
// no record is loaded it yields 0.0, so a slider shows 0.
double readField(ControlId id, int which = 0) {
    const ParameterKey* key = keyOf(id, which);
    if (!key || !gParams) return 0.0;
    // Integer fields are widened to double, so callers can treat every field the same way.
    return key->type == KeyType::Float ? getFloatField(*gParams, *key) : double(getIntegerField(*gParams, *key));
}

// Stores a control's value in its field, kept within what the control allows; the value kept.
float storeField(ControlId id, float value, int which = 0) {
    // With no key or no record nothing is stored and the value comes back unchanged, so callers
    // comparing the result with what they passed see no difference.
    const ParameterKey* key = keyOf(id, which);
    if (!key || !gParams) return value;
    // The allowed range can be wider than the slider's visible track (see placeSlider), so a typed
    // value past the track is kept up to the allowed bound, not the visible one.
    const float kept = keepInAllowedRange(controlRange(id), value);
    // Integer fields take the kept value cut toward zero, e.g. 2.7 is stored as 2 and -2.7 as -2.
    if (key->type == KeyType::Float)
        setFloatField(*gParams, *key, kept);
    else
        setIntegerField(*gParams, *key, int64_t(kept));
    // Callers use the returned value to put a control back to what the record really holds.
    return kept;
}

void showSlider(MySliderQm3* slider, ControlId id) {
    // A null outlet is skipped, so pages whose controls are not built yet are left alone.
    if (slider) slider->SetValue(float(readField(id)));
}
void storeSlider(const MySliderQm3* slider, ControlId id) {
    if (slider) storeField(id, slider->Value());
}

// A pop-up shows a stored code outside its items as the nearest item, and never stores "no
// selection".
void showPopUp(QComboBox* popUp, ControlId id) {
    // An empty pop-up cannot show a code, and setCurrentIndex(count - 1) would give -1, so it
    // returns first.
    if (!popUp || popUp->count() == 0) return;
    // The stored field is read as a code, and popUpIndexForCode turns that code into an item
    // position.
    const int index = popUpIndexForCode(controlRange(id), int64_t(readField(id)));
    // The index is clamped to the last item, e.g. an index of 5 in a three-item pop-up selects
    // item 2.
    popUp->setCurrentIndex(std::min(index, popUp->count() - 1));
}
void storePopUp(const QComboBox* popUp, ControlId id) {
    // An index of -1 means nothing is selected; that case is skipped so nothing is ever stored for
    // it.
    if (popUp && popUp->currentIndex() >= 0) storeField(id, float(popUp->currentIndex()));
}

void showCheck(QAbstractButton* box, int64_t value) {
    if (box) box->setChecked(value != 0);
}
// With no box the caller's current byte is returned, so storing through a missing control leaves
// the field as it was.
uint8_t checked(const QAbstractButton* box, uint8_t otherwise) { return box ? uint8_t(box->isChecked() ? 1 : 0) : otherwise; }

template <class Control>
void enable(Control* control, bool on) {
    // Null controls are tolerated so the enable rules can run before every control exists.
    if (control) control->setEnabled(on);
}
void grey(QLabel* label, bool isGrey) {
    if (!label) return;
    // Only the label's text colour changes; the label stays enabled, and the caption's state is
    // shown by colour alone.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ControlStyle::color(isGrey ? ControlStyle::kTextDisabled : ControlStyle::kText));
    label->setPalette(palette);
}

// The caption of a slot's control row turns grey with the control.
void linkCaption(MySliderQm3* slider, ControlSlot* slot) {
    // Needs the slot to have its caption label. The slider then greys that caption whenever it is
    // itself enabled or disabled.
    if (slider && slot && slot->captionLabel()) slider->linkCaption(slot->captionLabel());
}

TPalItem clampedColour(int16 r, int16 g, int16 b) {
    // Each channel is clamped into a byte, e.g. -5 becomes 0 and 300 becomes 255; the fourth byte
    // is always 0.
    auto byte = [](int16 v) { return uint8_t(std::clamp<int>(v, 0, 255)); };
    return TPalItem{byte(r), byte(g), byte(b), 0};
}

// The selected ink, when the palette holds it.
bool selectedInk(int& ink) {
    // The ink must be below the palette count and also below 4, so a fifth entry is never offered
    // to the ink tools even when the palette has one.
    ink = _iCurrentPlate;
    // A negative plate index also fails, so every caller returns without touching iPalette.
    return ink >= 0 && ink < _iNPal && ink < 4;
}

void clampCurrentPlate() {
    // Pulls the selection back onto the last ink after the count drops, e.g. plate 5 with 3 inks
    // becomes 2. With no inks it becomes 0.
    if (_iCurrentPlate >= _iNPal) _iCurrentPlate = std::max(0, int(_iNPal) - 1);
    // The second test catches a negative index left by any earlier step.
    if (_iCurrentPlate < 0) _iCurrentPlate = 0;
}

// --- the pages' value controls, one row each ----------------------------------------------------
// A row names the control (its range and record field come from the control table), the outlet
// it fills, its place on the page, the handler its edits go to and the enable rule that opens it.
// Making, showing, storing and enabling loop over these rows: a slider is added by adding a row.
// A handler stores every row that names it.

template <class Page, class Rules>
struct SliderRow {
    // The key into the control table, which gives the slider's ranges, integer flag, double-click
    // default and record field.
    ControlId id;
    // The dialog member the made slider is stored in. Later passes read the slider back through
    // this same pointer.
    MySliderQm3* dialogmainQm3::*outlet;
    // The page member whose slot takes the slider and supplies its caption label.
    ControlSlot* Page::*slot;
    // The handler the slider's actionSent is connected to. storeSliders also compares rows against
    // it, so each handler stores only its own rows.
    void (dialogmainQm3::*handler)();
    // The rule flag, in the page's rules struct, that enables the slider.
    bool Rules::*openWhen;
    bool ownValue = false;  // its handler shows and stores it itself (the ink count)
};

// A check box of the edited layer: its caption and its byte of the layer's block.
template <class Page, class Rules>
struct CheckRow {
    // The dialog member the made check box is stored in.
    MyCheckBoxQm3* dialogmainQm3::*outlet;
    ControlSlot* Page::*slot;
    const char* caption;
    // The byte of PatternLayerParams this box shows and stores; it is always taken from the edited
    // layer's block.
    uint8_t PatternLayerParams::*field;
    void (dialogmainQm3::*handler)();
    bool Rules::*openWhen;
};

using D = dialogmainQm3;
using EngravingSlider = SliderRow<EngravingPage, EngravingRules>;
using NoiseSlider = SliderRow<NoisePage, NoiseRules>;
using SpecialSlider = SliderRow<SpecialPage, SpecialRules>;
using NoiseCheck = CheckRow<NoisePage, NoiseRules>;
using E = EngravingPage;
using N = NoisePage;
using S = SpecialPage;

// Every engraving slider goes to EngravingChanged, so that handler stores all nine at once. Only
// the enable flags differ from row to row.
constexpr EngravingSlider kEngravingSliders[] = {
    {ControlId::SSpace, &D::SSpace, &E::SSpaceSlot, &D::EngravingChanged, &EngravingRules::common},
    {ControlId::SOffset, &D::SOffset, &E::SOffsetSlot, &D::EngravingChanged, &EngravingRules::common},
    {ControlId::SWidth, &D::SWidth, &E::SWidthSlot, &D::EngravingChanged, &EngravingRules::common},
    {ControlId::SThreshold, &D::SThreshold, &E::SThresholdSlot, &D::EngravingChanged, &EngravingRules::common},
    {ControlId::SBRelief, &D::SBRelief, &E::SBReliefSlot, &D::EngravingChanged, &EngravingRules::common},
    {ControlId::SFrequency, &D::SFrequency, &E::SFrequencySlot, &D::EngravingChanged, &EngravingRules::frequency},
    {ControlId::SAmplitude, &D::SAmplitude, &E::SAmplitudeSlot, &D::EngravingChanged, &EngravingRules::amplitude},
    {ControlId::SShift, &D::SShift, &E::SShiftSlot, &D::EngravingChanged, &EngravingRules::shift},
    {ControlId::SContrast, &D::SContrast, &E::SContrastSlot, &D::EngravingChanged, &EngravingRules::common},
};

// Four rows route to NoiseEnableChanged instead of NoiseChanged, so editing them re-runs the noise
// enable rules; the rest only store and call IDSLIDER.
constexpr NoiseSlider kNoiseSliders[] = {
    {ControlId::SNoise, &D::SNoise, &N::SNoiseSlot, &D::NoiseChanged, &NoiseRules::common},
    {ControlId::SDiscontinuous, &D::SDiscontinuous, &N::SDiscontinuousSlot, &D::NoiseEnableChanged,
     &NoiseRules::discontinuous},
    {ControlId::SDiscontinuousRandom, &D::SDiscontinuousRandom, &N::SDiscontinuousRandomSlot, &D::NoiseChanged,
     &NoiseRules::discontinuousDetails},
    {ControlId::SDiscontinuousShift, &D::SDiscontinuousShift, &N::SDiscontinuousShiftSlot, &D::NoiseChanged,
     &NoiseRules::discontinuousDetails},
    {ControlId::SDiscontinuousLenght, &D::SDiscontinuousLenght, &N::SDiscontinuousLenghtSlot, &D::NoiseChanged,
     &NoiseRules::discontinuousDetails},
    {ControlId::SLoNoiseIntensity, &D::SLoNoiseIntensity, &N::SLoNoiseIntensitySlot, &D::NoiseEnableChanged,
     &NoiseRules::common},
    {ControlId::SLoNoiseScale, &D::SLoNoiseScale, &N::SLoNoiseScaleSlot, &D::NoiseChanged, &NoiseRules::loNoiseScale},
    {ControlId::SRoughnessIntensity, &D::SRoughnessIntensity, &N::SRoughnessIntensitySlot, &D::NoiseEnableChanged,
     &NoiseRules::common},
    {ControlId::SRoughnessScale, &D::SRoughnessScale, &N::SRoughnessScaleSlot, &D::NoiseChanged, &NoiseRules::roughness},
    {ControlId::SRoughnessShift, &D::SRoughnessShift, &N::SRoughnessShiftSlot, &D::NoiseChanged, &NoiseRules::roughness},
    {ControlId::SCoverage, &D::SCoverage, &N::SCoverageSlot, &D::NoiseEnableChanged, &NoiseRules::common},
    {ControlId::SCoverageScale, &D::SCoverageScale, &N::SCoverageScaleSlot, &D::NoiseChanged, &NoiseRules::coverage},
    {ControlId::SCoverageContrast, &D::SCoverageContrast, &N::SCoverageContrastSlot, &D::NoiseChanged,
     &NoiseRules::coverage},
    {ControlId::SEdgeWidth, &D::SEdgeWidth, &N::SEdgeWidthSlot, &D::NoiseChanged, &NoiseRules::edgeWidth},
};

// The captions are passed through tr when placed. The fields are the layer's RgP, RgZ, CvI and CvM
// bytes.
constexpr NoiseCheck kNoiseChecks[] = {
    {&D::iRoughnessPolar, &N::iRoughnessPolarSlot, "Polar", &PatternLayerParams::RgP, &D::NoiseChanged,
     &NoiseRules::roughnessPolar},
    {&D::iRoughnessPositive, &N::iRoughnessPositiveSlot, "Positive", &PatternLayerParams::RgZ, &D::NoiseChanged,
     &NoiseRules::roughness},
    {&D::iCoverageInvert, &N::iCoverageInvertSlot, "Invert", &PatternLayerParams::CvI, &D::NoiseChanged,
     &NoiseRules::coverage},
    {&D::iCoverageSmooth, &N::iCoverageSmoothSlot, "Smooth", &PatternLayerParams::CvM, &D::NoiseChanged,
     &NoiseRules::coverage},
};

// SNInk is the only ownValue row: showSliders and storeSliders pass over it, and SetSlidersSpecial
// and SInksChanged handle it instead. Both paper intensity and colorize route to
// SPaperColorChanged.
constexpr SpecialSlider kSpecialSliders[] = {
    {ControlId::SNInk, &D::SNInk, &S::SNInkSlot, &D::SInksChanged, &SpecialRules::inkCount, true},
    {ControlId::SPaperScale, &D::SPaperScale, &S::SPaperScaleSlot, &D::SPaperScaleChanged, &SpecialRules::paperScale},
    {ControlId::SPaperIntensity, &D::SPaperIntensity, &S::SPaperIntensitySlot, &D::SPaperColorChanged,
     &SpecialRules::paperIntensity},
    {ControlId::SPaperColorize, &D::SPaperColorize, &S::SPaperColorizeSlot, &D::SPaperColorChanged,
     &SpecialRules::paperColorize},
    {ControlId::SInkOpacity, &D::SInkOpacity, &S::SInkOpacitySlot, &D::SInkOpacityChanged, &SpecialRules::inkOpacity},
    {ControlId::SEmboss, &D::SEmboss, &S::SEmbossSlot, &D::SEmbossChanged, &SpecialRules::emboss},
};

// The array reference keeps Count known at compile time, so one template serves each table.
template <class Row, size_t Count>
void showSliders(const D& c, const Row (&rows)[Count]) {
    // Rows flagged ownValue are left to their own handler.
    for (const Row& row : rows)
        if (!row.ownValue) showSlider(c.*row.outlet, row.id);
}

// Stores only rows bound to the given handler. E.g. NoiseChanged stores SNoise but not
// SDiscontinuous, which NoiseEnableChanged stores.
template <class Row, size_t Count>
void storeSliders(const D& c, const Row (&rows)[Count], void (D::*handler)()) {
    // An edit to one slider therefore stores every sibling on the same handler from its current
    // value.
    for (const Row& row : rows)
        if (!row.ownValue && row.handler == handler) storeSlider(c.*row.outlet, row.id);
}

// Unlike showing and storing, enabling covers ownValue rows too, so SNInk follows
// SpecialRules::inkCount.
template <class Row, size_t Count, class Rules>
void enableRows(const D& c, const Row (&rows)[Count], const Rules& rules) {
    // Works for both SliderRow and CheckRow tables, since it only needs outlet and openWhen.
    for (const Row& row : rows) enable(c.*row.outlet, rules.*row.openWhen);
}

// Takes the layer block from the caller, which passes editedLayer().
void showChecks(const D& c, const PatternLayerParams& layer) {
    for (const NoiseCheck& row : kNoiseChecks) showCheck(c.*row.outlet, layer.*row.field);
}

// A missing box keeps the field's current byte through checked.
void storeChecks(const D& c, PatternLayerParams& layer, void (D::*handler)()) {
    for (const NoiseCheck& row : kNoiseChecks)
        if (row.handler == handler) layer.*row.field = checked(c.*row.outlet, layer.*row.field);
}

}  // namespace

// The eyedropper running now; null while none runs.
Eyedropper* dialogmainQm3::eyedropper() const { return eyedropper_; }

// --- set-up ----------------------------------------------------------------------------------------

void dialogmainQm3::InitControllers() {
    // Every control lives in one of the three pages, so nothing is built until all three exist.
    if (!engravingPage || !noisePage || !specialPage) return;
    // Called before any MyBlickQm3 is made by the page set-up below.
    MyBlickQm3::InitPicture();
    // Made once and reused on later calls. The hot spot (0, 15) is passed with the image.
    if (!iEyeDropCursor) iEyeDropCursor = std::make_unique<QCursor>(QPixmap(QStringLiteral(":/images/eyedropPNG.png")), 0, 15);
    // Builds the three pages in turn. Each one fills its dialog outlets before the pop-ups below
    // are filled and wired.
    initEngravingControls(*engravingPage);
    initNoiseControls(*noisePage);
    initSpecialControls(*specialPage);
    // The pop-ups: the user's choices only, never the program's own settings.
    InitPatternsList();
    // Pattern changes which engraving controls open, so it goes to the handler that re-runs the
    // enable rules.
    connect(iPattern, &QComboBox::activated, this, &D::EngravingEnableChanged);
    connect(iInvert, &QComboBox::activated, this, &D::EngravingChanged);
    // The interfere pop-up only stores its own field.
    connect(iInterfere, &QComboBox::activated, this, &D::InterfereChanged);
    // Edge type goes to NoiseEnableChanged, which stores it and re-runs the noise rules.
    connect(iEdgeType, &QComboBox::activated, this, &D::NoiseEnableChanged);
    connect(iColorScheme, &QComboBox::activated, this, &D::iColorSchemeChanged);
    connect(iPaperType, &QComboBox::activated, this, &D::iPaperTypeChanged);
    // Only shows the stored flag; no handler is connected to it here.
    if (iAlwaysComposite) iAlwaysComposite->setChecked(_AlwaysComposite != 0);
}

// Each page's controls are put in page by page, in the order Tab visits them.

MySliderQm3* dialogmainQm3::placeSlider(ControlId id, ControlSlot* slot, void (dialogmainQm3::*handler)()) {
    // Each slider's look and range come from one table row, so a slider changes by editing that
    // row.
    const ControlRange& range = controlRange(id);
    auto* slider = new MySliderQm3;
    // The track shows the visible range.
    slider->SetRange(range.visibleMin, range.visibleMax);
    // The allowed range is set only when it goes past the track at either end. E.g. visible 0 to
    // 100 with allowed -50 to 200 lets typed values go beyond the track.
    if (range.allowedMin < range.visibleMin || range.allowedMax > range.visibleMax)
        slider->SetAllowedRange(range.allowedMin, range.allowedMax);
    slider->setIsInteger(range.integer);
    // All page sliders share one fixed height, so the rows line up.
    slider->setFixedHeight(kPageSliderHeight);
    // The slider goes into the slot before linkCaption, which needs the slot's caption label.
    slot->setControl(slider);
    linkCaption(slider, slot);
    // Records the control's id so getDefaultValue can find its double-click default later.
    pageControlRows_.insert(slider, int(id));
    connect(slider, &MySliderQm3::actionSent, this, handler);
    return slider;
}

MyCheckBoxQm3* dialogmainQm3::placeCheck(ControlSlot* slot, const char* caption, void (dialogmainQm3::*handler)()) {
    auto* box = new MyCheckBoxQm3;
    // The caption goes through tr, so table captions are translated here.
    box->setText(tr(caption));
    slot->setControl(box);
    connect(box, &MyCheckBoxQm3::actionSent, this, handler);
    return box;
}

namespace {
// A pad or the dial on the page's grey, without its border.
template <class Pad>
void placePad(Pad* pad, ControlSlot* slot, int side) {
    // Pads are square. The dial's larger side leaves room for its inner field and stepper.
    pad->setFixedSize(side, side);
    pad->SetDrawBorder(false);
    // Overrides the lighter grey the control was built with, as the note on kPadGrey explains.
    pad->SetBackgroundColor(kPadGrey, kPadGrey, kPadGrey);
    slot->setControl(pad);
}
}  // namespace

void dialogmainQm3::initEngravingControls(EngravingPage& e) {
    // Fills each outlet through its pointer-to-member, in table order, which is also the Tab
    // order.
    for (const EngravingSlider& row : kEngravingSliders) this->*row.outlet = placeSlider(row.id, e.*row.slot, row.handler);

    // The width link: a toggle drawn by its images alone.
    iLinkWidth = new MyImgButtonQm3;
    // A toggle holds its state between clicks. EngravingChanged reads that state into the layer's
    // Lkw byte.
    iLinkWidth->setType(ImgButtonType::Toggle);
    iLinkWidth->setIOnlyImg(true);
    // First image set for one state, the second set (SetImages2) for the other;
    // SetSlidersEngraving picks the state from Lkw.
    iLinkWidth->SetImages("links_unlink", "links_unlinkact", "links_unlinkact", "links_unlinkmask");
    iLinkWidth->SetImages2("links_linkpas", "links_link", "links_link", "links_linkmask");
    iLinkWidth->setToolTip(tr("Link the dot size to the width"));
    iLinkWidth->setEnabled(true);
    e.iLinkWidthSlot->setControl(iLinkWidth);
    connect(iLinkWidth, &MyImgButtonQm3::actionSent, this, &D::EngravingChanged);

    // The centre pad (cross-hair) and the angle dial.
    SCenterPos = new MyBlickQm3;
    // The centre pad draws a cross-hair; the light pad on the Special page does not.
    SCenterPos->SetCrossHair(true);
    SCenterPos->SetBlickSize(25.0f);
    SRotation = new MyRotorQm3;
    // The centre pad gets the pad side and the angle dial the larger dial side.
    placePad(SCenterPos, e.SCenterPosSlot, kPadSize);
    placePad(SRotation, e.SRotationSlot, kDialSize);
    // Ties the pad to the page's two number editors, captioned X and Y.
    e.linkPadEditors(SCenterPos, tr("X"), tr("Y"));
    // Registering both lets getDefaultValue and getDefaultValues find their double-click defaults.
    pageControlRows_.insert(SCenterPos, int(ControlId::SCenterPos));
    pageControlRows_.insert(SRotation, int(ControlId::SRotation));
    connect(SCenterPos, &MyBlickQm3::actionSent, this, &D::EngravingChanged);
    connect(SRotation, &MyRotorQm3::actionSent, this, &D::EngravingChanged);

    // Halftone dots change which controls open, so the box goes to EngravingEnableChanged.
    iUseCircles = placeCheck(e.iUseCirclesSlot, "Halftone dots", &D::EngravingEnableChanged);
}

void dialogmainQm3::initNoiseControls(NoisePage& n) {
    // Sliders first, then the four check boxes, each in table order.
    for (const NoiseSlider& row : kNoiseSliders) this->*row.outlet = placeSlider(row.id, n.*row.slot, row.handler);
    for (const NoiseCheck& row : kNoiseChecks) this->*row.outlet = placeCheck(n.*row.slot, row.caption, row.handler);

    // The coverage seed.
    iRandomE = new MyTextFieldIntegerQm3;
    // Fixed width for a seed of up to three digits.
    iRandomE->setFixedWidth(50);
    iRandomE->setToolTip(tr("Seed of the coverage pattern, 0 to 999"));
    n.iRandomESlot->setControl(iRandomE);
    // Registered so the seed field has a double-click default too.
    pageControlRows_.insert(iRandomE, int(ControlId::iRandomE));
    // A typed seed goes to RansomEChanged, which stores it and shows the stored value back.
    connect(iRandomE, &MyTextFieldIntegerQm3::actionSent, this, &D::RansomEChanged);
    // A check box drawn as a push button; each press sends actionSent to RandomChanged.
    iRandom = new MyCheckBoxQm3(nullptr, MyCheckBoxQm3::Look::PushButton);
    iRandom->setMyCaption(QStringLiteral("Random"));
    iRandom->setFixedWidth(66);
    n.iRandomSlot->setControl(iRandom);
    connect(iRandom, &MyCheckBoxQm3::actionSent, this, &D::RandomChanged);
}

void dialogmainQm3::initSpecialControls(SpecialPage& s) {
    // The ink-count slider is placed like the others but is shown and stored by its own handler.
    for (const SpecialSlider& row : kSpecialSliders) this->*row.outlet = placeSlider(row.id, s.*row.slot, row.handler);

    // The light pad and the paper colour.
    SEmbossPos = new MyBlickQm3;
    // The light pad has no cross-hair. Its two values are angle and height, stored as EmAl and
    // EmBt.
    SEmbossPos->SetCrossHair(false);
    placePad(SEmbossPos, s.SEmbossPosSlot, kPadSize);
    s.linkPadEditors(SEmbossPos, tr("Angle"), tr("Height"));
    pageControlRows_.insert(SEmbossPos, int(ControlId::SEmbossPos));
    connect(SEmbossPos, &MyBlickQm3::actionSent, this, &D::SEmbossPosChanged);
    // Its colour is read back as an integer and masked to 24 bits in SPaperColorChanged.
    SPaperColor = new MyColorButtonQm3;
    SPaperColor->setEnabled(true);
    s.SPaperColorSlot->setControl(SPaperColor);
    connect(SPaperColor, &MyColorButtonQm3::actionSent, this, &D::SPaperColorChanged);

    // The ink tools.
    auto* strip = new InkStripButton;
    // The strip is kept in iPaletteBtn and connected through the base button's signal.
    iPaletteBtn = strip;
    strip->setEnabled(true);
    s.iPaletteBtnSlot->setControl(strip);
    connect(strip, &MyImgButtonQm3::actionSent, this, &D::ColorPaletteChanged);
    // One row per ink tool. outlet points at the dialog member the made button is stored in.
    struct Tool {
        MyImgButtonQm3** outlet;
        ControlSlot* slot;
        ImgButtonType type;
        const char* images[4];
        const char* tip;
        void (dialogmainQm3::*handler)();
    };
    // The eyedropper is a toggle and stays on while it runs; choose and remove are plain push
    // buttons.
    const Tool tools[] = {
        {&iEyeDrop, s.iEyeDropSlot, ImgButtonType::Toggle, {"eyedrop_t", "eyedropact_t", "eyedropact_t", "eyedropdisable_t"},
         "Pick the selected ink's colour from the screen", &D::EyeDropPressed},
        {&iChooseColor, s.iChooseColorSlot, ImgButtonType::Push, {"Picker_Pas", "Picker_Act", "Picker_Act", "Picker_Dis"},
         "Choose the selected ink's colour", &D::ChooseColorPressed},
        {&iRemove, s.iRemoveSlot, ImgButtonType::Push, {"Remove_Pas", "Remove_Act", "Remove_Act", "Remove_Dis"},
         "Remove the selected ink from the picture's inks", &D::RemovePressed},
    };
    // Each button is stored through its outlet before being connected, so the dialog's member is
    // set when its handler first runs.
    for (const Tool& t : tools) {
        auto* button = new MyImgButtonQm3;
        button->setType(t.type);
        button->SetImages(t.images[0], t.images[1], t.images[2], t.images[3]);
        button->setToolTip(tr(t.tip));
        button->setEnabled(true);
        *t.outlet = button;
        t.slot->setControl(button);
        connect(button, &MyImgButtonQm3::actionSent, this, t.handler);
    }
}

void dialogmainQm3::InitPatternsList() {
    if (!iPattern) return;
    // Cleared first, so a second call does not add the titles twice.
    iPattern->clear();
    // Titles are read as Latin-1, and item positions follow the order of kGeometryTitles.
    for (const char* title : kGeometryTitles) iPattern->addItem(QString::fromLatin1(title));
}

// Returns 0 for any control not registered in pageControlRows_.
float dialogmainQm3::getDefaultValue(const QObject* control) {
    const auto row = pageControlRows_.constFind(control);
    if (row == pageControlRows_.constEnd()) return 0.0f;
    // The default depends on the layers UI state, so the same control can reset to different
    // values.
    return controlDefault(ControlId(*row), GetLayersUIState());
}

// Either out pointer may be null.
void dialogmainQm3::getDefaultValues(const QObject* control, float* first, float* second) {
    const auto row = pageControlRows_.constFind(control);
    // Unregistered controls and any control whose table kind is not Pad get zeros for both values.
    if (row == pageControlRows_.constEnd() || controlRange(ControlId(*row)).kind != ControlKind::Pad) {
        if (first) *first = 0.0f;
        if (second) *second = 0.0f;
        return;
    }
    // A pad's two defaults come from its table row, e.g. the centre pad's X and Y.
    controlDefaults(ControlId(*row), first, second);
}

// --- record to controls ----------------------------------------------------------------------------

void dialogmainQm3::SetUpControllers() {
    // Shows the three pages in turn; each call ends by applying its own page's enable rules.
    SetSlidersEngraving();
    SetSlidersNoise();
    SetSlidersSpecial();
}

void dialogmainQm3::SetSlidersEngraving() {
    // SWidth stands for the engraving page being built; without a record or the page, nothing is
    // shown.
    if (!gParams || !SWidth) return;
    const PatternLayerParams& p = editedLayer();
    // The centre is copied out as well as shown, and EngravingChanged refreshes these copies after
    // each edit.
    _fCenterX = p.CnX;
    _fCenterY = p.CnY;
    if (SCenterPos) {
        // The pad's vertical axis runs opposite to the record's, so CnY is negated;
        // EngravingChanged negates it back.
        SCenterPos->SetCrossHairValues(p.CnX, -p.CnY);
        // Reads back what the pad itself reports after setting it. EngravingChanged compares
        // against these values, so only a real pad move stores the centre again.
        SCenterPos->GetCrossHairValues(shownCenterX_, shownCenterY_);
    }
    if (SRotation) SRotation->SetValue(p.Ang);
    showSliders(*this, kEngravingSliders);
    // Lkw picks which of the link's two image sets shows.
    if (iLinkWidth) iLinkWidth->setState(p.Lkw ? 1 : 0);
    showPopUp(iPattern, ControlId::iPattern);
    showPopUp(iInvert, ControlId::iInvert);
    showPopUp(iInterfere, ControlId::iInterfere);
    showCheck(iUseCircles, p.Big);
    // Run last, so the enable state matches the record just shown.
    EnableSlidersEngraving();
}

void dialogmainQm3::SetSlidersNoise() {
    // SNoise stands for the noise page being built.
    if (!gParams || !SNoise) return;
    const PatternLayerParams& p = editedLayer();
    showSliders(*this, kNoiseSliders);
    showChecks(*this, p);
    // The seed is shown as a 32-bit integer.
    if (iRandomE) iRandomE->setValue(int32_t(p.CvR));
    showPopUp(iEdgeType, ControlId::iEdgeType);
    EnableSlidersNoise();
}

void dialogmainQm3::SetSlidersSpecial() {
    if (!gParams || !SNInk) return;
    // The paper colour comes from the whole record, not from a layer's block.
    if (SPaperColor) SPaperColor->SetColor(int32_t(gParams->PrCr));
    showSliders(*this, kSpecialSliders);
    if (SEmbossPos) SEmbossPos->SetValues(gParams->EmAl, gParams->EmBt);
    showPopUp(iColorScheme, ControlId::iColorScheme);
    // The ink slider shows the palette's real count _iNPal, not the record's NInk; the two can
    // differ after SInksChanged.
    SNInk->SetValue(float(_iNPal));
    // Repaints the strip so it shows the current palette.
    if (iPaletteBtn) iPaletteBtn->update();
    showPopUp(iPaperType, ControlId::iPaperType);
    EnableSlidersSpecial();
}

// --- enable rules ------------------------------------------------------------------------------

void dialogmainQm3::EnableSlidersEngraving() {
    // Also needs the preview, since the cross-hair setting goes to it.
    if (!iPreview || !gParams || !SWidth) return;
    const int state = GetLayersUIState();
    // The rules take the layers UI state, whether layer two exists (L2Ex) and the edited layer's
    // block.
    const EngravingRules r = engravingRules(state, gParams->L2Ex != 0, editedLayer());
    enable(iInterfere, r.interfere);
    grey(iInterfereL, !r.interfere);
    // The cross-hair is drawn only when the rules allow it and the Engraving page is the one
    // shown.
    iPreview->SetDrawCrossHair(r.crossHair && Get_m_Page() == DialogPageEngraving ? 1 : 0);
    // Both pop-ups follow the common flag, but their labels grey by the locked flag.
    for (QWidget* w : {static_cast<QWidget*>(iPattern), static_cast<QWidget*>(iInvert)}) enable(w, r.common);
    grey(iPatternL, r.locked);
    grey(iInvertL, r.locked);
    enableRows(*this, kEngravingSliders, r);
    enable(SRotation, r.rotation);
    enable(SCenterPos, r.centerPos);
    enable(iUseCircles, r.useCircles);
    enable(iLinkWidth, r.linkWidth);
    // Greys the page's remaining captions by the locked flag.
    if (engravingPage) engravingPage->greyCaptions(r.locked);
}

void dialogmainQm3::EnableSlidersNoise() {
    if (!gParams || !SNoise) return;
    // Same inputs as the engraving rules, so both pages agree on which layer is locked.
    const NoiseRules r = noiseRules(GetLayersUIState(), gParams->L2Ex != 0, editedLayer());
    enableRows(*this, kNoiseSliders, r);
    // Check boxes use the same openWhen mechanism as the sliders.
    enableRows(*this, kNoiseChecks, r);
    enable(iEdgeType, r.common);
    grey(iEdgeTypeL, r.locked);
    // The seed button and field open and close with the coverage group.
    enable(iRandom, r.coverage);
    enable(iRandomE, r.coverage);
    if (noisePage) noisePage->greyCaptions(r.locked);
}

void dialogmainQm3::EnableSlidersSpecial() {
    if (!gParams || !SNInk) return;
    // Ink and paper settings apply to the whole picture, so these rules take the whole record and
    // no layer block.
    const SpecialRules r = specialRules(GetLayersUIState(), *gParams);
    enable(iPaletteBtn, r.palette);
    enable(iColorScheme, r.palette);
    grey(iColorSchemeL, r.locked);
    enableRows(*this, kSpecialSliders, r);
    enable(iChooseColor, r.chooseColor);
    enable(iEyeDrop, r.eyeDrop);
    enable(iRemove, r.remove);
    enable(iPaperType, r.paperType);
    // The paper type label greys by its own flag, apart from the locked flag the other captions
    // use.
    grey(iPaperTypeL, r.paperTypeLabelGrey);
    enable(SPaperColor, r.paperColor);
    enable(SEmbossPos, r.embossPos);
    if (specialPage) specialPage->greyCaptions(r.locked);
}

// --- change handlers -------------------------------------------------------------------------------

void dialogmainQm3::EngravingChanged() {
    // Every store below writes into the record, so nothing runs without one.
    if (!gParams) return;
    PatternLayerParams& p = editedLayer();
    // The toggle's state is stored as 0 or 1.
    if (iLinkWidth) p.Lkw = iLinkWidth->state() ? 1 : 0;
    // Only invert is stored here. Pattern goes to EngravingEnableChanged and interfere to
    // InterfereChanged.
    storePopUp(iInvert, ControlId::iInvert);
    storeSliders(*this, kEngravingSliders, &D::EngravingChanged);
    // The dial's value is kept through the rotation row's allowed range.
    if (SRotation) {
        // A typed angle beyond what the record keeps shows as kept.
        const float kept = storeField(ControlId::SRotation, SRotation->iValue());
        // When the kept angle differs, e.g. a typed value past the allowed bound, the dial is
        // reset to the kept value.
        if (kept != SRotation->iValue()) SRotation->SetValue(kept);
    }
    if (SCenterPos) {
        float x = 0, y = 0;
        SCenterPos->GetCrossHairValues(x, y);
        // If the pad has not moved since it was last shown, the centre is not stored again.
        // Another engraving edit then leaves CnX and CnY exactly as loaded.
        if (x != shownCenterX_ || y != shownCenterY_) {
            // The pad works through angles; what it stores is what its fields show, to the
            // hundredth, so a typed 40 or the double-click centre lands exactly.
            auto shown = [](float v) { return float(std::round(double(v) * 100.0) / 100.0) + 0.0f; };
            storeField(ControlId::SCenterPos, shown(x), 0);
            // The y value is negated back to the record's direction, undoing what
            // SetSlidersEngraving did.
            storeField(ControlId::SCenterPos, shown(-y), 1);
            // Remembers the pad's values, so the next edit can tell whether the pad moved.
            shownCenterX_ = x;
            shownCenterY_ = y;
        }
    }
    // The copies come from the record after storing, so they hold the kept, rounded values.
    _fCenterX = p.CnX;
    _fCenterY = p.CnY;
    // Called after every store, as in every handler below.
    IDSLIDER();
}

void dialogmainQm3::EngravingEnableChanged() {
    if (!gParams) return;
    // The pattern is stored before the rules run, since the rules read the edited layer's block.
    storePopUp(iPattern, ControlId::iPattern);
    PatternLayerParams& p = editedLayer();
    // A missing box keeps the current flag through checked.
    p.Big = int8_t(checked(iUseCircles, p.Big != 0));
    // Runs after both stores, so the rules see the new pattern and dot setting.
    EnableSlidersEngraving();
    IDSLIDER();
}

void dialogmainQm3::InterfereChanged() {
    // storeField does nothing without a record, so this handler has no separate record check.
    storePopUp(iInterfere, ControlId::iInterfere);
    IDSLIDER();
}

void dialogmainQm3::NoiseChanged() {
    if (!gParams) return;
    // Stores the noise sliders and check boxes bound to this handler. The four rows bound to
    // NoiseEnableChanged are left alone.
    storeSliders(*this, kNoiseSliders, &D::NoiseChanged);
    storeChecks(*this, editedLayer(), &D::NoiseChanged);
    IDSLIDER();
}

void dialogmainQm3::NoiseEnableChanged() {
    if (!gParams) return;
    storePopUp(iEdgeType, ControlId::iEdgeType);
    // Stores the gating sliders (discontinuous, low noise, roughness and coverage intensities) and
    // then re-runs the rules.
    storeSliders(*this, kNoiseSliders, &D::NoiseEnableChanged);
    EnableSlidersNoise();
    IDSLIDER();
}

void dialogmainQm3::RandomChanged() {
    if (!gParams) return;
    // A fresh seed goes into the edited layer and is shown in the field.
    editedLayer().CvR = drawCoverageSeed();
    if (iRandomE) iRandomE->setValue(int32_t(editedLayer().CvR));
    IDSLIDER();
}

void dialogmainQm3::RansomEChanged() {
    if (!gParams || !iRandomE) return;
    // The typed entry goes through coverageSeedFromEntry. The field is then set to what was
    // stored, so it shows the kept seed.
    editedLayer().CvR = coverageSeedFromEntry(iRandomE->iValue());
    iRandomE->setValue(int32_t(editedLayer().CvR));
    IDSLIDER();
}

void dialogmainQm3::SEmbossChanged() {
    // Emboss is one of the values the Special rules take from the whole record, so they run again
    // after storing it.
    storeSliders(*this, kSpecialSliders, &D::SEmbossChanged);
    EnableSlidersSpecial();
    IDSLIDER();
}

void dialogmainQm3::SPaperScaleChanged() {
    storeSliders(*this, kSpecialSliders, &D::SPaperScaleChanged);
    // The next render makes the texture again at the new scale.
    DropPaperTexture();
    IDSLIDER();
}

void dialogmainQm3::SPaperColorChanged() {
    if (!gParams) return;
    // Stores both the intensity and the colorize sliders, since both rows name this handler.
    storeSliders(*this, kSpecialSliders, &D::SPaperColorChanged);
    // Only the low 24 bits of the colour are kept, e.g. 0xFF336699 is stored as 0x00336699.
    if (SPaperColor) gParams->PrCr = uint32_t(SPaperColor->getIntColor()) & 0x00FFFFFFu;
    IDSLIDER();
}

void dialogmainQm3::SEmbossPosChanged() {
    // Stores through storeField, which needs no record of its own; a record check comes only from
    // there.
    if (!SEmbossPos) return;
    // Each value is kept through the light pad's allowed range: alpha as field 0, beta as field 1.
    const float alpha = storeField(ControlId::SEmbossPos, SEmbossPos->AlphaValue(), 0);
    const float beta = storeField(ControlId::SEmbossPos, SEmbossPos->iBetaValue(), 1);
    // Typed angles beyond what the record keeps show as kept.
    if (alpha != SEmbossPos->AlphaValue() || beta != SEmbossPos->iBetaValue()) SEmbossPos->SetValues(alpha, beta);
    IDSLIDER();
}

void dialogmainQm3::iPaperTypeChanged() {
    // SetSlidersSpecial re-shows and re-enables the whole Special page for the new paper type.
    storePopUp(iPaperType, ControlId::iPaperType);
    SetSlidersSpecial();
    IDSLIDER();
}

void dialogmainQm3::SInkOpacityChanged() {
    storeSliders(*this, kSpecialSliders, &D::SInkOpacityChanged);
    IDSLIDER();
}

void dialogmainQm3::iColorSchemeChanged() {
    // Returns when nothing is selected, so the three ADD arrays below are not cleared for nothing.
    if (!gParams || !iColorScheme || iColorScheme->currentIndex() < 0) return;
    storePopUp(iColorScheme, ControlId::iColorScheme);
    // Clears the three ADD arrays before the palette is made again.
    std::memset(gParams->PaletteColorADD, 0, sizeof gParams->PaletteColorADD);
    std::memset(gParams->PaletteCMYKADD, 0, sizeof gParams->PaletteCMYKADD);
    std::memset(gParams->PaletteRGBADD, 0, sizeof gParams->PaletteRGBADD);
    const int schema = gParams->ClSt;
    int shown = 1;
    // Picks the count the slider shows: for a palette, the low byte of NInk clamped to 1..4 (NInk
    // 0 shows 1, 7 shows 4). CMYK shows 4, RGB shows 3, and any other scheme shows 1.
    if (schema == ColorSchemaPalette) {
        _iNPal = uint8_t(std::clamp<int32_t>(gParams->NInk & 0xFF, 1, 4));
        shown = _iNPal;
    } else if (schema == ColorSchemaCMYK) {
        shown = 4;
    } else if (schema == ColorSchemaRGB) {
        shown = 3;
    }
    if (SNInk) SNInk->SetValue(float(shown));
    // The requested count is saved before CreateColorPalette, which may change _iNPal.
    const int asked = _iNPal;
    // Reset before CreateColorPalette is called, as SInksChanged also does.
    _PaletteCreated = 0;
    CreateColorPalette();
    // If the palette came out smaller, e.g. 4 asked and 3 made, the record's NInk is lowered to 3
    // and the slider shows 3.
    if (schema == ColorSchemaPalette && _iNPal < asked) {
        gParams->NInk = _iNPal;
        if (SNInk) SNInk->SetValue(float(_iNPal));
    }
    // The count may have dropped, so the selected ink is pulled back into range.
    clampCurrentPlate();
    if (iPaletteBtn) iPaletteBtn->update();
    IDSLIDER();
    // Run last, so every Special control and enable flag follows the new scheme.
    SetSlidersSpecial();
}

void dialogmainQm3::SInksChanged() {
    if (!gParams || !SNInk) return;
    // Kept in the slider's allowed range and cut to an integer, e.g. 3.6 becomes 3.
    const int inks = int(keepInAllowedRange(controlRange(ControlId::SNInk), SNInk->Value()));
    gParams->NInk = inks;
    _iNPal = uint8_t(inks);
    // The palette state is reset before it is made again: _PaletteCreated cleared, _NeedMedianCut
    // set.
    _PaletteCreated = 0;
    _NeedMedianCut = 1;
    // Every byte of removedColors is set to 0xFF.
    std::memset(gParams->removedColors, 0xFF, sizeof gParams->removedColors);
    CreateColorPalette();
    // Unlike iColorSchemeChanged, NInk is not lowered here; only the slider shows the smaller
    // count.
    if (_iNPal < inks) SNInk->SetValue(float(_iNPal));  // the record keeps the count asked for
    // Pulls the selected ink back into range for the new count.
    clampCurrentPlate();
    IDSLIDER();
    SetSlidersSpecial();
    if (iPaletteBtn) iPaletteBtn->update();
}

// --- ink tools -------------------------------------------------------------------------------------

void dialogmainQm3::ColorPaletteChanged() {
    // The strip reports whether a click changed a colour; only then is IDSLIDER called. The strip
    // is repainted in either case.
    if (iPaletteBtn && iPaletteBtn->colorChanged()) IDSLIDER();
    if (iPaletteBtn) iPaletteBtn->update();
}

void dialogmainQm3::ChooseColorPressed() {
    int ink = 0;
    // Needs a selected ink inside the palette and below 4.
    if (!selectedInk(ink)) return;
    // Starts the picker from the ink's current colour.
    int16 r = iPalette[ink].r, g = iPalette[ink].g, b = iPalette[ink].b;
    // A cancelled picker changes nothing.
    if (!PSDColorPicker(r, g, b)) return;
    // The picker's channels are clamped to bytes. If StoreInkEdit refuses the edit, the strip is
    // not repainted and IDSLIDER is not called.
    if (!StoreInkEdit(ink, clampedColour(r, g, b))) return;
    if (iPaletteBtn) iPaletteBtn->update();
    IDSLIDER();
}

void dialogmainQm3::RemovePressed() {
    int ink = 0;
    // Only a picture palette of two inks or more can lose one.
    if (!gParams || gParams->ClSt != ColorSchemaPalette || _iNPal < 2 || !selectedInk(ink)) return;
    // AddInRemove is called before RemoveOneColor, both with the same index.
    AddInRemove(ink);
    RemoveOneColor(ink);
    // After removal the selection is brought back within the ink count, e.g. plate 2 becomes 1 if
    // only two inks remain.
    clampCurrentPlate();
    // The ink slider follows the palette's count after removal.
    if (SNInk) SNInk->SetValue(float(_iNPal));
    IDSLIDER();
    if (iPaletteBtn) iPaletteBtn->update();
    SetSlidersSpecial();
}

void dialogmainQm3::EyeDropPressed() {
    // Runs only when the toggle has just been turned on and no eyedropper is running already.
    if (!iEyeDrop || iEyeDrop->state() == 0 || eyedropper_) return;
    int ink = 0;
    // The screen reader is made only when an ink is selected. With no valid ink, reader stays
    // null.
    auto reader = selectedInk(ink) ? OpenGLScreenReaderQm3::create() : nullptr;
    // Without a picture of the screen the button stays on until it is clicked again.
    if (!reader) return;
    // A guarded pointer, so the callbacks skip the strip if it has been destroyed by the time they
    // run.
    QPointer<MyImgButtonQm3> strip = iPaletteBtn;
    // Three callbacks: read the ink's colour, set a passing colour, and commit the final one.
    Eyedropper::Ink target{
        [ink] { return iPalette[ink]; },
        [ink, strip](const TPalItem& c) {
            // Writes straight into iPalette without storing an edit. The index check skips the
            // write if the palette no longer holds the ink.
            if (ink < _iNPal) iPalette[ink] = TPalItem{c.r, c.g, c.b, 0};
            if (strip) strip->repaint();
        },
        [ink, strip](const TPalItem& c) {
            // Only the final pick goes through StoreInkEdit. If that is refused, nothing is
            // repainted and IDSLIDER is not called.
            if (!StoreInkEdit(ink, c)) return;
            if (strip) strip->update();
            IDSLIDER();
        }};
    // Guarded pointers to the eyedropper, choose and cancel buttons, passed as the eyedropper's
    // noPick list.
    QVector<QPointer<QWidget>> noPick{iEyeDrop, iChooseColor, iCancelBtn};
    // Falls back to Qt's cross cursor if the eyedrop cursor was never made.
    eyedropper_ = new Eyedropper(std::move(reader), noPick, std::move(target),
                                 iEyeDropCursor ? *iEyeDropCursor : QCursor(Qt::CrossCursor), dialogMainWindow);
    // When the eyedropper finishes, the toggle is turned off and the eyedropper object is deleted
    // later.
    connect(eyedropper_, &Eyedropper::finished, this, [this] {
        if (iEyeDrop) iEyeDrop->setState(0);
        if (eyedropper_) eyedropper_->deleteLater();
    });
    // start is called last, after the finished handler is connected.
    eyedropper_->start();
}
