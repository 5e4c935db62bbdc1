#include "dialog_help.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "../engine/platform/paths.h"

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

void ShowURL(const char* url) {
    if (!url) return;
    const QUrl target(QString::fromUtf8(url), QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty()) return;
    QDesktopServices::openUrl(target);
}
