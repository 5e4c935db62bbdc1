// Rectangle and colour helpers over the current call's filter record (`gFilterRecord`).
// Rectangles go to the 32-bit fields while the host works in 32-bit coordinates, else to the
// 16-bit ones.
#pragma once

#include "filter_sdk.h"

extern FilterRecord* gFilterRecord;

VRect GetFilterRect();
VRect GetInRect();
VRect GetOutRect();
VRect GetMaskRect();
void SetInRect(const VRect& rect);
void SetOutRect(const VRect& rect);
void SetMaskRect(const VRect& rect);
VPoint GetFloatCoord();

void PISetRect(Rect* rect, int16 top, int16 left, int16 bottom, int16 right);

inline int32 rectWidth(const VRect& r) { return r.right - r.left; }
inline int32 rectHeight(const VRect& r) { return r.bottom - r.top; }

void CSSetColor(int16 components[4], int16 c0, int16 c1, int16 c2, int16 c3);
void CSCopyColor(int16 destination[4], const int16 source[4]);
// Converts the four components in place from one colour space to another through the host's
// colour services; returns the host's result (errPlugInHostInsufficient when it has none).
OSErr HostCSConvertColor(ColorServicesProc procs, int16 sourceSpace, int16 resultSpace, int16 components[4]);
