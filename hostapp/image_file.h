// Image files in and out of the host's document, through FreeImage: PNG, JPEG, TIFF (CMYK and
// 16-bit included), BMP, TGA, GIF and the other formats FreeImage knows.
#pragma once

#include <filesystem>
#include <string>

#include "document.h"

namespace quillmark {

// Reads a file into a document; false with a one-line reason in `error`.
bool readImageFile(const std::filesystem::path& path, Document& doc, std::string& error);

// The bytes of samples an image file declares in its header (width × height × bits per pixel / 8),
// without reading its pixels; 0 when the header does not tell.
uint64_t declaredSampleBytes(const std::filesystem::path& path);

// Reads an image held in memory (a file inside an archive), named `what` in messages. An image
// that declares more than `maxPixels` pixels is refused before its pixels are made.
bool readImageMemory(const std::string& bytes, const std::string& what, uint64_t maxPixels, Document& doc,
                     std::string& error);

// The document as PNG file bytes; with `fitWithin` > 0 scaled down (bilinear) so that neither side
// exceeds it.
bool encodePng(const Document& doc, int32 fitWithin, std::string& bytes, std::string& error);

// Why the format that the file name's extension names cannot hold the document; empty when it can.
std::string whyCannotWrite(const std::filesystem::path& path, const Document& doc);

// Writes the document in the format its extension names, keeping mode and depth. The file is
// written whole: a temporary file beside it, then a rename. False with a reason in `error`.
bool writeImageFile(const std::filesystem::path& path, const Document& doc, std::string& error);

// "16-bit RGB (with transparency)", "8-bit CMYK", ... for messages.
std::string describeShape(const Document& doc);

}  // namespace quillmark
