/*
 * Runs one showing of the filter dialog. The constructor builds the window and its controls.
 * showWindow snapshots the parameter record into StorePar, loads the preset lists, the whole image
 * and the palette, sizes and settles the window, sets up both previews and then blocks in exec().
 * OK keeps the edited record; Cancel copies StorePar back. The file-scope globals below are shared
 * with the other dialog areas. The zoom buttons step AddScale and end in finishZoom, and live
 * resizes are debounced by a single-shot timer before the previews are rebuilt.
 */
#include "dialog_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialog/about/update_check.h"
#include "dialog/controls/control_family.h"
#include "dialog/controls/deferred_action.h"
#include "dialog/controls/my_blick.h"
#include "dialog/controls/my_list.h"
#include "dialog/controls/my_stepper.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "dialog/views/preview_region.h"
#include "dialog_help.h"
#include "dialog_layout.h"
#include "dialog_look.h"
#include "dialog_state.h"
#include "engine/platform/alerts.h"
#include "engine/platform/hooks.h"
#include "engine/platform/memory.h"
#include "engine/platform/paths.h"
#include "engine/presets/preset_lists.h"
#include "engine/render/engine_state.h"
#include "engine/render/palette.h"
#include "engine/render/render_driver.h"
#include "host/bridge_state.h"
#include "host/input_step.h"
#include "host/pixmap.h"
#include "host/whole_image.h"
#include "main_window.h"

// The controller the plain wrappers reach. It is cleared only while it still points at the
// instance being finished or destroyed.
QPointer<dialogmainQm3> dialogMainControl;
// The record as it was when the window opened; Cancel copies it back into gParams.
ParameterRecord StorePar{};
// The page shown before the latest switch; tabViewDidSelectTabViewItem compares the new page
// against it.
int16_t lastTabIndex = 0;
// Nonzero while showWindow prepares the run, so SetProgress leaves the bar alone until just before
// exec().
uint8_t _DontDrawProgress = 0;
QPointer<LayersUICocoaQm3> _LayersUICocoa;
float scaleFactor = 1.0f;
// The zoom step: -1 at the opening and after NoZoom, 0 at the fit, at most scaleFactor - 1 after
// Plus.
float AddScale = -1.0f;
float _fCenterX = 0.0f, _fCenterY = 0.0f;
// Freed and nulled by releaseRunResources at the end of every run.
uint8_t* _Preview1RGB = nullptr;
int32_t _iCurrentPlate = 0;

namespace {

// How long a resize must rest before it counts as ended and the previews are rendered anew.
constexpr int kResizeSettleMs = 150;

// True for the two CMYK image modes, 8 and 16 bits per channel.
bool isCmykMode(int16 mode) { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }

// Lays out a widget that is not shown yet, and everything inside it, so that the previews know
// their sizes before the window opens (a hidden window's inner layouts otherwise wait for the
// show).
void settleLayout(QWidget* widget) {
    if (QLayout* layout = widget->layout()) {
        // activate() alone would wait for the show; setGeometry applies the layout to the hidden
        // widget now.
        layout->activate();
        layout->setGeometry(widget->contentsRect());
    }
    // Child windows are skipped because their layouts do not follow this widget.
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) settleLayout(w);
}

// The window's first size: roomy when the screen allows, never below the minimum.
QSize openingSize() {
    QSize size(DialogLook::kDefaultWidth, DialogLook::kDefaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Example: an available area of 1280x800 gives room 1240x740, so the 1240x880 default
        // becomes 1240x740.
        const QSize room = screen->availableGeometry().size() - QSize(40, 60);
        size = size.boundedTo(room);
    }
    // The minimum wins over the screen: on a very small screen the result is still 950x680.
    return dialogmainQm3::windowWillResize(size);
}

}  // namespace

// --- construction ------------------------------------------------------------------------------

dialogmainQm3::dialogmainQm3() {
    iControlsAreInitialized = 0;
    dialogMainControl = this;
    if (!widgetBundle) widgetBundle = FindPluginBundle();
    LoadDialogLayout(*this);
    // The timer is parented to the window, so deleting the window deletes it too.
    resizeSettle_ = new QTimer(dialogMainWindow);
    resizeSettle_->setSingleShot(true);
    resizeSettle_->setInterval(kResizeSettleMs);
    connect(resizeSettle_, &QTimer::timeout, this, &dialogmainQm3::windowDidEndLiveResize);
    // awakeFromNib
    ScaleF = 1.0f;
    // Runs after LoadDialogLayout because it puts the custom controls into the slots the layout
    // made.
    InitControllers();
}

dialogmainQm3::~dialogmainQm3() {
    // A newer controller registered in dialogMainControl is left alone.
    if (dialogMainControl == this) dialogMainControl = nullptr;
    if (dialogMainWindow) dialogMainWindow->forgetOwner();
    delete dialogMainWindow;
}

// --- the run -------------------------------------------------------------------------------------

int16_t dialogmainQm3::showWindow() {
    iLiveResized = 0;
    runFinished_ = false;
    // With no window or no host record nothing is shown; finishRun(0) marks the run as ended and
    // the result is Cancel.
    if (!dialogMainWindow || !gFilterRecord || !gParams) {
        DebugAlert("Cannot load dialog from Xib");
        finishRun(0);
        return 0;
    }
    dialogMainWindow->setMouseTracking(true);

    // Both lists start again at their top folder, with empty path labels.
    HisBasic[0] = HisUser[0] = '\0';
    if (iHisBasic) iHisBasic->clear();
    if (iHisUser) iHisUser->clear();
    _LayersUICocoa = iLayersUI;
    if (iLayersUI) iLayersUI->InitToZero();

    // Old names are freed first. initPresetListViews needs both counts, so it runs after both
    // loads.
    FreeFilesLists();
    userListCount = LoadPresetsList(kListUser);
    basicListCount = LoadPresetsList(kListBasic);
    initPresetListViews();

    // Taken before any control can write to gParams, so Cancel restores exactly the opening
    // values.
    std::memcpy(&StorePar, gParams, sizeof StorePar);
    LayersInit();

    _DontDrawProgress = 1;
    _SOURCECMYKMODE = isCmykMode(gFilterRecord->imageMode);
    AddScale = -1.0f;
    ScaleF = 1.0f;
    _haveMask = gFilterRecord->haveMask;
    _WholeAllCreated = false;

    if (!GetWholeAllPicture()) {
        // The window is never shown; the run counts as cancelled and leaves nothing behind.
        ClickStopConnect();
        finishRun(0);
        releaseRunResources();
        return 0;
    }

    GetWholePicture();
    _PaletteCreated = 0;
    _NeedHistogram = 1;
    // Only the low byte of NInk is kept as the palette's ink count.
    _iNPal = uint8_t(uint32_t(gParams->NInk) & 0xFF);
    _iCurrentPlate = 0;
    CreateColorPalette();

    SetUpControllers();
    initPaperStrip();
    InitializeUnderlied();

    // The previews take their sizes from the laid-out window.
    dialogMainWindow->resize(openingSize());
    settleLayout(dialogMainWindow);
    layOutBottomRow();
    if (iPreview) {
        // The previews are linked both ways before either is initialised; the navigator gets the
        // navigator style.
        iPreview->SetPreview1(iPreview1);
        iPreview->Initialize();
        // Kept so refreshPreviewsAfterResize rebuilds the main preview only when its size really
        // changed.
        renderedViewSize_ = iPreview->size();
        if (iPreview1) {
            iPreview1->SetPreview(iPreview);
            iPreview1->SetStyle(PreviewStyleNavigator);
            iPreview1->Initialize();
        }
    }
    updateZoomControls();

    if (iLayersUI) iLayersUI->set_m_Layer2Exist(gParams->L2Ex);
    // currentIndex() is -1 when there are no pages; that is clamped to page 0.
    lastTabIndex = iTabView ? int16_t(std::max(0, iTabView->currentIndex())) : 0;
    if (iLayersUI) iLayersUI->ShowTab(uint8_t(lastTabIndex));

    _DontDrawProgress = 0;
    // From here on, resize events refresh the previews.
    iControlsAreInitialized = 1;
    const int code = dialogMainWindow->exec();

    dialogMainWindow->hide();
    releaseRunResources();
    // done(1) from okPressed means OK; every other exec() result counts as Cancel.
    return int16_t(code == 1 ? 1 : 0);
}

void dialogmainQm3::releaseRunResources() {
    DisposePtr(_Preview1RGB);
    _Preview1RGB = nullptr;
    disposeEngineBuffer(_WholeAllByte);
    _WholeAllCreated = false;
    delete _Background;
    _Background = nullptr;
    delete _PreviewPixmap;
    _PreviewPixmap = nullptr;
    disposeEngineBuffer(_byteBackground);
    EngineDelete();
    FreeFilesLists();
    // With DialogActive at 0, Get_m_Page reports page 0 after the run.
    DialogActive = 0;
}

void dialogmainQm3::finishRun(int code) {
    // Repeated calls do nothing; showWindow clears the flag at the start of each run.
    if (runFinished_) return;
    runFinished_ = true;
    // The last edit reaches the record before the render that follows OK.
    if (code == 1) DeferredAction::deliverAllPending();
    // On Cancel, pending edits are dropped without reaching the record.
    DeferredAction::cancelAllPending();
    if (resizeSettle_) resizeSettle_->stop();
    iControlsAreInitialized = 0;
    if (dialogMainControl == this) dialogMainControl = nullptr;
    _LayersUICocoa = nullptr;
}

void dialogmainQm3::okPressed(QObject*) {
    ClickStopConnect();
    if (dialogMainWindow) dialogMainWindow->done(1);
}

void dialogmainQm3::cancelPressed(QObject* sender) {
    // While a value field holds an edit, the first Cancel only abandons it: the field shows its
    // stored value again and loses the focus; the dialog stays open. Closing the window (no
    // sender) always cancels.
    if (sender && dialogMainWindow && AbandonFieldEdit(dialogMainWindow)) return;
    ClickStopConnect();
    // Undoes every edit made during the run.
    if (gParams) std::memcpy(gParams, &StorePar, sizeof StorePar);
    if (dialogMainWindow) dialogMainWindow->done(0);
}

// A null sender skips the field-abandon step, so closing the window always ends the run.
void dialogmainQm3::windowWillClose() { cancelPressed(nullptr); }

void dialogmainQm3::AlwaysCompositePressed() {
    // Set to 1 only when the checkbox exists and is checked.
    _AlwaysComposite = iAlwaysComposite && iAlwaysComposite->isChecked() ? 1 : 0;
    reRender();
}

void dialogmainQm3::reRender() {
    RenderPreviewRegion();
    if (iPreview) {
        iPreview->RasterBuffer();
        iPreview->update();
    }
}

// --- pages ---------------------------------------------------------------------------------------

void dialogmainQm3::tabViewDidSelectTabViewItem(int index) {
    const int16_t page = int16_t(index);
    const int16_t old = lastTabIndex;
    // Example: Engraving state 2, Special state 0, Always Composite on: both effective states are
    // 0, so the switch does not re-render.
    if (page != old && iLayersUI) {
        const bool layerTwo = gParams && gParams->L2Ex;
        auto effective = [&](int16_t p) {
            int state = p == DialogPageSpecial ? iLayersUI->Get_m_StateSpecial() : iLayersUI->Get_m_StateEngraving();
            // With Always Composite on, states 1 and 2 show the composite, as state 0 does.
            if (_AlwaysComposite && (state == 1 || state == 2)) state = 0;
            // Without a second layer, state 1 also falls back to 0.
            if (!layerTwo && state == 1) state = 0;
            return state;
        };
        if (effective(page) != effective(old)) reRender();
    }
    // A negative index is shown as page 0.
    if (iLayersUI) iLayersUI->ShowTab(uint8_t(std::max<int16_t>(page, 0)));
    switch (page) {
        case DialogPageEngraving: SetSlidersEngraving(); break;
        case DialogPageNoise: SetSlidersNoise(); break;
        case DialogPageSpecial: SetSlidersSpecial(); break;
        default: break;
    }
    lastTabIndex = page;
    // The cross-hair belongs only to the Engraving page.
    if (page != DialogPageEngraving && iPreview) iPreview->SetDrawCrossHair(0);
    relayUserList();
}

int16_t dialogmainQm3::Get_m_Page() const {
    if (!DialogActive || !iTabView) return 0;
    return int16_t(std::max(0, iTabView->currentIndex()));
}

void dialogmainQm3::RebuildRightTab() { _LayersUI_ShowTab(uint8_t(Get_m_Page())); }

namespace {

// The steps a render's progress is drawn in. The render holds the event loop, so the bar is drawn
// at once, and a render reports far more often than the bar can show (a region for every stroke
// of the picture).
constexpr int64_t kProgressSteps = 64;

int64_t progressStep(int64_t value, int64_t maximum) {
    // Example: value 50 of 200 is step 16 of 64. Values outside 0..maximum are clamped, and a zero
    // maximum gives step 0.
    return maximum > 0 ? std::clamp<int64_t>(value, 0, maximum) * kProgressSteps / maximum : 0;
}

}  // namespace

void dialogmainQm3::SetProgress(float done, float total) {
    if (!iProgress || _DontDrawProgress) return;
    const int value = int(done), maximum = int(total);
    // Only a new step, a new total or the return to empty touches the bar.
    const int shown = iProgress->value();
    // Example: maximum 1000, bar at 100 (step 6); 105 is still step 6 and is skipped, while 110 is
    // step 7 and is drawn.
    if (maximum == iProgress->maximum() && progressStep(value, maximum) == progressStep(shown, maximum) &&
        (value != 0 || shown == 0))
        return;
    iProgress->setMaximum(maximum);
    iProgress->setValue(value);
    // repaint() draws at once; update() would wait for the event loop that the render holds.
    if (iProgress->isVisible()) iProgress->repaint();
}

// --- window size ---------------------------------------------------------------------------------

QSize dialogmainQm3::windowWillResize(QSize asked) { return asked.expandedTo(QSize(950, 680)); }

void dialogmainQm3::windowWillStartLiveResize() {
    iLiveResized = 1;
    // Each size change restarts the single-shot timer, so the live resize ends 150 ms after the
    // last change.
    if (resizeSettle_) resizeSettle_->start();
}

void dialogmainQm3::windowDidEndLiveResize() {
    iLiveResized = 0;
    refreshPreviewsAfterResize();
}

void dialogmainQm3::windowDidResize() {
    // During a live resize only the bottom row follows; the preview refresh waits for the timer.
    if (!iLiveResized && iControlsAreInitialized) {
        relayUserList();
        refreshPreviewsAfterResize();
    }
    layOutBottomRow();
}

void dialogmainQm3::refreshPreviewsAfterResize() {
    if (!iControlsAreInitialized || !iPreview) return;
    // Only a changed view needs a new region.
    if (iPreview->size() != renderedViewSize_) {
        renderedViewSize_ = iPreview->size();
        iPreview->ReInitialize();
    }
    // The navigator keeps its last-used size in iWidth and iHeight; a mismatch means a resize
    // happened.
    if (iPreview1 && iPreview1->size() != QSize(iPreview1->iWidth, iPreview1->iHeight)) {
        const QSize shown(iPreview1->PreviewWidth, iPreview1->PreviewHeight);
        iPreview1->iWidth = iPreview1->width();
        iPreview1->iHeight = iPreview1->height();
        iPreview1->SetupFilterRecordForProxyAll();
        // A navigator of another size needs its picture made anew.
        if (QSize(iPreview1->PreviewWidth, iPreview1->PreviewHeight) != shown) CreateWholePixtureForPreview1();
        iPreview1->RasterBuffer();
        iPreview1->repaint();
    }
    updateZoomControls();
}

void dialogmainQm3::updateZoomControls() {
    // Zoom out is on only where it changes the view: short of the fit.
    if (iMinusBtn) iMinusBtn->setEnabled(ScaleF < scaleFactor);
    // Zoom in is off only at full size (ScaleF 1).
    if (iPlusBtn) iPlusBtn->setEnabled(ScaleF != 1.0f);
    // Example: ScaleF 2 shows "50%". The guard keeps the division away from zero.
    if (iScaleLabel && ScaleF > 0.0f) iScaleLabel->setText(QString::asprintf("%d%%", int(100.0f / ScaleF)));
}

void dialogmainQm3::layOutBottomRow() {
    if (!iRoundBorder || !bottomRow || !dialogMainWindow) return;
    // The border's rectangle in window coordinates; bottomRowPlacement returns window x values.
    const QRect border(iRoundBorder->mapTo(dialogMainWindow, QPoint(0, 0)), iRoundBorder->size());
    const BottomRowPlacement p = bottomRowPlacement(border.x(), border.width(), iOKBtn ? iOKBtn->width() : 0,
                                                    iPlusBtn ? iPlusBtn->width() : 0);
    // The row's own x origin in the window; its children are placed in its coordinates.
    const int rowX = bottomRow->mapTo(dialogMainWindow, QPoint(0, 0)).x();
    constexpr int kButtonsY = 24;
    auto place = [&](QWidget* w, int x, int y) {
        // Each control moves to its window x minus the row's own x, which is a position inside the
        // row.
        if (w) w->move(x - rowX, y);
    };
    place(iOKBtn, p.okX, kButtonsY);
    place(iCancelBtn, p.cancelX, kButtonsY);
    place(iPlusBtn, p.plusX, kButtonsY);
    place(iMinusBtn, p.minusX, kButtonsY);
    place(iScaleLabel, p.labelX, kButtonsY);
    // The bar sits 8 pixels down, keeps its height and never gets a negative width.
    if (iProgress) iProgress->setGeometry(p.progressX - rowX, 8, std::max(0, p.progressWidth), iProgress->height());
    bottomRow->update();
}

// --- zoom ----------------------------------------------------------------------------------------

void dialogmainQm3::finishZoom(bool copyOrigin) {
    // The proxy takes the view's current size before it is set up.
    iPreview->PreviewHeight = iPreview->iHeight;
    iPreview->PreviewWidth = iPreview->iWidth;
    iPreview->SetupFilterRecordForProxy();
    // Plus and Minus pass the preview's origin on to the engine; Fit and NoZoom leave that to the
    // input step.
    if (copyOrigin) {
        ::Starti = int32_t(iPreview->Starti);
        ::Startj = int32_t(iPreview->Startj);
    }
    AdvancedState();
    RenderPreviewRegion();
    iPreview->RasterBuffer();
    iPreview->repaint();
    if (iPreview1) {
        iPreview1->SetupFilterRecordForProxyAll();
        iPreview1->RasterBuffer();
        iPreview1->repaint();
    }
    if (iScaleLabel && ScaleF > 0.0f) iScaleLabel->setText(QString::asprintf("%d%%", int(100.0f / ScaleF)));
}

void dialogmainQm3::PlusPressed() {
    if (!iPreview) return;
    AddScale += 1.0f;
    // Any step in makes a step out possible again.
    if (iMinusBtn && !iMinusBtn->isEnabled()) iMinusBtn->setEnabled(true);
    // Example: scaleFactor 4, starting at -1: Plus gives 0, 1, 2; the next press reaches 3, the
    // cap, and zoom in turns off.
    if (AddScale >= scaleFactor - 1.0f) {
        AddScale = scaleFactor - 1.0f;
        if (iPlusBtn) iPlusBtn->setEnabled(false);
    }
    finishZoom(true);
}

void dialogmainQm3::MinusPressed() {
    if (!iPreview) return;
    AddScale -= 1.0f;
    if (iPlusBtn && !iPlusBtn->isEnabled()) iPlusBtn->setEnabled(true);
    // 0 is the fit level, the same one FitPressed sets, so Minus stops there.
    if (AddScale <= 0.0f) {
        AddScale = 0.0f;
        if (iMinusBtn) iMinusBtn->setEnabled(false);
    }
    finishZoom(true);
}

void dialogmainQm3::FitPressed() {
    if (!iPreview) return;
    AddScale = 0.0f;
    // The fit shows the picture from its top left corner; the input step takes that origin from
    // the preview.
    finishZoom(false);
    if (iMinusBtn) iMinusBtn->setEnabled(false);
    // After the fit, zoom in stays on unless the picture is already at full size.
    if (iPlusBtn) iPlusBtn->setEnabled(ScaleF != 1.0f);
}

void dialogmainQm3::NoZoomPressed() {
    if (!iPreview) return;
    // Back to the opening's zoom state. Zoom out stays on unless the fit is also full size.
    ScaleF = 1.0f;
    AddScale = -1.0f;
    finishZoom(false);
    if (iPlusBtn) iPlusBtn->setEnabled(false);
    if (iMinusBtn) iMinusBtn->setEnabled(scaleFactor != 1.0f);
}

void dialogmainQm3::HelpPressed() { ShowHelp(0); }

// --- centre --------------------------------------------------------------------------------------

void dialogmainQm3::SetUpfCenterEdits(float x, float y) {
    // Only while a run is active, the Engraving page is shown and the centre pad exists.
    if (!DialogActive || Get_m_Page() != DialogPageEngraving || !SCenterPos) return;
    // The pad's y axis runs opposite to the value passed in, so y is negated.
    SCenterPos->SetCrossHairValues(x, -y);
}

void dialogmainQm3::relayUserList() {
    if (!iMyListUser) return;
    // Resizing re-lays the rows for the list's current size before the redraw.
    iMyListUser->Resizing();
    iMyListUser->update();
}
