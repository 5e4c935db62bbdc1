// The TIFF writer for the host program's common output: 8-bit RGB, with or without transparency.
// FreeImage writes a TIFF one row at a time on one thread; here the rows are packed (PackBits) on
// every core and the strips handed to libtiff already packed, which takes a 12-megapixel
// engraving from about 120 ms to a few tens. Other shapes go through FreeImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "document.h"

namespace quillmark {

// True when writeTiffStrips can write the document.
bool tiffStripsCanWrite(const Document& doc);

// Writes the document to `path` as a PackBits TIFF with its resolution and colour profile.
// False with a reason in `error`; the caller removes a file left half written.
bool writeTiffStrips(const std::filesystem::path& path, const Document& doc, std::string& error);

// PackBits of one row: `n` bytes of `row` into `out`, which holds packBitsBound(n); the packed size.
size_t packBitsRow(const uint8_t* row, size_t n, uint8_t* out);
inline size_t packBitsBound(size_t n) { return n + (n + 127) / 128; }

}  // namespace quillmark
