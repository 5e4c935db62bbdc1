/*
 * Builds the ink palette of up to four inks on demand and keeps it until _PaletteCreated is
 * cleared. CreateColorPalette takes the ink count from the record, then CreateColorPaletteInit
 * builds the inks. For a fixed schema it sets base inks and adds the record's offsets. For the
 * picture-ink schema it builds a colour histogram of the small copy, halving the channel range
 * until the histogram fits, and median-cuts a copy of it to 32 colours. It then rescales them to
 * 0..255, ranks them by how many pixels lie nearest, merges close ones, sorts them dark to light
 * and removes struck-out inks. achv, _NeedHistogram and _NeedMedianCut carry over between builds,
 * so a later build can skip the histogram or the cut.
 */
#include "palette.h"

#include <algorithm>
#include <cstring>

#include "../platform/alerts.h"
#include "../platform/hooks.h"
#include "../platform/memory.h"
#include "../presets/parameter_record.h"
#include "engine_state.h"

TPalItem iPalette[4];
uint8_t _iNPal = 2;
uint8_t _PaletteCreated = 0;
uint8_t _NeedHistogram = 1;
uint8_t _NeedMedianCut = 1;
TPalItem iPaletteStored[4];
TPalItem iPaletteCMYKStored[4];
TPalItem iPaletteRGBStored[3];
acolorhist_item* achv = nullptr;
int32_t _colors = 0;
acolorhist_item* acolormap = nullptr;
int32_t iOldMaxValWhole = 255;
int32_t _CurMaxValue = 255;

namespace {

// Bucket count of the histogram's hash table; each colour's bucket is a weighted channel sum taken
// modulo this.
constexpr int32_t kHashSize = 20023;
// A histogram with more distinct colours than this is refused, and the small copy is requantised
// to a coarser range before the next try.
constexpr int32_t kMaxHistogramColours = 32767;
// The median cut always asks for 32 colours, and popularity counting and merging work on all 32
// before the first T are taken.
constexpr int32_t kMapColours = 32;
// The largest squared distance two 0..255 colours can have (195075); the nearest-colour search
// starts from it.
constexpr int32_t kFarthest = 3 * 255 * 255;

// Inks left after the removals of the last full build; the kept-histogram road shows no more.
int32_t storedInkCount = 0;

// A run of histogram entries [ind, ind + colors) together with the pixel total the median cut
// assigns to it.
struct Box {
    int32_t ind, colors, sum;
};

TPalItem makeItem(int r, int g, int b) { return TPalItem{uint8_t(r), uint8_t(g), uint8_t(b), 0}; }

// Example: 200 + 80 gives 280, which is clamped to 255; 10 - 30 gives -20, which is clamped to 0.
uint8_t clampChannel(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Adds three signed offsets to an ink, each channel kept within 0..255.
TPalItem offsetInk(TPalItem base, const int32_t* add) {
    // The sums are taken in int64_t, so an offset near the int32_t limits cannot overflow before
    // clamping.
    return TPalItem{clampChannel(int64_t(base.r) + add[0]), clampChannel(int64_t(base.g) + add[1]),
                    clampChannel(int64_t(base.b) + add[2]), 0};
}

int distance2(const TPalItem& a, const TPalItem& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Slots hold ink indices 0..3, and any other value counts as empty; a negative int8_t such as -1
// reads as 255 here.
bool slotEmpty(int8_t slot) { return uint8_t(slot) > 3; }

int32_t inkCountFromRecord() {
    // Only the low byte of NInk is used, kept within 1..4: 0 becomes 1 and 7 becomes 4.
    const int low = int(uint32_t(gParams->NInk) & 0xFF);
    return low < 1 ? 1 : low > 4 ? 4 : low;
}

// The small copy has four bytes per pixel (RGBA), and a negative width or height counts as zero.
size_t smallCopyBytes() { return 4 * size_t(std::max(_WholeWidth, 0)) * size_t(std::max(_WholeHeight, 0)); }

// Requantises the small copy to a channel maximum of m' = m / 2.
void halveChannelRange() {
    // Each channel v becomes round(v * half / m); a maximum of 0 is treated as 1 so the division
    // cannot fail. Example: m = 255, half = 127, v = 128 gives (16256 + 127) / 255 = 64. Both
    // maxima are updated, so the later rescale knows the new range.
    const int32_t m = iOldMaxValWhole == 0 ? 1 : iOldMaxValWhole;
    const int32_t half = m / 2;
    const size_t n = smallCopyBytes();
    for (size_t i = 0; i < n; i += 4)
        for (int c = 0; c < 3; ++c) _WholeSource[i + c] = uint8_t((_WholeSource[i + c] * half + m / 2) / m);
    iOldMaxValWhole = _CurMaxValue = half;
}

// Step 8: counts, for every pixel of the small copy, its nearest map colour.
void countPopularity() {
    const size_t n = smallCopyBytes();
    int chosen = 0;
    for (size_t i = 0; i < n; i += 4) {
        const TPalItem px = makeItem(_WholeSource[i], _WholeSource[i + 1], _WholeSource[i + 2]);
        int best = kFarthest;
        for (int k = 0; k < kMapColours; ++k) {
            const int d = distance2(px, acolormap[k].color);
            if (d < best) {
                best = d;
                chosen = k;
            }
        }
        ++acolormap[chosen].value;
    }
}

// Step 10: drops the later of two colours closer than a growing threshold until T remain.
int32_t mergeCloseColours(int32_t T) {
    // acolormap must be sorted most popular first, so the less popular colour of a close pair is
    // the one dropped. D takes the values 64, 128, ..., 8192 in every call and keeps doubling
    // while more than T remain. Once D passes 195075 every pair qualifies, so the loop always
    // ends. Example: two colours 6 apart in each channel (distance 108) survive the pass at 64 and
    // are merged at 128.
    int32_t n = kMapColours;
    int64_t D = 64;
    do {
        if (n != T && n >= 1) {
            for (int32_t i = 0; i + 1 < n && n != T; ++i) {
                for (int32_t j = i + 1; j < n && n != T;) {
                    if (distance2(acolormap[i].color, acolormap[j].color) <= D) {
                        std::memmove(acolormap + j, acolormap + j + 1, size_t(n - j - 1) * sizeof(acolorhist_item));
                        --n;
                    } else {
                        ++j;
                    }
                }
            }
        }
        D *= 2;
    } while (n > T || D < 12801);
    return n;
}

void addPictureOffsets(int32_t T) {
    // Offsets come three per ink from PaletteColorADD, applied to the first T entries and never
    // beyond 4.
    for (int32_t i = 0; i < T && i < 4; ++i) iPalette[i] = offsetInk(iPalette[i], gParams->PaletteColorADD + 3 * i);
}

void releaseAfterBuild() {
    _PaletteCreated = 1;
    // The histogram is freed only when DialogActive is 0; otherwise it stays in achv for a later
    // build without a new histogram. The colour map is always freed.
    if (DialogActive == 0) pam_freeacolorhist(achv);
    DisposePtr(acolormap);
    acolormap = nullptr;
}

// The fixed schemas (step 12).
void buildFixedSchema() {
    // Each schema sets its ink count and bases and adds offsets from its own array.
    // ColorSchemaOriginal only sets one ink, and an unknown schema leaves the palette as it is.
    const ParameterRecord& rec = *gParams;
    switch (rec.ClSt) {
        case ColorSchemaOneInk:
            _iNPal = 1;
            iPalette[0] = offsetInk(makeItem(0, 0, 0), rec.PaletteColorADD);
            iPaletteStored[0] = makeItem(0, 0, 0);
            break;
        case ColorSchemaOriginal: _iNPal = 1; break;
        case ColorSchemaRGB:
            _iNPal = 3;
            iPaletteRGBStored[0] = makeItem(255, 0, 0);
            iPaletteRGBStored[1] = makeItem(0, 255, 0);
            iPaletteRGBStored[2] = makeItem(0, 0, 255);
            for (int i = 0; i < 3; ++i) iPalette[i] = offsetInk(iPaletteRGBStored[i], rec.PaletteRGBADD + 3 * i);
            break;
        case ColorSchemaCMYK:
            _iNPal = 4;
            iPaletteCMYKStored[0] = makeItem(0, 255, 255);
            iPaletteCMYKStored[1] = makeItem(255, 0, 255);
            iPaletteCMYKStored[2] = makeItem(255, 255, 0);
            iPaletteCMYKStored[3] = makeItem(0, 0, 0);
            for (int i = 0; i < 4; ++i) iPalette[i] = offsetInk(iPaletteCMYKStored[i], rec.PaletteCMYKADD + 3 * i);
            break;
        default: break;
    }
}

// Steps 2 to 11 for the picture-ink schema; false when the palette could not be made.
bool buildPictureInks() {
    const ParameterRecord& rec = *gParams;
    const int32_t N = _iNPal;
    // Any filled removed-colour slot forces a new histogram and the full build.
    if (!slotEmpty(rec.removedColors[0])) _NeedHistogram = 1;

    // The histogram may requantise the small copy; a copy taken first puts it back afterwards.
    uint8_t* saved = nullptr;
    const bool fresh = _NeedHistogram || !achv;
    if (fresh) {
        // The range is reset to 255 only when a new histogram is demanded; when achv is just
        // missing, the previous maximum is kept.
        if (_NeedHistogram) iOldMaxValWhole = 255;
        const size_t bytes = smallCopyBytes();
        if (_WholeSource && bytes) saved = reinterpret_cast<uint8_t*>(NewPtr(bytes));
        // No source or zero bytes also ends here as out of memory, but the alert is raised only
        // when the allocation itself failed.
        if (!saved) {
            if (_WholeSource && bytes) DebugAlert("Not Enought Memory");
            engineOutOfMemory();
            return false;
        }
        std::memcpy(saved, _WholeSource, bytes);
    }
    auto restoreSmallCopy = [&] {
        if (!saved) return;
        std::memcpy(_WholeSource, saved, smallCopyBytes());
        DisposePtr(saved);
        saved = nullptr;
    };

    // With one ink there is no quantisation: the ink is black plus its offset.
    if (N < 2) {
        restoreSmallCopy();
        _iNPal = 1;
        iPalette[0] = offsetInk(makeItem(0, 0, 0), rec.PaletteColorADD);
        iPaletteStored[0] = makeItem(0, 0, 0);
        return true;
    }

    int32_t T;
    if (!fresh) {
        // T is limited by both the distinct colours and the inks asked for; example: N = 4 with 3
        // histogram colours gives T = 3.
        T = std::max(1, std::min(_colors, N));
        if (!_NeedMedianCut) {
            std::copy(iPaletteStored, iPaletteStored + 4, iPalette);
            // The stored inks are reused as they are; example: T = 4 with 3 inks left after the
            // last removals gives _iNPal = 3.
            _iNPal = uint8_t(std::clamp(std::min(T, storedInkCount), 1, 4));
            addPictureOffsets(T);
            return true;
        }
    } else {
        pam_freeacolorhist(achv);
        _CurMaxValue = iOldMaxValWhole;
        bool outOfMemory = false;
        // A null result without outOfMemory means too many colours: the range is halved and the
        // histogram is rebuilt from the requantised copy.
        for (;;) {
            achv = pam_computeacolorhist(_WholeSource, _WholeWidth, _WholeHeight, kMaxHistogramColours, &_colors,
                                         &outOfMemory);
            if (achv || outOfMemory) break;
            halveChannelRange();
        }
        if (!achv) {
            restoreSmallCopy();
            engineOutOfMemory();
            return false;
        }
        _NeedHistogram = 0;
        _NeedMedianCut = 1;
        T = std::max(1, std::min(_colors, N));
    }

    // Median cut on a copy, so that the kept histogram keeps its order.
    acolorhist_item* work = reinterpret_cast<acolorhist_item*>(NewPtr(size_t(_colors) * sizeof(acolorhist_item)));
    if (work) {
        std::memcpy(work, achv, size_t(_colors) * sizeof(acolorhist_item));
        DisposePtr(acolormap);
        // The colour map is replaced, so an earlier map is disposed first.
        acolormap = mediancut(work, _colors, _WholeWidth * _WholeHeight, iOldMaxValWhole, kMapColours);
        DisposePtr(work);
    }
    if (!work || !acolormap) {
        restoreSmallCopy();
        engineOutOfMemory();
        return false;
    }
    _iNPal = uint8_t(T);

    // Map colours are scaled from 0..maxval back to 0..255 with rounding; example: maxval 127
    // turns 64 into (16320 + 63) / 127 = 129. Counts are zeroed for countPopularity.
    const int32_t maxval = iOldMaxValWhole < 1 ? 1 : iOldMaxValWhole;
    for (int32_t k = 0; k < kMapColours; ++k) {
        TPalItem& c = acolormap[k].color;
        if (maxval < 255) {
            c.r = uint8_t((c.r * 255 + maxval / 2) / maxval);
            c.g = uint8_t((c.g * 255 + maxval / 2) / maxval);
            c.b = uint8_t((c.b * 255 + maxval / 2) / maxval);
        }
        acolormap[k].value = 0;
    }
    // The full-range pixels must be back before counting, since the map is now in 0..255.
    restoreSmallCopy();

    countPopularity();
    // The most popular colours come first, and equal counts keep the median-cut order.
    std::stable_sort(acolormap, acolormap + kMapColours, valuecompare);
    mergeCloseColours(T);

    // Takes the T most popular colours that survived merging.
    for (int32_t i = 0; i < T; ++i) iPalette[i] = TPalItem{acolormap[i].color.r, acolormap[i].color.g, acolormap[i].color.b, 0};
    _iNPal = uint8_t(T);
    SortPalette();
    RemoveRemoved();
    // The inks are kept after sorting and removal but before offsets, so the kept-histogram road
    // can reuse them and apply the offsets afresh.
    std::copy(iPalette, iPalette + 4, iPaletteStored);
    storedInkCount = _iNPal;
    _NeedMedianCut = 0;
    addPictureOffsets(T);
    return true;
}

}  // namespace

bool redcompare(const acolorhist_item& a, const acolorhist_item& b) { return a.color.r < b.color.r; }
bool greencompare(const acolorhist_item& a, const acolorhist_item& b) { return a.color.g < b.color.g; }
bool bluecompare(const acolorhist_item& a, const acolorhist_item& b) { return a.color.b < b.color.b; }
// Sorts by descending count, unlike the three channel orders, which are ascending.
bool valuecompare(const acolorhist_item& a, const acolorhist_item& b) { return a.value > b.value; }

// Leaves the caller's pointer null, so achv never points at freed memory.
void pam_freeacolorhist(acolorhist_item*& hist) {
    DisposePtr(hist);
    hist = nullptr;
}

acolorhist_item* pam_computeacolorhist(const uint8_t* pixels, int32_t width, int32_t height, int32_t maxcolours,
                                       int32_t* colours, bool* outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    *colours = 0;
    _CurMaxValue = 255;
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    if (!pixels || n == 0 || maxcolours < 1) return nullptr;

    // The chains hold at most maxcolours + 1 items; they come from one pool.
    acolorhist_list_item** table =
        reinterpret_cast<acolorhist_list_item**>(NewPtrClear(size_t(kHashSize) * sizeof(acolorhist_list_item*)));
    auto* pool = reinterpret_cast<acolorhist_list_item*>(NewPtr((size_t(maxcolours) + 1) * sizeof(acolorhist_list_item)));
    // outOfMemory false with a null result means more than maxcolours colours.
    auto fail = [&](bool memory) -> acolorhist_item* {
        DisposePtr(table);
        DisposePtr(pool);
        if (outOfMemory) *outOfMemory = memory;
        return nullptr;
    };
    if (!table || !pool) return fail(true);

    int32_t count = 0;
    auto add = [&](int r, int g, int b) -> bool {
        // All terms are non-negative, and the largest sum (about 23 million) fits in int32_t, so
        // the bucket always lies in 0..kHashSize-1.
        const int32_t bucket = (r * 33023 + g * 30013 + b * 27011 + 24007) % kHashSize;
        for (acolorhist_list_item* it = table[bucket]; it; it = it->next) {
            if (it->ch.color.r == r && it->ch.color.g == g && it->ch.color.b == b) {
                ++it->ch.value;
                return true;
            }
        }
        // Pool items are handed out in order, one per new colour; the colour past maxcolours ends
        // the count.
        if (++count > maxcolours) return false;
        acolorhist_list_item* item = pool + (count - 1);
        item->ch = acolorhist_item{makeItem(r, g, b), 1};
        item->next = table[bucket];
        table[bucket] = item;
        return true;
    };
    bool counted = false;
    for (size_t i = 0; i < n; ++i) {
        const int r = pixels[4 * i], g = pixels[4 * i + 1], b = pixels[4 * i + 2];
        // Pixels within squared distance 100 of white are skipped: (250,250,250) gives 75 and is
        // skipped, while (245,250,250) gives 150 and is counted.
        if ((255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b) < 100) continue;
        counted = true;
        if (!add(r, g, b)) return fail(false);
    }
    // When every pixel is near white, the first pixel's colour goes in once, so a non-empty
    // picture never gives an empty histogram.
    if (!counted) add(pixels[0], pixels[1], pixels[2]);

    auto* hist = reinterpret_cast<acolorhist_item*>(NewPtr(size_t(count) * sizeof(acolorhist_item)));
    if (!hist) return fail(true);
    int32_t k = 0;
    // Entries come out in bucket order, newest first within each chain.
    for (int32_t bucket = 0; bucket < kHashSize; ++bucket)
        for (acolorhist_list_item* it = table[bucket]; it; it = it->next) hist[k++] = it->ch;
    DisposePtr(table);
    DisposePtr(pool);
    *colours = count;
    return hist;
}

acolorhist_item* mediancut(acolorhist_item* hist, int32_t colours, int32_t sum, int32_t maxval, int32_t newcolours) {
    if (!hist || colours < 1 || newcolours < 1) return nullptr;
    // One entry more than asked for is allocated, and entries left unfilled stay zero (black).
    auto* map = reinterpret_cast<acolorhist_item*>(NewPtrClear((size_t(newcolours) + 1) * sizeof(acolorhist_item)));
    auto* boxes = reinterpret_cast<Box*>(NewPtr(size_t(newcolours) * sizeof(Box)));
    if (!map || !boxes) {
        DisposePtr(map);
        DisposePtr(boxes);
        return nullptr;
    }
    int32_t count = 1;
    boxes[0] = Box{0, colours, sum};
    while (count < newcolours) {
        // Boxes stay sorted by descending sum, so the box split is the heaviest one holding at
        // least two colours; when none is left, fewer colours result.
        int32_t bi = 0;
        while (bi < count && boxes[bi].colors < 2) ++bi;
        if (bi == count) break;
        const int32_t ind = boxes[bi].ind, clrs = boxes[bi].colors, sm = boxes[bi].sum;
        int minr = 255, ming = 255, minb = 255, maxr = 0, maxg = 0, maxb = 0;
        for (int32_t i = 0; i < clrs; ++i) {
            const TPalItem& c = hist[ind + i].color;
            minr = std::min<int>(minr, c.r), maxr = std::max<int>(maxr, c.r);
            ming = std::min<int>(ming, c.g), maxg = std::max<int>(maxg, c.g);
            minb = std::min<int>(minb, c.b), maxb = std::max<int>(maxb, c.b);
        }
        const int rl = maxr - minr, gl = maxg - ming, bl = maxb - minb;
        acolorhist_item* first = hist + ind;
        // Sorts along the widest channel. Red wins any tie it takes part in, and green wins a tie
        // with blue.
        if (rl >= gl && rl >= bl)
            std::stable_sort(first, first + clrs, redcompare);
        else if (gl < bl)
            std::stable_sort(first, first + clrs, bluecompare);
        else
            std::stable_sort(first, first + clrs, greencompare);

        const int32_t halfsum = sm / 2;
        int32_t lowersum = first[0].value;
        int32_t i = 1;
        while (i < clrs - 1 && lowersum < halfsum) lowersum += first[i++].value;
        boxes[bi].colors = i;
        boxes[bi].sum = lowersum;
        boxes[count++] = Box{ind + i, clrs - i, sm - lowersum};
        std::stable_sort(boxes, boxes + count, [](const Box& a, const Box& b) { return a.sum > b.sum; });
    }
    for (int32_t bi = 0; bi < count; ++bi) {
        int64_t r = 0, g = 0, b = 0, total = 0;
        for (int32_t i = 0; i < boxes[bi].colors; ++i) {
            const acolorhist_item& it = hist[boxes[bi].ind + i];
            r += int64_t(it.color.r) * it.value;
            g += int64_t(it.color.g) * it.value;
            b += int64_t(it.color.b) * it.value;
            total += it.value;
        }
        if (total < 1) total = 1;
        // Each map colour is the count-weighted mean of its box, rounded down and capped at
        // maxval.
        map[bi].color = makeItem(int(std::min<int64_t>(r / total, maxval)), int(std::min<int64_t>(g / total, maxval)),
                                 int(std::min<int64_t>(b / total, maxval)));
    }
    DisposePtr(boxes);
    return map;
}

void SortPalette() {
    // Adjacent swaps only on a strictly larger sum, so equal sums keep their order.
    const int n = std::min<int>(_iNPal, 4);
    if (n < 2) return;
    auto sum = [](const TPalItem& c) { return c.r + c.g + c.b; };
    for (int pass = 0; pass < n - 1; ++pass)
        for (int i = 0; i + 1 < n - pass; ++i)
            if (sum(iPalette[i]) > sum(iPalette[i + 1])) std::swap(iPalette[i], iPalette[i + 1]);
}

void RemoveOneColor(int index) {
    if (!gParams || gParams->ClSt != ColorSchemaPalette) return;
    // A palette of one ink is never emptied, and indices outside the inks in use are ignored.
    if (index < 0 || index >= _iNPal || _iNPal < 2 || _iNPal > 4) return;
    for (int i = index; i + 1 < _iNPal; ++i) iPalette[i] = iPalette[i + 1];
    --_iNPal;
}

void RemoveRemoved() {
    if (!gParams || gParams->ClSt != ColorSchemaPalette) return;
    // Each removal shifts later inks down, so slot indices refer to the palette as it stands at
    // that moment. Example: slots 1,1 remove ink 1 and then the ink first at index 2.
    for (int s = 0; s < 4 && !slotEmpty(gParams->removedColors[s]); ++s) RemoveOneColor(gParams->removedColors[s]);
}

void AddInRemove(int index) {
    if (!gParams) return;
    // When all four slots are filled, the index is not recorded.
    for (int s = 0; s < 4; ++s) {
        if (slotEmpty(gParams->removedColors[s])) {
            gParams->removedColors[s] = int8_t(index);
            return;
        }
    }
}

void CreateColorPaletteInit() {
    if (_PaletteCreated || !gParams) return;
    if (gParams->ClSt == ColorSchemaPalette) {
        // A failed build leaves _PaletteCreated at 0, so the next call tries again. The picture
        // schema uses _iNPal as it stands as the number of inks asked for.
        if (!buildPictureInks()) return;
    } else {
        buildFixedSchema();
    }
    releaseAfterBuild();
}

void CreateColorPalette() {
    if (_PaletteCreated || !gParams) return;
    // The ink count is reset from the record before every build, unlike a direct call to
    // CreateColorPaletteInit.
    _iNPal = uint8_t(inkCountFromRecord());
    CreateColorPaletteInit();
}
