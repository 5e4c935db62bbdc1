// Paper images tiled into textures, RGBA loads, 24-bit BMP files. Paper images are decoded by
// FreeImage in the decode program (decode/decode_client.h), never in the plug-in's process: a
// hostile paper ends as a paper that cannot be had, and the library's messages come back with
// the reply. The plug-in does not set the library up or install its message handler at all, so
// the host's own image reading keeps its messages.
#pragma once

#include <FreeImage.h>  // FREE_IMAGE_FORMAT only: nothing of the library is called here

#include <cstdint>

#include "texture.h"

// Loads path and makes *tex a width x height, 4-channel texture tiled from it at the paper scale
// (percent): the part of the picture's paper from (startI, startJ) on. False, and no texture, when
// the image cannot be had or cannot be tiled.
bool RasterImgTill(TMyTexture*& tex, const char* path, int32_t startI, int32_t startJ, int32_t width,
                   int32_t height, float scale);

// Loads path into a new 4-channel (R, G, B, A) texture; *tex is replaced only on success. The
// last paper decoded is kept while its file stays the same (path, device, inode, size and
// modification time), so that the dialog's renders decode it once; the last one that could not
// be had is reported once and not tried again while it stays the same.
bool RasterImgAsTMyTexture32(TMyTexture*& tex, const char* path);

// Loads path into a new buffer of width x height RGBA pixels, rows top-down; the caller frees it
// with DisposePtr. On failure bytes is null. Only PNG, JPEG, TIFF, BMP, TARGA and GIF files are
// decoded, the format told from the content, else from the name; a file of another type is
// refused silently. Only regular files are opened, and a path inside the paper folder may not
// lead out of it (a link elsewhere); the header's size is checked before the decode. Every other
// failure is reported through FreeImageErrorHandler.
bool RasterOneFreeImageAs32bit(uint8_t*& bytes, int32_t& width, int32_t& height, const char* path);

// Forgets the papers RasterImgAsTMyTexture32 keeps (and the one it could not have).
void ForgetDecodedPaper();

// Shows a message of the image library (given back by the decode program) as an alert.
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
