/*
 * Builds and lays out the tab row under the preview: Composite, Layer One, then Layer Two with its
 * two delete crosses or Add Layer, Original, the "|" separators, and Reset All. Vertical positions
 * are given y-up from the strip's bottom and converted through rectFromYUp and place. Two view
 * states record the selected view tab: m_StateEngraving serves the Engraving and Noise pages,
 * m_StateSpecial the Special page. The selected view's tab is shown disabled. HitControl handles
 * every tab: it changes the record's layer flag or swaps the layer blocks, sets the page's state,
 * lays the row out again through ShowTab, and refreshes that page's sliders. The free functions
 * reach the strip through _LayersUICocoa and do nothing when it is absent.
 */
#include "layer_tabs.h"

#include <QPainter>
#include <cstring>

#include "dialog/controls/clickable_text.h"
#include "dialog/controls/my_img_button.h"
#include "dialog/dialog_state.h"
#include "dialog/dialog_wrappers.h"
#include "dialog/y_up.h"
#include "engine/platform/hooks.h"
#include "engine/presets/parameter_record.h"
#include "host/bridge_state.h"

namespace {

// Tabs and delete crosses share one 17-point row height.
constexpr int kTabHeight = 17;
constexpr int kCrossSize = 17;

// The strip lies on a dark band that runs into the preview's black ground: the tabs read grey,
// and white where they are selected (a disabled tab) or under the pointer.
const QColor kTabText(200, 200, 200);
const QColor kTabLit(255, 255, 255);
const QColor kStripGround(0x2A, 0x2E, 0x35);

// Every tab uses grey for normal text and white when lit, at size 12. Separators are made disabled
// and carry no tooltip.
ClickableTextQm3* makeTab(QWidget* parent, int x, int y, int w, const char* text, bool enabled, const char* tip) {
    ClickableTextQm3* tab = CreateTextControlColored(x, y, w, kTabHeight, parent, text, enabled, Qt::AlignLeft | Qt::AlignVCenter,
                                                     kTabText, kTabLit, kTabText, kTabLit, 12.0f, -1);
    if (tip) tab->setToolTip(QString::fromUtf8(tip));
    return tab;
}

// A second layer goes away: no group may stay on its tab, or a page would edit a hidden block and
// the preview would show a layer the final render leaves out.
void leaveLayerTwo(uint8_t& state) {
    if (state == LayerViewLayerTwo) state = LayerViewComposite;
}

}  // namespace

LayersUICocoaQm3::LayersUICocoaQm3(QWidget* parent) : QWidget(parent) {
    // DoResize runs first inside finishInitialization, so m_Left and m_Top exist before any
    // control is placed.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    finishInitialization();
}

void LayersUICocoaQm3::finishInitialization() {
    DoResize();
    const int L = m_Left, T = m_Top, H = height();
    // These positions only seed the controls; ShowTab places each one again. Composite starts one
    // point lower and further left than the rest.
    SComposite = makeTab(this, L - 1, rectFromYUp(0, T - 1, 0, kTabHeight, H).y(), 63, "Composite", true, "View all combined image effects");
    SLayerOne = makeTab(this, L, rectFromYUp(0, T, 0, kTabHeight, H).y(), 61, "Layer One", true, "View engraving pattern only for Layer One");
    SLayerTwo = makeTab(this, L, rectFromYUp(0, T, 0, kTabHeight, H).y(), 61, "Layer Two", true, "View engraving pattern only for Layer Two");
    SAddLayer = makeTab(this, L, rectFromYUp(0, T, 0, kTabHeight, H).y(), 61, "Add Layer", true, "Add an additional engraving layer");
    SOriginal = makeTab(this, L, rectFromYUp(0, T, 0, kTabHeight, H).y(), 75, "Original", true, "View the original image");
    ClickableTextQm3** separators[] = {&SPalka01, &SPalka02, &SPalka03, &SPalka04};
    for (ClickableTextQm3** s : separators) *s = makeTab(this, L, rectFromYUp(0, T, 0, kTabHeight, H).y(), 5, "|", false, nullptr);
    // Both crosses start at L + 68 until ShowTab moves them.
    for (MyImgButtonQm3** cross : {&SDelLayer1, &SDelLayer2}) {
        *cross = CreateImgControl(L + 68, rectFromYUp(0, T, 0, kCrossSize, H).y(), kCrossSize, kCrossSize, this, ImgButtonType::ImageLink, true);
        (*cross)->SetImages("krest_def", "krest_nav", "krest_def", nullptr);
        (*cross)->setToolTip(QStringLiteral("Delete engraving layer"));
    }
    // Reset All is 50 wide and starts 56 points from the right edge, leaving a 6-point margin.
    SResetAll = makeTab(this, width() - 56, rectFromYUp(0, T, 0, kTabHeight, H).y(), 50, "Reset All", true, "Set all parameters as default");

    // Each control calls HitControl with itself as the sender. The separators are not connected.
    for (ClickableTextQm3* tab : {SComposite, SOriginal, SLayerOne, SLayerTwo, SAddLayer, SResetAll})
        connect(tab, &ClickableTextQm3::actionSent, this, [this, tab] { HitControl(tab); });
    for (MyImgButtonQm3* cross : {SDelLayer1, SDelLayer2})
        connect(cross, &MyImgButtonQm3::actionSent, this, [this, cross] { HitControl(cross); });
}

void LayersUICocoaQm3::InitToZero() {
    m_Layer2Exist = 0;
    // Both views start on Composite; layer two exists exactly when the record says so.
    m_StateEngraving = m_StateSpecial = LayerViewComposite;
    if (gParams && gParams->L2Ex) m_Layer2Exist = 1;
}

void LayersUICocoaQm3::DoResize() {
    m_Left = 11;
    // The row origin is recomputed from the current height on every resize and every ShowTab.
    m_Top = height() - 22;
    // "Reset All" stays on the tab row, 56 points from the right edge.
    if (SResetAll) place(SResetAll, width() - 56, m_Top);
}

void LayersUICocoaQm3::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    DoResize();
}

void LayersUICocoaQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kStripGround);
}

void LayersUICocoaQm3::place(QWidget* control, int x, int y) {
    // x is used as given; y is converted from y-up using the control's own height.
    control->move(x, rectFromYUp(x, y, control->width(), control->height(), height()).y());
    control->update();
}

void LayersUICocoaQm3::ShowTab(uint8_t page) {
    // A hidden strip learns its size without a resize event: take the row's origin afresh.
    DoResize();
    m_Page = page;
    // The Special page keeps its own view; every other page uses the engraving view.
    const uint8_t s = page == DialogPageSpecial ? m_StateSpecial : m_StateEngraving;
    const int L = m_Left, T = m_Top;
    SComposite->setEnabled(s != LayerViewComposite);
    SOriginal->setEnabled(s != LayerViewOriginal);
    // Worked widths: Composite (63) at L, a separator (5) at L + 63, and Layer One (61) at L + 70,
    // ending at L + 131. With two layers, cross, separator, Layer Two, cross, separator and
    // Original follow at L + 131, 148, 155, 216, 233 and 240. Otherwise a separator, Add Layer, a
    // separator and Original sit at L + 131, 138, 199 and 206.
    if (page != DialogPageSpecial) {
        SLayerOne->setEnabled(s != LayerViewLayerOne);
        SLayerOne->show();
        place(SComposite, L, T);
        place(SPalka01, L + 63, T);
        place(SLayerOne, L + 70, T);
        SPalka02->show();
        if (m_Layer2Exist) {
            SLayerTwo->setEnabled(s != LayerViewLayerTwo);
            SLayerTwo->show();
            SDelLayer1->show();
            SDelLayer2->show();
            SPalka04->show();
            SAddLayer->hide();
            SPalka03->hide();
            // Crosses sit one point higher than the tab text.
            place(SDelLayer1, L + 131, T + 1);
            place(SPalka02, L + 148, T);
            place(SLayerTwo, L + 155, T);
            place(SDelLayer2, L + 216, T + 1);
            place(SPalka04, L + 233, T);
            place(SOriginal, L + 240, T);
        } else {
            SAddLayer->show();
            SPalka03->show();
            SLayerTwo->hide();
            SDelLayer1->hide();
            SDelLayer2->hide();
            SPalka04->hide();
            place(SPalka02, L + 131, T);
            place(SAddLayer, L + 138, T);
            place(SPalka03, L + 199, T);
            place(SOriginal, L + 206, T);
        }
    } else {
        // The Special page shows only "Composite | Original".
        for (QWidget* w : {static_cast<QWidget*>(SLayerOne), static_cast<QWidget*>(SLayerTwo),
                           static_cast<QWidget*>(SAddLayer), static_cast<QWidget*>(SDelLayer1),
                           static_cast<QWidget*>(SDelLayer2), static_cast<QWidget*>(SPalka02),
                           static_cast<QWidget*>(SPalka03), static_cast<QWidget*>(SPalka04)})
            w->hide();
        place(SComposite, L, T);
        place(SPalka01, L + 63, T);
        place(SOriginal, L + 70, T);
    }
    ShowAlwaysComposite(gParams && gParams->L2Ex);
    update();
}

void LayersUICocoaQm3::HitControl(QObject* sender) {
    // Composite is the default view, and it is what Composite and Reset All leave selected.
    uint8_t state = LayerViewComposite;
    bool layerTwoGone = false;
    const bool reset = sender == SResetAll;
    if (reset) {
        ResetParameters();
        m_Layer2Exist = 0;
        layerTwoGone = true;
    } else if (sender == SOriginal) {
        state = LayerViewOriginal;
    } else if (sender == SLayerOne) {
        state = LayerViewLayerOne;
    } else if (sender == SLayerTwo) {
        state = LayerViewLayerTwo;
    } else if (sender == SAddLayer) {
        // Adding a layer switches straight to the Layer Two view.
        m_Layer2Exist = 1;
        if (gParams) gParams->L2Ex = 1;
        state = LayerViewLayerTwo;
    } else if (sender == SDelLayer2) {
        m_Layer2Exist = 0;
        if (gParams) gParams->L2Ex = 0;
        layerTwoGone = true;
        state = LayerViewLayerOne;
    } else if (sender == SDelLayer1) {
        // Deleting layer one swaps the blocks and then drops the second, so the former layer two
        // stays on as layer one.
        SwapLayersParams();
        if (gParams) gParams->L2Ex = 0;
        m_Layer2Exist = 0;
        layerTwoGone = true;
        state = LayerViewLayerOne;
    }
    // Noise and Engraving share one view state. Any other page leaves both states unchanged.
    if (m_Page == DialogPageEngraving || m_Page == DialogPageNoise)
        m_StateEngraving = state;
    else if (m_Page == DialogPageSpecial)
        m_StateSpecial = state;
    if (layerTwoGone) {
        // Both states are checked, because the page not shown may still be on Layer Two.
        leaveLayerTwo(m_StateEngraving);
        leaveLayerTwo(m_StateSpecial);
    }
    if (reset) {
        // Filled once the views are set back, so every page shows the block it edits.
        SetupControllers();
        RebuildRightTab();
    }
    // The row is laid out again before the sliders are refreshed.
    ShowTab(m_Page);
    // The Noise page also reads the engraving state. With a single layer in view the Set functions
    // run; for Composite or Original, the Enable ones.
    const bool layerShown = m_StateEngraving == LayerViewLayerOne || m_StateEngraving == LayerViewLayerTwo;
    switch (m_Page) {
        case DialogPageSpecial: EnableSlidersSpecial(); break;
        case DialogPageNoise:
            if (layerShown)
                SetSlidersNoise();
            else
                EnableSlidersNoise();
            break;
        case DialogPageEngraving:
            if (layerShown)
                SetSlidersEngraving();
            else
                EnableSlidersEngraving();
            break;
        default: break;
    }
    IDSLIDER();
}

void SwapLayersParams() {
    if (!gParams) return;
    // The two blocks are swapped through a temporary by whole-byte copies, which relies on
    // PatternLayerParams being trivially copyable.
    PatternLayerParams saved;
    std::memcpy(&saved, &gParams->layer[0], sizeof saved);
    std::memcpy(&gParams->layer[0], &gParams->layer[1], sizeof saved);
    std::memcpy(&gParams->layer[1], &saved, sizeof saved);
}

// Without a strip, both state getters return 0.
uint8_t Get_m_StateEngraving() { return _LayersUICocoa ? _LayersUICocoa->Get_m_StateEngraving() : 0; }

uint8_t Get_m_StateSpecial() { return _LayersUICocoa ? _LayersUICocoa->Get_m_StateSpecial() : 0; }

void _LayersUI_ShowTab(uint8_t page) {
    if (_LayersUICocoa) _LayersUICocoa->ShowTab(page);
}

void LayersUICocoaQm3::LayersUISynch() {
    // Acts on the global strip, not on this object. Both views go back to Composite and the
    // layer-two flag is taken from the record.
    if (!_LayersUICocoa) return;
    _LayersUICocoa->set_m_Layer2Exist(gParams && gParams->L2Ex ? 1 : 0);
    _LayersUICocoa->set_m_StateEngraving(LayerViewComposite);
    _LayersUICocoa->set_m_StateSpecial(LayerViewComposite);
    _LayersUI_ShowTab(uint8_t(::Get_m_Page()));  // the dialog's page, not the strip's
}
