// The layer tab strip above the main preview. It holds the dialog's layer-view state (0 Composite,
// 1 Layer One, 2 Layer Two, 3 Original) twice, one shared by the Engraving and Noise pages and one
// for the Special page, adds a second pattern layer, deletes either layer (the cross after its
// tab) and resets every setting. The rest of the plug-in reads the state through
// GetLayersUIState().
//
// Positions are given from the strip's bottom edge up, as the strip was drawn: a 17-point tab row
// whose bottom edge lies 22 points below the strip's top.
#pragma once

#include <QWidget>
#include <cstdint>

class ClickableTextQm3;
class MyImgButtonQm3;

enum LayerViewState : uint8_t { LayerViewComposite = 0, LayerViewLayerOne = 1, LayerViewLayerTwo = 2, LayerViewOriginal = 3 };

class LayersUICocoaQm3 : public QWidget {
    Q_OBJECT
public:
    // finishInitialization: creates every tab, cross and separator.
    explicit LayersUICocoaQm3(QWidget* parent = nullptr);

    // Both states Composite; a second layer exactly when the record has one.
    void InitToZero();
    // Recomputes the row's origin and keeps "Reset All" 56 points from the right edge.
    void DoResize();
    // Lays out, shows, hides and enables the tabs for a page.
    void ShowTab(uint8_t page);
    // The action of every tab and cross.
    void HitControl(QObject* sender);
    // The open dialog's strip follows the record's second-layer flag, both states Composite; the
    // dialog's answer to the engine's LayersUISynch (engine/platform/hooks.h).
    static void LayersUISynch();

    uint8_t Get_m_StateEngraving() const { return m_StateEngraving; }
    uint8_t Get_m_StateSpecial() const { return m_StateSpecial; }
    void set_m_StateEngraving(uint8_t state) { m_StateEngraving = state; }
    void set_m_StateSpecial(uint8_t state) { m_StateSpecial = state; }
    uint8_t Get_m_Layer2Exist() const { return m_Layer2Exist; }
    void set_m_Layer2Exist(uint8_t exists) { m_Layer2Exist = exists ? 1 : 0; }
    uint8_t Get_m_Page() const { return m_Page; }

    QSize sizeHint() const override { return QSize(360, 24); }

    ClickableTextQm3* SComposite = nullptr;
    ClickableTextQm3* SOriginal = nullptr;
    ClickableTextQm3* SLayerOne = nullptr;
    ClickableTextQm3* SLayerTwo = nullptr;
    ClickableTextQm3* SAddLayer = nullptr;
    MyImgButtonQm3* SDelLayer1 = nullptr;
    MyImgButtonQm3* SDelLayer2 = nullptr;
    ClickableTextQm3* SPalka01 = nullptr;
    ClickableTextQm3* SPalka02 = nullptr;
    ClickableTextQm3* SPalka03 = nullptr;
    ClickableTextQm3* SPalka04 = nullptr;
    ClickableTextQm3* SResetAll = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finishInitialization();
    // Moves a control to (x, y), counted from the strip's bottom edge up.
    void place(QWidget* control, int x, int y);

    int32_t m_Left = 0;  // x origin of the tab row
    int32_t m_Top = 0;   // y origin of the tab row, from the bottom up
    uint8_t m_Page = 0;  // the DialogPage the tabs were last laid out for
    uint8_t m_StateEngraving = 0;
    uint8_t m_StateSpecial = 0;
    uint8_t m_Layer2Exist = 0;
};

// GetLayersUIState (engine/platform/hooks.h, answered in dialog_bridge.cpp) gives the engine and
// the bridge the layer view: 0 while no dialog runs, else the Special page's state on page 2 and
// the shared state on the others.
uint8_t Get_m_StateEngraving();
uint8_t Get_m_StateSpecial();
// Lays the open dialog's tabs out for a page (RebuildRightTab, LayersUISynch); nothing without one.
void _LayersUI_ShowTab(uint8_t page);

// Exchanges the record's two pattern-layer blocks whole.
void SwapLayersParams();
