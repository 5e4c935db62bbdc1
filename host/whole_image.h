// The whole filter rectangle fetched once per run as RGBA bytes, and its small copy for the
// palette. One line each: what it holds; who writes it.
#pragma once

#include <cstdint>

#include "../sdk/filter_sdk.h"

extern uint8_t* _WholeAllByte;      // the whole filter rectangle, RGBA rows; GetWholeAllPicture, EngineDelete frees
extern int32_t _WholeAllWidth;      // its width; GetWholeAllPicture
extern int32_t _WholeAllHeight;     // its height; same
extern int32_t _WholeAllRowbytes;   // 4 * _WholeAllWidth; same
extern int32_t _WholeAllPlanes;     // 4; same
extern bool _WholeAllCreated;       // _WholeAllByte holds the current image; fetch sets, final render and EngineDelete clear
extern bool _WholeAllIsSource;      // _WholeAllByte is exactly what the input step would read from the host at zoom 1; GetWholeAllPicture
extern uint8_t* _WholeSource;       // at most 512 x 512 nearest-neighbour copy, RGB of 4-byte pixels; GetWholePicture
extern int32_t _WholeWidth;         // its width, min(_WholeAllWidth, 512); same
extern int32_t _WholeHeight;        // its height, min(_WholeAllHeight, 512); same

// Fetches the whole filter rectangle once; false after an alert and the result -128.
bool GetWholeAllPicture();
// Makes _WholeSource from _WholeAllByte (when that holds the image).
void GetWholePicture();
// The factor by which the filter rectangle exceeds the proxy rectangle (16-bit sides).
void CalcProxyScaleFactor(const Rect* filterRect, Rect* proxyRect, float* scale);

