// The window layout: builds the dialog's window with every part in place and connects the
// controller's outlets to them, as a window layout file would. Controls of the custom family are
// made later by their owners, into the places (ControlSlot) the layout leaves for them.
#pragma once

#include <QWidget>

#include "dialog/pages/control_slot.h"
#include "dialog/views/window_decorations.h"

class dialogmainQm3;
class MyPreviewQm3;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The column beside the preview: the navigator, the always-composite switch and the two preset
// lists with their folder labels and the Save and Delete buttons. It builds itself; the lists and
// buttons of the preset area go into its places.
class DialogSideColumn : public QWidget {
    Q_OBJECT
public:
    explicit DialogSideColumn(QWidget* parent = nullptr);
    ControlSlot* iMyListBasicSlot;
    ControlSlot* iMyListUserSlot;
    ControlSlot* iSaveUserBtnSlot;
    ControlSlot* iDeleteUserBtnSlot;
    MyPreviewQm3* iPreview1;  // the navigator
    QCheckBox* iAlwaysComposite;
    QLabel* iHisBasic;  // the lists' sub-folder paths
    QLabel* iHisUser;
    QPlainTextEdit* iHiddenText;
};

// The row under the preview: OK, Cancel, the zoom buttons and label, the progress bar. It makes
// them; they are placed from the preview's border (dialogmainQm3::layOutBottomRow).
class DialogBottomRow : public QWidget {
    Q_OBJECT
public:
    explicit DialogBottomRow(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QProgressBar* iProgress;
    QPushButton* iCancelBtn;
    QPushButton* iOKBtn;
    QPushButton* iMinusBtn;
    QPushButton* iPlusBtn;
    QLabel* iScaleLabel;
};

// The banner across the top: the tiled banner image with the product's name and the link
// buttons over it.
class DialogBanner : public TileableImgQm3 {
    Q_OBJECT
public:
    explicit DialogBanner(QWidget* parent = nullptr);
    ControlSlot* iHelpBtnSlot;
    ControlSlot* iAboutBtnSlot;
    ControlSlot* iK2BtnSlot;
    ControlSlot* iNewVersionBtnSlot;
};

// Where the bottom row's parts go, in window x coordinates, from the border's x origin and width
// and the widths of OK and of the zoom-in button. Only x origins move (and the progress bar's
// width).
struct BottomRowPlacement {
    int okX, cancelX, plusX, minusX, labelX, progressX, progressWidth;
};
BottomRowPlacement bottomRowPlacement(int borderX, int borderWidth, int okWidth, int plusWidth);

// Builds the window of `owner` and fills its outlets.
void LoadDialogLayout(dialogmainQm3& owner);
