/*
 * Builds and runs the modal About dialog: a painted banner, a version row, a summary, links to the
 * home and product pages, and buttons to check for updates or close. The constructor builds every
 * widget once and records the controller in the global pointer. Before each run, showWindow
 * reloads paths and update flags so the captions and enabled state match them. runAboutWindow
 * reuses a registered controller or makes a temporary one, and ShowAboutWindow prints a line to
 * standard error instead when no interactive display can be loaded.
 */
#include "about_controller.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <memory>

#include "dialog/controls/clickable_text.h"
#include "dialog/controls/control_style.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/dialog_bridge.h"
#include "dialog/dialog_help.h"
#include "engine/platform/paths.h"
#include "host/bridge_state.h"
#include "sdk/window_system.h"
#include "update_check.h"
#include "update_flags.h"
#include "update_settings.h"

// A QPointer turns null when its controller is destroyed, which lets runAboutWindow tell whether a
// live controller can be reused.
QPointer<AboutControllerQm3> aboutController;

namespace {

constexpr const char* kProductName = "QuillmarkIII";
constexpr const char* kSummary =
    "Turns a picture into an engraving: line patterns that swell and thin with the image, printed in "
    "one to four inks over paper.";

// The window's head: the product's name over a patch of engraved lines that swell and thin over a
// lit sphere, as the filter draws them. A click on it opens the maker's home page.
class AboutBanner : public QWidget {
public:
    explicit AboutBanner(QWidget* parent) : QWidget(parent) {
        setFixedHeight(112);
        setCursor(Qt::PointingHandCursor);
    }
    // Stays empty unless set, and mouseReleaseEvent checks it, so a banner without a handler
    // ignores clicks.
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        QLinearGradient ground(area.topLeft(), area.bottomLeft());
        ground.setColorAt(0, QColor(0xFB, 0xFB, 0xFC));
        ground.setColorAt(1, QColor(0xEC, 0xEE, 0xF2));
        p.fillRect(area, ground);

        // Engraved lines over a sphere lit from the upper left: each line bulges with the surface
        // and its stroke swells where the surface turns from the light.
        const QPointF centre(area.width() - 92, area.height() * 0.5);
        // The sphere's centre sits 92 pixels in from the right edge and its radius is 50, so it
        // spans from width−142 to width−42 and lies inside the lines' region, which starts at 40%
        // of the width.
        const qreal radius = 50;
        // The squares sum to 0.2304 + 0.3136 + 0.4556 = 0.9996, close enough to 1 for the dot
        // product below to act as a cosine.
        const qreal lx = -0.48, ly = -0.56, lz = 0.675;  // towards the light, unit length
        const QColor ink(0x24, 0x33, 0x4D);
        const qreal left = area.width() * 0.40;
        p.setPen(Qt::NoPen);
        // Rows start every 4 pixels and run past the bottom so lifted rows can still reach the
        // lower edge. Each line is a chain of small ellipses 0.75 pixels apart.
        for (qreal row = 4; row < area.height() + 8; row += 4.0) {
            for (qreal x = left; x < area.width(); x += 0.75) {
                const qreal dx = (x - centre.x()) / radius, dy0 = (row - centre.y()) / radius;
                const qreal d2 = dx * dx + dy0 * dy0;
                // The sphere's surface height at this point: 1 at the centre, 0 on and outside the
                // rim.
                const qreal height = d2 < 1 ? std::sqrt(1 - d2) : 0;
                // The line is lifted by up to 9 pixels where the surface is highest, less towards
                // the top and bottom of the disc. A sine with amplitude 0.9 and a period of about
                // 119 pixels adds a gentle wobble everywhere.
                const qreal y = row - 9.0 * height * (1 - std::abs(dy0)) + 0.9 * std::sin(x / 19.0);
                qreal width = 0.45;
                if (d2 < 1) {
                    // At the centre (height 1), lit = 0.675, so width = 0.35 + 2.1 × 0.325 ≈ 1.03.
                    // Stroke width ranges from 0.35 where the surface faces the light to 2.45
                    // where it faces away.
                    const qreal lit = std::max(0.0, dx * lx + dy0 * ly + height * lz);
                    width = 0.35 + 2.1 * (1 - lit);
                }
                // Towards the left the lines fade into the ground.
                const qreal fade = std::clamp((x - left) / 120.0, 0.0, 1.0);
                // Points within 3.6 pixels of the left start are skipped as invisible, and so are
                // points above the widget or on or below the separator line.
                if (fade < 0.03 || y < 0 || y > area.height() - 2) continue;
                QColor stroke = ink;
                // Squaring the fade makes the ink thin out faster near the left, where it meets
                // the ground.
                stroke.setAlphaF(float(fade * fade));
                p.setBrush(stroke);
                // The horizontal half-axis stays 0.5 and the vertical one is half the stroke
                // width, so each dot's height equals the computed width.
                p.drawEllipse(QPointF(x, y), 0.5, width / 2);
            }
        }
        p.setPen(ControlStyle::color(ControlStyle::kSeparator));
        // Drawn half a pixel up so the one-pixel separator falls on a single row of pixels.
        p.drawLine(QPointF(0, area.height() - 0.5), QPointF(area.width(), area.height() - 0.5));

        QFont title = ControlStyle::regularFont();
        title.setPixelSize(26);
        title.setWeight(QFont::DemiBold);
        p.setFont(title);
        p.setPen(ControlStyle::color(ControlStyle::kText));
        p.drawText(QRectF(22, 26, area.width(), 34), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kProductName));
        QFont subtitle = ControlStyle::regularFont();
        p.setFont(subtitle);
        p.setPen(ControlStyle::color(ControlStyle::kTextSecondary));
        p.drawText(QRectF(23, 62, area.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Engraving filter"));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must be inside the banner, so pressing and then dragging out cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) clicked();
    }
};

// The colour argument is a ControlStyle key. It goes to the palette's WindowText, which QLabel
// uses for its text.
QLabel* textLabel(const QString& text, QWidget* parent, QRgb colour, bool small) {
    auto* label = new QLabel(text, parent);
    label->setFont(small ? ControlStyle::smallFont() : ControlStyle::regularFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ControlStyle::color(colour));
    label->setPalette(palette);
    return label;
}

ClickableTextQm3* link(const QString& text, QWidget* parent) {
    auto* l = new ClickableTextQm3(parent);
    l->setText(text);
    l->setEnabled(true);
    l->setFontSize(ControlStyle::kRegularFontPixels);
    // The minimum is taken after the text and font size are set, so layouts cannot squeeze the
    // link below its text.
    l->setMinimumSize(l->sizeHint());
    return l;
}

// The home page as its host name ("www.example.com"), or the address when it has none.
QString shownAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    return url.host().isEmpty() ? QString::fromStdString(address) : url.host();
}

}  // namespace

AboutControllerQm3::AboutControllerQm3(QObject* parent) : QObject(parent) {
    aboutController = this;
    // The dialog has no Qt parent, so the destructor deletes it explicitly.
    aboutWindow = new QDialog;
    aboutWindow->setWindowTitle(QStringLiteral("About QuillmarkIII"));
    aboutWindow->setModal(true);
    QPalette palette = aboutWindow->palette();
    palette.setColor(QPalette::Window, ControlStyle::color(ControlStyle::kWindow));
    aboutWindow->setPalette(palette);
    aboutWindow->setAutoFillBackground(true);

    auto* banner = new AboutBanner(aboutWindow);
    // The handler is set even when no home page exists; only the tooltip depends on the address.
    banner->clicked = [this] { LinkOrvellaPress(); };
    if (!HomePageURL().empty()) banner->setToolTip(QString::fromStdString(HomePageURL()));

    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(6);
    versionRow->addWidget(textLabel(QStringLiteral("Version"), aboutWindow, ControlStyle::kTextSecondary, false));
    iVerion_ = textLabel(QString(), aboutWindow, ControlStyle::kText, false);
    iVerion_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(iVerion_);
    versionRow->addStretch(1);

    auto* summary = textLabel(QString::fromLatin1(kSummary), aboutWindow, ControlStyle::kTextSecondary, false);
    summary->setWordWrap(true);

    auto* links = new QHBoxLayout;
    links->setSpacing(18);
    // Each link is made only when its address is non-empty, so the row may hold neither, one or
    // both.
    if (!HomePageURL().empty()) {
        homeLink_ = link(shownAddress(HomePageURL()), aboutWindow);
        connect(homeLink_, &ClickableTextQm3::actionSent, this, &AboutControllerQm3::LinkPress);
        links->addWidget(homeLink_);
    }
    if (!ProductPageURL().empty()) {
        productLink_ = link(QStringLiteral("Product page"), aboutWindow);
        connect(productLink_, &ClickableTextQm3::actionSent, this, &AboutControllerQm3::LinkProductPress);
        links->addWidget(productLink_);
    }
    links->addStretch(1);

    iUpdatesBtn_ = new MyCheckBoxQm3(aboutWindow, MyCheckBoxQm3::Look::PushButton);
    iCloseBtn_ = new MyCheckBoxQm3(aboutWindow, MyCheckBoxQm3::Look::PushButton);
    iCloseBtn_->setMyCaption(QStringLiteral("Close"));
    iCloseBtn_->setEnabled(true);
    iCloseBtn_->setFocusPolicy(Qt::StrongFocus);
    // Set again in SetControllers, because the flags that choose it are reloaded each time the
    // window is shown.
    iUpdatesBtn_->setMyCaption(QString::fromLatin1(updatesCaption()));
    for (MyCheckBoxQm3* button : {iUpdatesBtn_, iCloseBtn_}) button->setMinimumSize(112, 26);
    connect(iUpdatesBtn_, &MyCheckBoxQm3::actionSent, this, &AboutControllerQm3::UpdatesPress);
    connect(iCloseBtn_, &MyCheckBoxQm3::actionSent, this, &AboutControllerQm3::CancelPress);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(iUpdatesBtn_);
    buttons->addStretch(1);
    buttons->addWidget(iCloseBtn_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(22, 14, 22, 16);
    body->setSpacing(10);
    body->addLayout(versionRow);
    body->addWidget(summary);
    body->addLayout(links);
    body->addSpacing(8);
    body->addLayout(buttons);
    auto* column = new QVBoxLayout(aboutWindow);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(banner);
    column->addLayout(body);
    // Only the width is fixed. The height comes from adjustSize in showWindow.
    aboutWindow->setFixedWidth(460);
}

AboutControllerQm3::~AboutControllerQm3() { delete aboutWindow; }

const char* AboutControllerQm3::updatesCaption() {
    // "Get Updates" when either a new version or new presets is flagged.
    return NewVersionFlag || NewPresetsFlag ? "Get Updates" : "Check Updates";
}

// LoadUpdateFlags must run before SetControllers, which reads the flags for the caption.
int AboutControllerQm3::showWindow() {
    GetPaths();
    LoadUpdateFlags();
    SetControllers();
    aboutWindow->adjustSize();
    aboutWindow->raise();
    iCloseBtn_->setFocus();
    // Blocks until done is called or the dialog is closed. CancelPress ends it with 0.
    const int code = aboutWindow->exec();
    aboutWindow->hide();
    return code;
}

void AboutControllerQm3::SetControllers() {
    iUpdatesBtn_->setMyCaption(QString::fromLatin1(updatesCaption()));
    // Without an update address the button could do nothing.
    const bool canUpdate = !UpdateServerBase().empty();
    iUpdatesBtn_->setEnabled(canUpdate);
    iUpdatesBtn_->setToolTip(canUpdate ? QString() : QStringLiteral("No update server is set for this copy."));
    iUpdatesBtn_->show();
    iVerion_->setText(QStringLiteral("%1 (64Bit)").arg(QString::fromLatin1(kPluginVersionText)));
}

void AboutControllerQm3::CancelPress() { aboutWindow->done(0); }

void AboutControllerQm3::UpdatesPress() {
    ShowGetUpdateURL();
    CHECKUPDATES();
}

void AboutControllerQm3::LinkPress() { ShowURL(HomePageURL().c_str()); }

void AboutControllerQm3::LinkOrvellaPress() { ShowURL(HomePageURL().c_str()); }

void AboutControllerQm3::LinkProductPress() { ShowURL(ProductPageURL().c_str()); }

int runAboutWindow() {
    // The temporary controller owns the dialog and is destroyed when this function returns, which
    // nulls the global pointer again.
    std::unique_ptr<AboutControllerQm3> made;
    if (!aboutController) made = std::make_unique<AboutControllerQm3>();
    const int code = aboutController->showWindow();
    // A check started here without the dialog has no window left to report to.
    if (!DialogActive) ClickStopConnect();
    return code;
}

void ShowAboutWindow() {
    // Without an application environment, only a plain line goes to standard error, with the
    // display's reason appended when one is given.
    if (!LoadApplicationEnvironment()) {
        const std::string why = qmwindows::UnansweredDisplay();
        std::fprintf(stderr,
                     "%s engraving filter, version %s (64Bit) (the About window needs an interactive display%s)\n",
                     kProductName, kPluginVersionText, why.empty() ? "" : ("; " + why).c_str());
        return;
    }
    runAboutWindow();
}
