// Help pages and web links, opened by the desktop's default handler.
#pragma once

#include <QByteArray>
#include <functional>

// Help topics: 777 Engraving page, 778 Noise page, 779 Special page, any other the manual.
void ShowHelp(int topic);
// Opens a web address given as text, as those very bytes (the update page's "m1%2E0" stays so);
// a text that does not form a URL does nothing.
void ShowURL(const char* url);
// What opens a web address: the desktop's opener unless a test puts its own in. Returns the
// previous one; an empty one restores the desktop's.
std::function<void(const QByteArray&)> setWebAddressOpener(std::function<void(const QByteArray&)> opener);
// The help page file of a topic ("quillmark_engrave.html", ...).
const char* helpPageForTopic(int topic);
