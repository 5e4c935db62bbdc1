// The controller of the modal filter dialog. It builds the window, owns every control through
// its outlets, prepares the image and the previews when the dialog opens, runs the window
// modally and ends the run with OK or Cancel. One instance per run; the plain wrappers of
// dialog_wrappers.h reach it through dialogMainControl.
//
// The class is shared by the dialog's areas: each keeps its methods in its own section below and
// its definitions in its own file (pages: dialog_pages.cpp; preset lists, paper strip and the
// outward links: dialog_presets.cpp). Outlets whose control is made by another area stay null
// until that area's InitControllers creates it and puts it into its place on the page.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <memory>

#include "dialog_wrappers.h"

class QCheckBox;
class QComboBox;
class QCursor;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;

class MyMainWindowQm3;
class MyPreviewQm3;
class RoundBorderQm3;
class TileableImgQm3;
class LayersUICocoaQm3;
class MyListQm3;
class MyCheckBoxQm3;
class MyImgButtonQm3;
class MySliderQm3;
class MyFilmstripQm3;
class MyBlickQm3;
class MyRotorQm3;
class MyColorButtonQm3;
class MyTextFieldIntegerQm3;
class EngravingPage;
class NoisePage;
class SpecialPage;
class DialogSideColumn;
class DialogBottomRow;
class DialogBanner;
class Eyedropper;
class ControlSlot;
enum class ControlId : uint8_t;

class dialogmainQm3 : public QObject {
    Q_OBJECT
public:
    // init: records itself in dialogMainControl, builds the window and its outlets, then
    // awakeFromNib (divisor 1, InitControllers).
    dialogmainQm3();
    ~dialogmainQm3() override;
    dialogmainQm3(const dialogmainQm3&) = delete;
    dialogmainQm3& operator=(const dialogmainQm3&) = delete;

    // ---- controller and modal loop (dialog_main.cpp) ----------------------------------------

    // Prepares everything, runs the window modally and frees what the run made: 1 OK, 0 Cancel.
    int16_t showWindow();
    void okPressed(QObject* sender);
    // While a text field is being edited, the first Cancel only abandons that edit.
    void cancelPressed(QObject* sender);
    // Closing the window is a Cancel.
    void windowWillClose();
    void AlwaysCompositePressed();
    void tabViewDidSelectTabViewItem(int index);
    void SetProgress(float done, float total);
    // The selected page; 0 while no dialog runs.
    int16_t Get_m_Page() const;
    void SetUpfCenterEdits(float x, float y);
    void RebuildRightTab();
    // Renders the prepared region with the current record and shows it in the main preview.
    void reRender();
    // Re-lays the User list to its current size and redraws it (resizes, tab switches).
    void relayUserList();

    // Window size: the smallest size the window takes, and the refresh after a resize.
    static QSize windowWillResize(QSize asked);
    void windowWillStartLiveResize();
    void windowDidResize();
    void windowDidEndLiveResize();
    // Places the bottom row (OK, Cancel, zoom buttons and label, progress bar) under iRoundBorder.
    void layOutBottomRow();

    // The zoom actions; the shortcut handler only sends Plus and Minus while their buttons are on.
    void PlusPressed();
    void MinusPressed();
    void FitPressed();
    void NoZoomPressed();
    // The manual (help topic 0).
    void HelpPressed();

    // ---- settings pages (dialog_pages.cpp) -------------------------------------------------
    // One-time set-up of the controls: creates the custom controls into their places on the
    // pages, sets their ranges and actions and wires the pop-ups.
    void InitControllers();
    // Record to controls, page by page.
    void SetUpControllers();
    void SetSlidersBasic() {}
    void SetSlidersEngraving();
    void SetSlidersNoise();
    void SetSlidersSpecial();
    void EnableSlidersEngraving();
    void EnableSlidersNoise();
    void EnableSlidersSpecial();
    float getDefaultValue(const QObject* control);
    void getDefaultValues(const QObject* control, float* first, float* second);
    // The geometry pop-up's 47 items, in code order.
    void InitPatternsList();
    // The change handlers: each stores its fields of the record (the edited layer's on the
    // Engraving and Noise pages), then re-renders.
    void EngravingChanged();
    void EngravingEnableChanged();
    void InterfereChanged();
    void NoiseChanged();
    void NoiseEnableChanged();
    void RandomChanged();
    void RansomEChanged();
    void SEmbossChanged();
    void SPaperScaleChanged();
    void SPaperColorChanged();
    void SEmbossPosChanged();
    void iPaperTypeChanged();
    void SInkOpacityChanged();
    void iColorSchemeChanged();
    void SInksChanged();
    // The ink tools.
    void ColorPaletteChanged();
    void ChooseColorPressed();
    void RemovePressed();
    void EyeDropPressed();
    // The running eyedropper, if any (it ends on its own).
    Eyedropper* eyedropper() const;

    // ---- preset lists, paper strip and outward links (dialog_presets.cpp) -----------------
    // Opening steps for the list views, after the lists were loaded: actions, names, titles,
    // no selection, the Delete button's state.
    void initPresetListViews();
    // Opening step for the paper strip: builds it and loads the paper list.
    void initPaperStrip();
    // Redraws the list of kind (4 User, 0 Basic) from its current names, nothing selected.
    void UpdateMyList(uint8_t kind);
    void UpdateMyList(MyListQm3* list, int32_t count, char** lines);
    // A click on a row of the User or Basic list: a preset loads, a folder row moves into that
    // folder or back up; the Basic list's first row ("Default") resets every setting.
    void ListBoxUserChanged(int row);
    void ListBoxBasicChanged(int row);
    // The common part of both: 1 when a preset was loaded. his is the list's sub-folder path,
    // hisLabel shows it.
    uint8_t ListBoxChangesProcesses(uint8_t kind, int32_t count, char** lines, MyCheckBoxQm3* deleteButton, char* his,
                                    QLabel* hisLabel, int row, MyListQm3* list);
    // After a load or a reset: cross-hair off, render, record to controls.
    void NeedRebuild(uint8_t kind);
    // Delete is on exactly while a row of the User list is selected.
    void CheckDeleteEnable(uint8_t kind);
    void SaveUserPressed();
    void DeleteUserPressed();
    // Asks, then deletes the selected User preset; a folder row or a file gone beeps, a failed
    // delete says so and leaves the list as it is.
    void DeletePreset(uint8_t kind);
    void HideShowNewVersion();
    void AboutPressed();
    void UpdatePressed();
    void K2Pressed();
    // The sub-folder path of a preset list one level down (false, unchanged, when the folder
    // name is no bare name or the path would not fit its 256 bytes) and one level up.
    static bool EnterPresetFolder(char* his, const char* folder);
    static void LeavePresetFolder(char* his);
    // The banner's image links (About, help, product page, new version), made once.
    void initLinkButtons();
    // Deletes a User preset file: 0, or the error number. Tests put in one that fails.
    static inline int (*removePresetFile)(const char* path) = nullptr;

    // ---- outlets (filled by the window layout, dialog_layout.cpp) ---------------------------
    uint8_t iLiveResized = 0;            // a live resize of the window is in progress
    uint8_t iControlsAreInitialized = 0; // the dialog is fully prepared; resize refreshes wait for it
    MyMainWindowQm3* dialogMainWindow = nullptr;
    QPushButton* iCancelBtn = nullptr;
    QPushButton* iOKBtn = nullptr;
    MyPreviewQm3* iPreview = nullptr;   // main preview
    MyPreviewQm3* iPreview1 = nullptr;  // navigator
    QProgressBar* iProgress = nullptr;
    QPushButton* iPlusBtn = nullptr;
    QPushButton* iMinusBtn = nullptr;
    QLabel* iScaleLabel = nullptr;
    LayersUICocoaQm3* iLayersUI = nullptr;
    QTabWidget* iTabView = nullptr;
    MyListQm3* iMyListUser = nullptr;
    MyListQm3* iMyListBasic = nullptr;
    MyCheckBoxQm3* iDeleteUserBtn = nullptr;
    MyCheckBoxQm3* iSaveUserBtn = nullptr;
    QLabel* iHisBasic = nullptr;
    QLabel* iHisUser = nullptr;
    MyImgButtonQm3* iAboutBtn = nullptr;
    MyImgButtonQm3* iHelpBtn = nullptr;
    MyImgButtonQm3* iK2Btn = nullptr;
    MyImgButtonQm3* iNewVersionBtn = nullptr;
    QCheckBox* iAlwaysComposite = nullptr;
    QPlainTextEdit* iHiddenText = nullptr;
    RoundBorderQm3* iRoundBorder = nullptr;
    QLabel* iColorSchemeL = nullptr;
    QLabel* iPaperTypeL = nullptr;
    QLabel* iPaperColorL = nullptr;
    QComboBox* iColorScheme = nullptr;
    QComboBox* iPaperType = nullptr;
    MySliderQm3* SNInk = nullptr;
    MyImgButtonQm3* iPaletteBtn = nullptr;
    MyImgButtonQm3* iEyeDrop = nullptr;
    MyImgButtonQm3* iChooseColor = nullptr;
    MyImgButtonQm3* iRemove = nullptr;
    std::unique_ptr<QCursor> iEyeDropCursor;  // made once by InitControllers, released with the controller
    MySliderQm3* SInkOpacity = nullptr;
    MyFilmstripQm3* iFilmStripPaper = nullptr;
    MySliderQm3* SPaperScale = nullptr;
    MySliderQm3* SPaperIntensity = nullptr;
    MySliderQm3* SPaperColorize = nullptr;
    MySliderQm3* SEmboss = nullptr;
    MyBlickQm3* SEmbossPos = nullptr;
    MyColorButtonQm3* SPaperColor = nullptr;
    QComboBox* iPattern = nullptr;
    QComboBox* iInvert = nullptr;
    QComboBox* iInterfere = nullptr;
    QLabel* iPatternL = nullptr;
    QLabel* iInvertL = nullptr;
    QLabel* iInterfereL = nullptr;
    MyCheckBoxQm3* iUseCircles = nullptr;
    MyImgButtonQm3* iLinkWidth = nullptr;
    MyBlickQm3* SCenterPos = nullptr;
    MyRotorQm3* SRotation = nullptr;
    MySliderQm3* SWidth = nullptr;
    MySliderQm3* SSpace = nullptr;
    MySliderQm3* SOffset = nullptr;
    MySliderQm3* SThreshold = nullptr;
    MySliderQm3* SBRelief = nullptr;
    MySliderQm3* SFrequency = nullptr;
    MySliderQm3* SAmplitude = nullptr;
    MySliderQm3* SShift = nullptr;
    MySliderQm3* SContrast = nullptr;
    QComboBox* iEdgeType = nullptr;
    QLabel* iEdgeTypeL = nullptr;
    MyCheckBoxQm3* iRoughnessPolar = nullptr;
    MyCheckBoxQm3* iRoughnessPositive = nullptr;
    MyCheckBoxQm3* iCoverageSmooth = nullptr;
    MyCheckBoxQm3* iCoverageInvert = nullptr;
    MyCheckBoxQm3* iRandom = nullptr;
    MyTextFieldIntegerQm3* iRandomE = nullptr;
    MySliderQm3* SNoise = nullptr;
    MySliderQm3* SLoNoiseIntensity = nullptr;
    MySliderQm3* SLoNoiseScale = nullptr;
    MySliderQm3* SCoverage = nullptr;
    MySliderQm3* SCoverageScale = nullptr;
    MySliderQm3* SCoverageContrast = nullptr;
    MySliderQm3* SRoughnessIntensity = nullptr;
    MySliderQm3* SRoughnessScale = nullptr;
    MySliderQm3* SRoughnessShift = nullptr;
    MySliderQm3* SEdgeWidth = nullptr;
    MySliderQm3* SDiscontinuous = nullptr;
    MySliderQm3* SDiscontinuousRandom = nullptr;
    MySliderQm3* SDiscontinuousShift = nullptr;
    MySliderQm3* SDiscontinuousLenght = nullptr;

    // The window's parts, for the areas that place their controls into them.
    EngravingPage* engravingPage = nullptr;
    NoisePage* noisePage = nullptr;
    SpecialPage* specialPage = nullptr;
    DialogSideColumn* sideColumn = nullptr;  // navigator, preset lists, Save and Delete
    DialogBottomRow* bottomRow = nullptr;    // OK, Cancel, zoom, progress
    DialogBanner* banner = nullptr;          // the banner with the link buttons
    TileableImgQm3* bannerImage = nullptr;

    // Counts of the preset lists loaded at the opening (User, Basic).
    int32_t userListCount = 0;
    int32_t basicListCount = 0;

private:
    friend class MyMainWindowQm3;

    // The zoom actions' common end: proxy set-up, the engine's origin (zoom in and out), input
    // step, render, both previews, label.
    void finishZoom(bool copyOrigin);
    // The zoom buttons after a resize or at the opening.
    void updateZoomControls();
    void refreshPreviewsAfterResize();
    // Frees what a run of the window made (navigator image, whole image, pixmaps, engine).
    void releaseRunResources();
    // The single way out, called by the window's done(): OK delivers pending deferred actions,
    // then every timer stops and the controller pointers are cleared.
    void finishRun(int code);

    QTimer* resizeSettle_ = nullptr;  // ends a live resize when the size has settled
    QSize renderedViewSize_;          // the main preview's size at its last set-up
    bool runFinished_ = false;

    // ---- settings pages (dialog_pages.cpp) ----
    void initEngravingControls(EngravingPage& page);
    void initNoiseControls(NoisePage& page);
    void initSpecialControls(SpecialPage& page);
    // A value slider with its row's ranges, into its place, sending its edits to handler.
    MySliderQm3* placeSlider(ControlId id, ControlSlot* slot, void (dialogmainQm3::*handler)());
    MyCheckBoxQm3* placeCheck(ControlSlot* slot, const char* caption, void (dialogmainQm3::*handler)());
    // The value controls by identity: which row of the control table each one is.
    QHash<const QObject*, int> pageControlRows_;
    // The centre pad's values as last shown from the record: the pad's round trip through its
    // angles may move them by a hair, which must not reach the record unless the pad was moved.
    float shownCenterX_ = 0.0f, shownCenterY_ = 0.0f;
    QPointer<Eyedropper> eyedropper_;
};
