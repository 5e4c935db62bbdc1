#include "dialog_help.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QUrl>

#include "dialog_bridge.h"
#include "engine/platform/paths.h"

const char* helpPageForTopic(int topic) {
    switch (topic) {
        case 777: return "quillmark_engrave.html";
        case 778: return "quillmark_randomize.html";
        case 779: return "quillmark_effects.html";
        default: return "quillmarkIIImanual.html";
    }
}

void ShowHelp(int topic) {
    if (!PluginPath[0]) GetPaths();
    if (!PluginPath[0]) return;
    // The page's URL is made from its file path, so that any character of the data folder's path
    // (spaces, '#', '%', letters beyond ASCII) reaches the browser as part of the path.
    const QString page = QString::fromUtf8(PluginPath) + QStringLiteral("Help/") + QString::fromUtf8(helpPageForTopic(topic));
    QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

namespace {

std::function<void(const QByteArray&)>& webAddressOpener() {
    static std::function<void(const QByteArray&)> opener;
    return opener;
}

// Qt's URL class decodes escaped unreserved characters ("%2E" becomes ".") in every form it gives
// out, so the desktop's opener is handed the address text itself; Qt's own way is the fallback.
void openWithDesktop(const QByteArray& address, const QUrl& parsed) {
    if (HasInteractiveDisplay() && QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromUtf8(address)}))
        return;
    QDesktopServices::openUrl(parsed);
}

}  // namespace

std::function<void(const QByteArray&)> setWebAddressOpener(std::function<void(const QByteArray&)> opener) {
    std::function<void(const QByteArray&)> previous = std::move(webAddressOpener());
    webAddressOpener() = std::move(opener);
    return previous;
}

void ShowURL(const char* url) {
    if (!url) return;
    const QByteArray address(url);
    const QUrl parsed = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return;
    if (webAddressOpener())
        webAddressOpener()(address);
    else
        openWithDesktop(address, parsed);
}
