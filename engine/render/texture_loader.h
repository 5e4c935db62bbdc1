// Image files through FreeImage: paper images tiled into textures, RGBA loads, 24-bit BMP files.
// The library is initialised when the plug-in is loaded and de-initialised at exit.
#pragma once

#include <FreeImage.h>

#include <cstdint>

#include "texture.h"

// Loads path and makes *tex a width x height, 4-channel texture tiled from it at the paper scale
// (percent): the part of the picture's paper from (startI, startJ) on. False, and no texture, when
// the image cannot be had or cannot be tiled.
bool RasterImgTill(TMyTexture*& tex, const char* path, int32_t startI, int32_t startJ, int32_t width,
                   int32_t height, float scale);

// Loads path into a new 4-channel (R, G, B, A) texture; *tex is replaced only on success.
bool RasterImgAsTMyTexture32(TMyTexture*& tex, const char* path);

// Loads path into a new buffer of width x height RGBA pixels, rows top-down; the caller frees it
// with DisposePtr. On failure bytes is null.
bool RasterOneFreeImageAs32bit(uint8_t*& bytes, int32_t& width, int32_t& height, const char* path);

// Opens an image file as a FreeImage bitmap, or null. The format comes from the content, else
// from the name; a file of a type the library does not know is refused silently. A file the
// library can read but that turns out damaged or truncated is refused with a message.
FIBITMAP* GenericLoader(const char* path, int flags);

// FreeImage's output-message handler: shows the library's message as an alert.
void FreeImageErrorHandler(FREE_IMAGE_FORMAT format, const char* message);
// Tells the user about an image that may not be opened (a name from outside that is not a bare
// file name) in the words of a file that cannot be opened; nothing is opened.
void ReportUnopenableImage(const char* name);

// Writes a 24-bit BMP: each row is the next 3 * width bytes of pixels, as they are, first row
// first (shown at the bottom). rowLength is not read. The file is written whole or not at all;
// false when it could not be.
bool SaveBMP(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowLength, const char* path);

// The name without its extension (the text before the last "."), in _WrappedName; the name
// itself when it has no "."; null for no name.
const char* WrapNoExtention(const char* name);

extern char _WrappedName[128];  // result of WrapNoExtention
