// Lays out the dialog's custom controls in their states and saves a picture of the window as the X
// server shows it (the gallery in docs/). Run on a display (scripts/gallery starts Xvfb).
//
//   controls_gallery <output.png>
#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

#include "dialog/controls/clickable_text.h"
#include "dialog/controls/control_style.h"
#include "dialog/controls/my_blick.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/controls/my_color_button.h"
#include "dialog/controls/my_img_button.h"
#include "dialog/controls/my_list.h"
#include "dialog/controls/my_rotor.h"
#include "dialog/controls/my_slider.h"
#include "dialog/controls/my_stepper.h"
#include "dialog/controls/my_text_field_integer.h"

namespace {

using namespace ControlStyle;

// The label belongs to `parent`, uses the small font, and takes the secondary or the primary text
// colour through its WindowText palette role.
QLabel* caption(const QString& text, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(smallFont());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color(secondary ? kTextSecondary : kText));
    label->setPalette(p);
    return label;
}

// A titled white card the controls of one kind sit on.
class Card : public QWidget {
public:
    // The heading sits above a grid that callers fill through `body`. The trailing stretch pushes
    // the grid up when the card is taller than its content, as happens when a neighbouring card in
    // the same row is taller.
    Card(const QString& title, QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 14);
        column->setSpacing(10);
        auto* heading = new QLabel(title, this);
        QFont font = regularFont();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        column->addWidget(heading);
        body = new QGridLayout;
        body->setHorizontalSpacing(16);
        body->setVerticalSpacing(8);
        column->addLayout(body);
        column->addStretch(1);
    }
    // The layout belongs to the column layout once it has been added. Callers place their controls
    // here.
    QGridLayout* body;

protected:
    // The rectangle is inset by half a pixel so that the 1-pixel pen falls on whole pixel centres
    // and the border is not cut off at the widget's edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color(kSeparator), 1));
        p.setBrush(color(kPanel));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The slider is made without a parent and is reparented into `box` here. It gets a fixed 200 x 54
// size, and its caption label is handed to it through linkCaption.
QWidget* sliderWithCaption(const QString& text, MySliderQm3* slider, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel* label = caption(text, box);
    column->addWidget(label);
    slider->setParent(box);
    slider->setFixedSize(200, 54);
    slider->linkCaption(label);
    column->addWidget(slider);
    return box;
}

// The pad sits on the left. On its right is a grid with a caption in rows 0 and 2, each spanning
// two columns, and a field with a stepper in rows 1 and 3. Row 4 stretches so the editors stay at
// the top. All six editors and labels are then passed to the pad through linkEditors.
QWidget* padWithEditors(MyBlickQm3* pad, const QString& first, const QString& second, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    pad->setParent(box);
    pad->setFixedSize(116, 116);
    row->addWidget(pad);
    auto* editors = new QGridLayout;
    editors->setVerticalSpacing(4);
    editors->setHorizontalSpacing(4);
    auto* a = new MyBlickTextFieldQm3(box);
    auto* b = new MyBlickTextFieldQm3(box);
    auto* sa = new MyBlickStepperQm3(box);
    auto* sb = new MyBlickStepperQm3(box);
    QLabel* la = caption(first, box);
    QLabel* lb = caption(second, box);
    // The casts give the initializer list one element type, because the field and stepper pointers
    // have different types.
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(b)}) w->setFixedSize(58, kFieldHeight);
    for (QWidget* w : {static_cast<QWidget*>(sa), static_cast<QWidget*>(sb)}) w->setFixedSize(kStepperWidth, kFieldHeight);
    editors->addWidget(la, 0, 0, 1, 2);
    editors->addWidget(a, 1, 0);
    editors->addWidget(sa, 1, 1);
    editors->addWidget(lb, 2, 0, 1, 2);
    editors->addWidget(b, 3, 0);
    editors->addWidget(sb, 3, 1);
    editors->setRowStretch(4, 1);
    row->addLayout(editors);
    pad->linkEditors(a, b, sa, sb, la, lb);
    return box;
}

// `act` is passed as both the second and the third image to SetImages, and `dis` may be null, as
// for the image-link crosses. Every button gets a fixed 34 x 30 size.
MyImgButtonQm3* imageButton(QWidget* parent, ImgButtonType type, bool enabled, const char* pas, const char* act,
                            const char* dis, bool onlyImage = false) {
    auto* button = new MyImgButtonQm3(parent);
    button->setType(type);
    button->SetImages(pas, act, act, dis);
    button->setIOnlyImg(onlyImage);
    button->setEnabled(enabled);
    button->setFixedSize(34, 30);
    return button;
}

// This sends an enter event synchronously at local, scene and global point (2, 2), so the widget
// draws its pointer look without a real pointer over it.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(widget, &enter);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: controls_gallery <output.png>\n");
        return 2;
    }
    // The argument count is checked before the application object is built, so a usage error
    // prints and exits with 2 without starting Qt.
    QApplication app(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);
    // This is called before any MyBlickQm3 is created further down.
    MyBlickQm3::InitPicture();

    QWidget window;
    window.setWindowTitle(QStringLiteral("QuillmarkIII controls"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, color(kWindow));
    window.setPalette(palette);
    // Without auto-fill, the palette's Window colour would not be painted behind the cards.
    window.setAutoFillBackground(true);
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->setSpacing(14);

    // Sliders.
    auto* sliders = new Card(QStringLiteral("Sliders"), &window);
    // These sliders have no parent until sliderWithCaption reparents them.
    auto* spacing = new MySliderQm3;
    spacing->SetRange(1, 100);
    spacing->SetValue(37.5f);
    auto* inks = new MySliderQm3;
    inks->SetRange(1, 4);
    inks->setIsInteger(true);
    inks->SetValue(3);
    auto* widened = new MySliderQm3;
    widened->SetRange(0, 100);
    // The visible range stops at 100, but the allowed range reaches 200, so the value 150 lies
    // past the visible end; the caption says such a value shows in blue.
    widened->SetAllowedRange(0, 200);
    widened->SetValue(150);
    auto* disabled = new MySliderQm3;
    disabled->SetRange(-100, 100);
    disabled->SetValue(-20);
    sliders->body->addWidget(sliderWithCaption(QStringLiteral("Spacing"), spacing, sliders), 0, 0);
    sliders->body->addWidget(sliderWithCaption(QStringLiteral("Inks (1..4, snapping)"), inks, sliders), 0, 1);
    sliders->body->addWidget(sliderWithCaption(QStringLiteral("Noise (typed up to 200: blue)"), widened, sliders), 1, 0);
    sliders->body->addWidget(sliderWithCaption(QStringLiteral("Relief (disabled)"), disabled, sliders), 1, 1);
    // The slider is disabled only after it has been placed in its captioned box.
    disabled->SetEnable(false);
    grid->addWidget(sliders, 0, 0);

    // Buttons, check boxes, links and colour.
    auto* buttons = new Card(QStringLiteral("Buttons, check boxes, links, colour"), &window);
    auto* on = new MyCheckBoxQm3(buttons);
    on->setText(QStringLiteral("Smooth"));
    on->setChecked(true);
    auto* off = new MyCheckBoxQm3(buttons);
    off->setText(QStringLiteral("Invert"));
    auto* offDisabled = new MyCheckBoxQm3(buttons);
    offDisabled->setText(QStringLiteral("Polar (disabled)"));
    offDisabled->setChecked(true);
    offDisabled->setEnabled(false);
    auto* save = new MyCheckBoxQm3(buttons, MyCheckBoxQm3::Look::PushButton);
    save->setMyCaption(QStringLiteral("Save"));
    auto* random = new MyCheckBoxQm3(buttons, MyCheckBoxQm3::Look::PushButton);
    random->setMyCaption(QStringLiteral("Random"));
    auto* del = new MyCheckBoxQm3(buttons, MyCheckBoxQm3::Look::PushButton);
    del->setMyCaption(QStringLiteral("Delete"));
    del->setEnabled(false);
    auto* seed = new MyTextFieldIntegerQm3(buttons);
    seed->setValue(417);
    seed->setFixedSize(58, kFieldHeight);
    auto* linkNormal = new ClickableTextQm3(buttons);
    linkNormal->setText(QStringLiteral("Layer One"));
    auto* linkAlways = new ClickableTextQm3(buttons);
    linkAlways->setText(QStringLiteral("Always underlined"));
    linkAlways->setAlwaysUnderlined(1);
    auto* linkHover = new ClickableTextQm3(buttons);
    linkHover->setText(QStringLiteral("Under the pointer"));
    auto* linkDisabled = new ClickableTextQm3(buttons);
    linkDisabled->setText(QStringLiteral("Layer Two (disabled)"));
    linkDisabled->setEnabled(false);
    auto* paper = new MyColorButtonQm3(buttons);
    paper->SetColor(0x00C8E6F0);
    paper->setFixedSize(40, 30);
    auto* paperHover = new MyColorButtonQm3(buttons);
    paperHover->SetColor(0x00305AB4);
    paperHover->setFixedSize(40, 30);
    auto* paperDisabled = new MyColorButtonQm3(buttons);
    paperDisabled->SetColor(0x00C8E6F0);
    paperDisabled->setFixedSize(40, 30);
    paperDisabled->setEnabled(false);
    QGridLayout* b = buttons->body;
    b->addWidget(on, 0, 0);
    b->addWidget(off, 1, 0);
    b->addWidget(offDisabled, 2, 0);
    b->addWidget(save, 0, 1);
    b->addWidget(random, 1, 1);
    b->addWidget(del, 2, 1);
    b->addWidget(linkNormal, 0, 2);
    b->addWidget(linkAlways, 1, 2);
    b->addWidget(linkHover, 2, 2);
    b->addWidget(linkDisabled, 3, 2);
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(8);
    swatches->addWidget(paper);
    swatches->addWidget(paperHover);
    swatches->addWidget(paperDisabled);
    swatches->addStretch(1);
    // The colour swatches take row 3, column 0, below the three check boxes, and share that row
    // with the seed field in column 1.
    b->addLayout(swatches, 3, 0, 1, 1);
    auto* seedRow = new QHBoxLayout;
    seedRow->addWidget(caption(QStringLiteral("Seed"), buttons, true));
    seedRow->addWidget(seed);
    seedRow->addStretch(1);
    b->addLayout(seedRow, 3, 1);
    grid->addWidget(buttons, 0, 1);

    // Image buttons.
    auto* images = new Card(QStringLiteral("Image buttons: push, toggle, link"), &window);
    auto* picker = imageButton(images, ImgButtonType::Push, true, "Picker_Pas", "Picker_Act", "Picker_Dis");
    auto* pickerHover = imageButton(images, ImgButtonType::Push, true, "Picker_Pas", "Picker_Act", "Picker_Dis");
    auto* remove = imageButton(images, ImgButtonType::Push, false, "Remove_Pas", "Remove_Act", "Remove_Dis");
    auto* eyeOff = imageButton(images, ImgButtonType::Toggle, true, "eyedrop_t", "eyedropact_t", "eyedropdisable_t");
    auto* eyeOn = imageButton(images, ImgButtonType::Toggle, true, "eyedrop_t", "eyedropact_t", "eyedropdisable_t");
    eyeOn->setState(1);
    auto* linkOff = imageButton(images, ImgButtonType::Toggle, true, "links_unlink", "links_unlinkact", "links_unlinkmask", true);
    auto* linkOn = imageButton(images, ImgButtonType::Toggle, true, "links_unlink", "links_unlinkact", "links_unlinkmask", true);
    // Both link toggles get a second image set from SetImages2; linkOn is then set to state 1 so
    // the two show different states.
    for (MyImgButtonQm3* link : {linkOff, linkOn}) link->SetImages2("links_linkpas", "links_link", "links_link", "links_linkmask");
    linkOn->setState(1);
    auto* cross = imageButton(images, ImgButtonType::ImageLink, true, "krest_def", "krest_nav", nullptr);
    auto* crossHover = imageButton(images, ImgButtonType::ImageLink, true, "krest_def", "krest_nav", nullptr);
    int column = 0;
    // Each pair becomes one column: the button in row 0 and its small secondary caption in row 1,
    // both centred, giving 9 columns in total.
    for (auto [button, text] : {std::pair<QWidget*, const char*>{picker, "push"}, {pickerHover, "pointer"},
                                {remove, "disabled"}, {eyeOff, "toggle off"}, {eyeOn, "on"}, {linkOff, "link off"},
                                {linkOn, "on"}, {cross, "image link"}, {crossHover, "pointer"}}) {
        images->body->addWidget(button, 0, column, Qt::AlignHCenter);
        images->body->addWidget(caption(QString::fromLatin1(text), images, true), 1, column, Qt::AlignHCenter);
        ++column;
    }
    grid->addWidget(images, 1, 0);

    // Preset list.
    auto* lists = new Card(QStringLiteral("Preset list"), &window);
    auto* list = new MyListQm3(lists);
    // The list is fixed at 230 x 136 pixels (17 + 7 * 17).
    list->setFixedSize(230, 17 + 7 * 17);
    list->SetTitle(QStringLiteral("Basic settings"));
    list->CreateImage(QStringList{QStringLiteral("\t.."), QStringLiteral("\tTwo Layers"), QStringLiteral("\tWaves"),
                                  QStringLiteral("Crosshatch"), QStringLiteral("Dense Lines"), QStringLiteral("Etching"),
                                  QStringLiteral("Fine Rings"), QStringLiteral("Mezzotint"), QStringLiteral("Old Print"),
                                  QStringLiteral("Spiral Coin")});
    list->SetSelected(4);
    lists->body->addWidget(list, 0, 0);
    // The list card spans grid rows 1 and 2 in column 1, beside the image-button and pad cards.
    grid->addWidget(lists, 1, 1, 2, 1);

    // Pads and dial.
    auto* pads = new Card(QStringLiteral("Light pad, centre pad, angle dial"), &window);
    // Both pads are made without a parent and are reparented by padWithEditors.
    auto* light = new MyBlickQm3;
    light->SetValues(45, 45);
    auto* centre = new MyBlickQm3;
    centre->SetCrossHair(true);
    centre->SetCrossHairValues(40, -25);
    auto* dial = new MyRotorQm3(pads);
    dial->setFixedSize(116, 116);
    dial->SetValue(390);
    auto* dialDisabled = new MyRotorQm3(pads);
    dialDisabled->setFixedSize(116, 116);
    dialDisabled->SetValue(120);
    dialDisabled->SetEnable(false);
    pads->body->addWidget(padWithEditors(light, QStringLiteral("Direction"), QStringLiteral("Height"), pads), 0, 0);
    pads->body->addWidget(padWithEditors(centre, QStringLiteral("Centre X"), QStringLiteral("Centre Y"), pads), 0, 1);
    pads->body->addWidget(dial, 0, 2);
    pads->body->addWidget(dialDisabled, 0, 3);
    grid->addWidget(pads, 2, 0);

    // The window must be shown before the timers fire, since the grab reads what is on screen.
    window.show();
    // Looks that need the pointer: shown as the pointer would make them.
    QTimer::singleShot(300, &app, [&] {
        // These four widgets are the second copies of their kinds, so the gallery shows each look
        // both with and without the pointer.
        for (QWidget* w : std::initializer_list<QWidget*>{linkHover, paperHover, pickerHover, crossHover}) hover(w);
        QTimer::singleShot(300, &app, [&] {
            // The grab uses the screen that holds the window, and falls back to the primary screen
            // when the window has no native handle.
            QScreen* screen = window.windowHandle() ? window.windowHandle()->screen() : QGuiApplication::primaryScreen();
            const QPixmap picture = screen->grabWindow(window.winId());
            // A null grab or a failed save both count as failure: an error message is printed and
            // the exit code is 1.
            const bool saved = !picture.isNull() && picture.save(output, "PNG");
            if (!saved) std::fprintf(stderr, "controls_gallery: cannot write %s\n", qPrintable(output));
            app.exit(saved ? 0 : 1);
        });
    });
    // The event loop runs until the inner timer calls app.exit, and its code becomes the program's
    // exit status.
    return app.exec();
}
