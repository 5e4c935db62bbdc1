/*
 * Builds the main dialog's widgets into a dialogmainQm3 controller. LoadDialogLayout makes the
 * main window, then adds the banner, the preview column (layer tabs, framed preview, bottom row),
 * the side column and the three-page tab view. It then copies the widgets each part made into the
 * controller's own pointers. The part classes only create, size and arrange their widgets and
 * expose them as members; they connect nothing. All connections are made at the end of
 * LoadDialogLayout, after every pointer they use has been copied. bottomRowPlacement is a separate
 * calculation of positions from the preview border's geometry.
 */
#include "dialog_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialog/pages/pages.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "dialog/views/window_decorations.h"
#include "dialog_look.h"
#include "dialog_main.h"
#include "main_window.h"

namespace {

using Kind = ControlSlot::Kind;

// A view inside a round black border, inset so that the rounded corners show.
RoundBorderQm3* framed(QWidget* view, int inset, QWidget* parent) {
    // The view is reparented into the border by addWidget, inset by the same amount on all four
    // sides.
    auto* border = new RoundBorderQm3(parent);
    auto* layout = new QVBoxLayout(border);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(view);
    return border;
}

QLabel* smallLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(DialogLook::labelFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DialogLook::secondaryText());
    label->setPalette(palette);
    // With no text interaction, the label can be neither selected nor focused by a click.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

}  // namespace

DialogSideColumn::DialogSideColumn(QWidget* parent) : QWidget(parent) {
    setFixedWidth(DialogLook::kSideColumnWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The basic list has a fixed height of 176, while the user list is added with stretch 1 and
    // takes the column's spare height.
    iMyListBasicSlot = new ControlSlot(Kind::List, tr("Basic settings"), this);
    iMyListBasicSlot->setFixedHeight(176);
    iMyListUserSlot = new ControlSlot(Kind::List, tr("User settings"), this);
    iSaveUserBtnSlot = new ControlSlot(Kind::PushButton, tr("Save"), this);
    iDeleteUserBtnSlot = new ControlSlot(Kind::PushButton, tr("Delete"), this);

    // The navigator is made without a parent; framed() gives it the border as its parent.
    iPreview1 = new MyPreviewQm3;
    auto* navigatorFrame = framed(iPreview1, 6, this);
    // The extra 12 is the frame's inset of 6, top and bottom.
    navigatorFrame->setFixedHeight(DialogLook::kNavigatorHeight + 12);
    // The space above the navigator is the layer strip's height plus the preview column's spacing
    // of 4. This sets the navigator level with the preview's border rather than beside the layer
    // tabs.
    column->addSpacing(DialogLook::kLayerStripHeight + 4);
    column->addWidget(navigatorFrame);
    iAlwaysComposite = new QCheckBox(tr("Always composite"), this);
    iAlwaysComposite->setToolTip(tr("Show both layers whatever the layer tab"));
    // It shows only with a second layer; its place stays, so the preset lists never move under
    // the pointer.
    QSizePolicy keepPlace = iAlwaysComposite->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    iAlwaysComposite->setSizePolicy(keepPlace);
    column->addWidget(iAlwaysComposite);
    column->addSpacing(4);
    column->addWidget(iMyListBasicSlot);
    iHisBasic = smallLabel(this);
    column->addWidget(iHisBasic);
    column->addWidget(iMyListUserSlot, 1);
    iHisUser = smallLabel(this);
    column->addWidget(iHisUser);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(iSaveUserBtnSlot);
    buttons->addWidget(iDeleteUserBtnSlot);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The column ends kMargin above the window's bottom, since the body layout has no bottom
    // margin.
    column->addSpacing(DialogLook::kMargin);
    iHiddenText = new QPlainTextEdit(this);
    iHiddenText->hide();
}

DialogBottomRow::DialogBottomRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(DialogLook::kBottomRowHeight);
    iProgress = new QProgressBar(this);
    iProgress->setTextVisible(false);
    // The bar starts empty on a scale from 0 to 100.
    iProgress->setRange(0, 100);
    iProgress->setValue(0);
    iProgress->setFixedHeight(6);
    iProgress->setStyleSheet(DialogLook::progressStyle());
    iCancelBtn = new QPushButton(tr("Cancel"), this);
    iOKBtn = new QPushButton(tr("OK"), this);
    // The caption is the typographic minus sign U+2212, not a hyphen.
    iMinusBtn = new QPushButton(QStringLiteral("\u2212"), this);
    iPlusBtn = new QPushButton(QStringLiteral("+"), this);
    iScaleLabel = new QLabel(QStringLiteral("100%"), this);
    iScaleLabel->setAlignment(Qt::AlignCenter);
    iScaleLabel->setFixedSize(48, 28);
    // As the default button, OK is pressed by a Return that no field keeps for itself.
    iOKBtn->setDefault(true);
    // A click on Cancel leaves the keyboard focus where it is: a field being edited must still
    // hold its edit when Cancel asks for it, so that the first Cancel only abandons it.
    iCancelBtn->setFocusPolicy(Qt::TabFocus);
    for (QPushButton* button : {iCancelBtn, iPlusBtn, iMinusBtn}) {
        // With autoDefault off, focusing one of these buttons never makes it the default in OK's
        // place.
        button->setAutoDefault(false);
        button->setStyleSheet(DialogLook::buttonStyle());
    }
    iOKBtn->setStyleSheet(DialogLook::defaultButtonStyle());
    iOKBtn->setFixedSize(96, 28);
    iCancelBtn->setFixedSize(96, 28);
    iPlusBtn->setFixedSize(30, 28);
    iMinusBtn->setFixedSize(30, 28);
    iPlusBtn->setToolTip(tr("Zoom in (Ctrl+=)"));
    iMinusBtn->setToolTip(tr("Zoom out (Ctrl+-)"));
    iScaleLabel->setToolTip(tr("Ctrl+0 fits the picture, Ctrl+1 shows it at 100%"));
}

// Only the height is binding; the width of 400 is a hint, and the row expands horizontally.
QSize DialogBottomRow::sizeHint() const { return QSize(400, DialogLook::kBottomRowHeight); }

DialogBanner::DialogBanner(QWidget* parent) : TileableImgQm3(parent) {
    setFixedHeight(DialogLook::kBannerHeight);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(DialogLook::kMargin + 4, 0, DialogLook::kMargin, 0);
    line->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("QuillmarkIII"), this);
    title->setFont(DialogLook::titleFont());
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, DialogLook::bannerText());
    title->setPalette(palette);
    line->addWidget(title);
    line->addStretch(1);
    // The image buttons get no caption. Added after the stretch, they sit at the banner's right
    // end in this order.
    iNewVersionBtnSlot = new ControlSlot(Kind::ImageButton, {}, this);
    iK2BtnSlot = new ControlSlot(Kind::ImageButton, {}, this);
    iHelpBtnSlot = new ControlSlot(Kind::ImageButton, {}, this);
    iAboutBtnSlot = new ControlSlot(Kind::ImageButton, {}, this);
    for (ControlSlot* slot : {iNewVersionBtnSlot, iK2BtnSlot, iHelpBtnSlot, iAboutBtnSlot}) line->addWidget(slot);
}

BottomRowPlacement bottomRowPlacement(int borderX, int borderWidth, int okWidth, int plusWidth) {
    // Half the width is truncated, so an odd width loses a pixel. With borderX 20, borderWidth
    // 601, okWidth 96 and plusWidth 30: half is 300 and cx is 320, giving 405, 141, 351, 261, 296,
    // 42 and a last value of 550.
    const int half = int(double(borderWidth) * 0.5);
    const int cx = borderX + half;
    return BottomRowPlacement{cx - okWidth + 181, cx - 179, cx - plusWidth + 61, cx - 59, cx - 24, borderX + 22,
                              2 * half - 50};
}

namespace {

// The window's ground, text colour and font.
void paintWindow(QWidget* window) {
    // Without auto-fill, the palette's Window colour would not be painted behind the children.
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, DialogLook::window());
    palette.setColor(QPalette::WindowText, DialogLook::text());
    window->setPalette(palette);
    window->setFont(DialogLook::labelFont());
}

// The three pages in their tab view, as wide as a page plus a scroll bar: a page scrolls when the
// window is low, and its scroll bar takes room beside the page, not from it, so the page keeps its
// width (the paper strip is exactly as wide as the page).
QTabWidget* pagesTabView(dialogmainQm3& owner, QWidget* window) {
    auto* tabs = new QTabWidget(window);
    tabs->setFixedWidth(DialogLook::kPagesColumnWidth + tabs->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    tabs->setDocumentMode(false);
    owner.engravingPage = new EngravingPage;
    owner.noisePage = new NoisePage;
    owner.specialPage = new SpecialPage;
    // The tab indexes are 0 Engraving, 1 Noise and 2 Special; currentChanged reports these
    // numbers.
    tabs->addTab(scrollablePage(owner.engravingPage), QObject::tr("Engraving"));
    tabs->addTab(scrollablePage(owner.noisePage), QObject::tr("Noise"));
    tabs->addTab(scrollablePage(owner.specialPage), QObject::tr("Special"));
    return tabs;
}

// The pop-ups and captions the pages made are the controller's outlets too.
void takePageOutlets(dialogmainQm3& owner) {
    // This reads the pages, so it must run after pagesTabView has made them.
    owner.iPattern = owner.engravingPage->iPattern;
    owner.iInvert = owner.engravingPage->iInvert;
    owner.iInterfere = owner.engravingPage->iInterfere;
    owner.iPatternL = owner.engravingPage->iPatternL;
    owner.iInvertL = owner.engravingPage->iInvertL;
    owner.iInterfereL = owner.engravingPage->iInterfereL;
    owner.iEdgeType = owner.noisePage->iEdgeType;
    owner.iEdgeTypeL = owner.noisePage->iEdgeTypeL;
    owner.iColorScheme = owner.specialPage->iColorScheme;
    owner.iPaperType = owner.specialPage->iPaperType;
    owner.iColorSchemeL = owner.specialPage->iColorSchemeL;
    owner.iPaperTypeL = owner.specialPage->iPaperTypeL;
    owner.iPaperColorL = owner.specialPage->iPaperColorL;
}

}  // namespace

void LoadDialogLayout(dialogmainQm3& owner) {
    auto* window = new MyMainWindowQm3(&owner);
    owner.dialogMainWindow = window;
    paintWindow(window);
    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Banner: the tiled image with the product's name and the link buttons over it.
    owner.banner = new DialogBanner(window);
    // Both pointers name the same object, since DialogBanner is a TileableImgQm3.
    owner.bannerImage = owner.banner;
    root->addWidget(owner.banner);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(DialogLook::kMargin, DialogLook::kMargin, DialogLook::kMargin, 0);
    body->setSpacing(DialogLook::kMargin);
    root->addLayout(body, 1);

    // The preview column: layer tabs, the preview in its round border, the bottom row.
    auto* previewColumn = new QVBoxLayout;
    previewColumn->setSpacing(4);
    owner.iLayersUI = new LayersUICocoaQm3(window);
    owner.iLayersUI->setFixedHeight(DialogLook::kLayerStripHeight);
    previewColumn->addWidget(owner.iLayersUI);
    owner.iPreview = new MyPreviewQm3;
    owner.iRoundBorder = framed(owner.iPreview, DialogLook::kPreviewInset, window);
    // The preview takes the column's spare height.
    previewColumn->addWidget(owner.iRoundBorder, 1);
    DialogBottomRow* row = owner.bottomRow = new DialogBottomRow(window);
    previewColumn->addWidget(row);
    // The side and pages columns have fixed widths, so with stretch 1 the preview column takes
    // every change in the window's width.
    body->addLayout(previewColumn, 1);
    owner.iProgress = row->iProgress;
    owner.iCancelBtn = row->iCancelBtn;
    owner.iOKBtn = row->iOKBtn;
    owner.iMinusBtn = row->iMinusBtn;
    owner.iPlusBtn = row->iPlusBtn;
    owner.iScaleLabel = row->iScaleLabel;

    // The side column: navigator, always-composite switch, preset lists.
    DialogSideColumn* side = owner.sideColumn = new DialogSideColumn(window);
    body->addWidget(side);
    owner.iPreview1 = side->iPreview1;
    owner.iAlwaysComposite = side->iAlwaysComposite;
    owner.iHisBasic = side->iHisBasic;
    owner.iHisUser = side->iHisUser;
    owner.iHiddenText = side->iHiddenText;

    // The three pages.
    owner.iTabView = pagesTabView(owner, window);
    auto* pagesColumn = new QVBoxLayout;
    // The bottom margin stands in for the one the body layout leaves out, matching the side
    // column's closing space.
    pagesColumn->setContentsMargins(0, 0, 0, DialogLook::kMargin);
    pagesColumn->addWidget(owner.iTabView);
    body->addLayout(pagesColumn);

    takePageOutlets(owner);

    // The layout's own wiring: the buttons, the switch and the tab view.
    QObject::connect(owner.iOKBtn, &QPushButton::clicked, &owner, [&owner] { owner.okPressed(owner.iOKBtn); });
    QObject::connect(owner.iCancelBtn, &QPushButton::clicked, &owner, [&owner] { owner.cancelPressed(owner.iCancelBtn); });
    QObject::connect(owner.iPlusBtn, &QPushButton::clicked, &owner, &dialogmainQm3::PlusPressed);
    QObject::connect(owner.iMinusBtn, &QPushButton::clicked, &owner, &dialogmainQm3::MinusPressed);
    QObject::connect(owner.iAlwaysComposite, &QCheckBox::clicked, &owner, &dialogmainQm3::AlwaysCompositePressed);
    // currentChanged passes the new tab's index.
    QObject::connect(owner.iTabView, &QTabWidget::currentChanged, &owner, &dialogmainQm3::tabViewDidSelectTabViewItem);
}
