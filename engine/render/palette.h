// The ink palette: up to four ink colours, built lazily from the record and the picture. The
// picture-ink schema quantises the small copy of the whole image by median cut, merges close
// colours, sorts them dark to light and drops the inks the user struck out.
#pragma once

#include <cstdint>

struct TPalItem {
    uint8_t r, g, b, unused;
};

struct acolorhist_item {
    TPalItem color;
    int32_t value;  // pixel count
};

struct acolorhist_list_item {
    acolorhist_item ch;
    acolorhist_list_item* next;  // next item of the same hash chain
};

extern TPalItem iPalette[4];            // the current inks, entries 0.._iNPal-1; palette build
extern uint8_t _iNPal;                  // inks in use, 1..4; palette build, final render, record resync
extern uint8_t _PaletteCreated;         // the palette matches the record; cleared by whoever changes inks
extern uint8_t _NeedHistogram;          // the picture's colour histogram must be rebuilt; same
extern uint8_t _NeedMedianCut;          // the median cut must be redone from the kept histogram; same
extern TPalItem iPaletteStored[4];      // schema 1 picture inks after sorting and removals, before offsets; palette build
extern TPalItem iPaletteCMYKStored[4];  // base inks of schema 2 (cyan, magenta, yellow, black); palette build
extern TPalItem iPaletteRGBStored[3];   // base inks of schema 3 (red, green, blue); palette build
extern acolorhist_item* achv;           // colour histogram of the small copy; palette build, EngineDelete frees
extern int32_t _colors;                 // entries of achv; palette build
extern acolorhist_item* acolormap;      // median-cut colour map of one build; palette build frees
extern int32_t iOldMaxValWhole;         // channel maximum of the histogram's colours; palette build
extern int32_t _CurMaxValue;            // maximum the histogram builder compares with; palette build

// Builds the palette when _PaletteCreated is 0 (ink count from NInk, kept within 1..4).
void CreateColorPalette();
// Builds the palette for the current record.
void CreateColorPaletteInit();

// Median cut of a histogram into newcolours colours: a map of newcolours + 1 entries (unused ones
// black), or null when memory runs out. Reorders hist.
acolorhist_item* mediancut(acolorhist_item* hist, int32_t colours, int32_t sum, int32_t maxval, int32_t newcolours);
// Colour histogram of RGBA pixels (near-white ones left out); null when there are more than
// maxcolours colours or memory runs out (outOfMemory then says which).
acolorhist_item* pam_computeacolorhist(const uint8_t* pixels, int32_t width, int32_t height, int32_t maxcolours,
                                       int32_t* colours, bool* outOfMemory = nullptr);
void pam_freeacolorhist(acolorhist_item*& hist);

// Sort orders.
bool redcompare(const acolorhist_item& a, const acolorhist_item& b);
bool greencompare(const acolorhist_item& a, const acolorhist_item& b);
bool bluecompare(const acolorhist_item& a, const acolorhist_item& b);
bool valuecompare(const acolorhist_item& a, const acolorhist_item& b);

// Orders the first _iNPal inks by ascending R + G + B (equal sums keep their order).
void SortPalette();
// Removes the struck-out inks of the record's removed-colour slots, in slot order (schema 1).
void RemoveRemoved();
// Removes ink i from a picture palette of two or more inks.
void RemoveOneColor(int index);
// Records ink i in the first empty removed-colour slot.
void AddInRemove(int index);
