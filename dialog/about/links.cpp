/*
 * Opens an address in the desktop's default handler; null, empty or invalid text opens nothing.
 */
#include <QDesktopServices>
#include <QUrl>

#include "update_check.h"

void ShowURL(const char* url) {
    if (!url || !*url) return;
    const QUrl target(QString::fromUtf8(url));
    if (target.isValid()) QDesktopServices::openUrl(target);
}

void HideShowNewVersion() {}
