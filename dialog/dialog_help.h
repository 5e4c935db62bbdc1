// Help pages and web links, opened by the desktop's default handler.
#pragma once

// Help topics: 777 Engraving page, 778 Noise page, 779 Special page, any other the manual.
void ShowHelp(int topic);
// Opens a URL given as text; a text that does not form a URL does nothing.
void ShowURL(const char* url);
// The help page file of a topic ("quillmark_engrave.html", ...).
const char* helpPageForTopic(int topic);
