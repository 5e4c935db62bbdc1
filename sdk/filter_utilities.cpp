/*
 * Reads and writes the current filter record's rectangles and float coordinate through one switch:
 * when the host has big-document data and sets PluginUsing32BitCoordinates, the 32-bit fields are
 * used directly; otherwise the 16-bit fields are widened on read and narrowed on write. With no
 * record, getters return empty values and setters do nothing. The colour helpers copy four int16
 * components and pass them through the host's colour-services callback, copying the result back
 * only when the host succeeds.
 */
#include "filter_utilities.h"

namespace {

// False when there is no record or no big-document data, so a host without that block always gets
// the 16-bit fields.
bool uses32BitCoordinates() {
    return gFilterRecord && gFilterRecord->bigDocumentData &&
           gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates;
}

VRect widen(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

// Each side is cast to int16, so values outside its range are not clamped; for example, a bottom
// of 100000 is stored as -31072.
Rect narrow(const VRect& r) {
    return Rect{static_cast<int16>(r.top), static_cast<int16>(r.left), static_cast<int16>(r.bottom),
                static_cast<int16>(r.right)};
}

}  // namespace

VRect GetFilterRect() {
    if (!gFilterRecord) return VRect{};
    // The filter rectangle only has a getter; nothing here writes it.
    return uses32BitCoordinates() ? gFilterRecord->bigDocumentData->filterRect32 : widen(gFilterRecord->filterRect);
}

VRect GetInRect() {
    if (!gFilterRecord) return VRect{};
    return uses32BitCoordinates() ? gFilterRecord->bigDocumentData->inRect32 : widen(gFilterRecord->inRect);
}

VRect GetOutRect() {
    if (!gFilterRecord) return VRect{};
    return uses32BitCoordinates() ? gFilterRecord->bigDocumentData->outRect32 : widen(gFilterRecord->outRect);
}

VRect GetMaskRect() {
    if (!gFilterRecord) return VRect{};
    return uses32BitCoordinates() ? gFilterRecord->bigDocumentData->maskRect32 : widen(gFilterRecord->maskRect);
}

void SetInRect(const VRect& rect) {
    if (!gFilterRecord) return;
    // Only one of the two copies is written, so the other keeps whatever it held before.
    if (uses32BitCoordinates())
        gFilterRecord->bigDocumentData->inRect32 = rect;
    else
        gFilterRecord->inRect = narrow(rect);
}

void SetOutRect(const VRect& rect) {
    if (!gFilterRecord) return;
    if (uses32BitCoordinates())
        gFilterRecord->bigDocumentData->outRect32 = rect;
    else
        gFilterRecord->outRect = narrow(rect);
}

void SetMaskRect(const VRect& rect) {
    if (!gFilterRecord) return;
    if (uses32BitCoordinates())
        gFilterRecord->bigDocumentData->maskRect32 = rect;
    else
        gFilterRecord->maskRect = narrow(rect);
}

VPoint GetFloatCoord() {
    if (!gFilterRecord) return VPoint{};
    if (uses32BitCoordinates()) return gFilterRecord->bigDocumentData->floatCoord32;
    // The 16-bit point's v and h fields map to the VPoint's first and second fields, in that
    // order.
    return VPoint{gFilterRecord->floatCoord.v, gFilterRecord->floatCoord.h};
}

void PISetRect(Rect* rect, int16 top, int16 left, int16 bottom, int16 right) {
    // A null destination is ignored rather than written through.
    if (!rect) return;
    *rect = Rect{top, left, bottom, right};
}

// There is no null check, so the caller must supply room for four components.
void CSSetColor(int16 components[4], int16 c0, int16 c1, int16 c2, int16 c3) {
    components[0] = c0;
    components[1] = c1;
    components[2] = c2;
    components[3] = c3;
}

void CSCopyColor(int16 destination[4], const int16 source[4]) {
    for (int i = 0; i < 4; ++i) destination[i] = source[i];
}

OSErr HostCSConvertColor(ColorServicesProc procs, int16 sourceSpace, int16 resultSpace, int16 components[4]) {
    // Without the callback, the components are left untouched.
    if (!procs) return errPlugInHostInsufficient;
    ColorServicesInfo info{};
    // The host reads infoSize to learn how large the structure it was given is.
    info.infoSize = sizeof(ColorServicesInfo);
    info.selector = plugIncolorServicesConvertColor;
    info.sourceSpace = sourceSpace;
    info.resultSpace = resultSpace;
    CSCopyColor(info.colorComponents, components);
    const OSErr err = procs(&info);
    // On any error, such as a cancelled dialog, the caller's components keep their input values.
    if (err == noErr) CSCopyColor(components, info.colorComponents);
    return err;
}
