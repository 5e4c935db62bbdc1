// TIFF reading and writing for the host program's common pictures: 8-bit RGB, with or without
// transparency, in strips that are stored plain or PackBits-packed. The decode process reads a TIFF
// on one thread and FreeImage writes one a row at a time through a bitmap of its own; here every
// strip is read or packed on its own core, straight from or into the document, which takes a
// 12-megapixel picture from about 45 ms to read and 120 ms to write to a few milliseconds and a few
// tens. Other shapes, and anything out of the ordinary in a file, go to the decode process to read
// and to FreeImage to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "document.h"
#include "engine/platform/output_file.h"

namespace quillmark {

// Reads the TIFF at `path` into `doc` when it is 8-bit RGB (with an unassociated transparency
// plane or none) in plain or PackBits strips, top row first, and gives exactly the document the
// decode process would. False, with `doc` untouched, for any other file, and for one whose strips,
// tags or packing are anything but regular: the decode process reads (or refuses) those. The size
// the file declares must have been accepted before.
bool readTiffStrips(const std::filesystem::path& path, Document& doc);
// True when readTiffStrips would take the file, from its tags alone (its strips may still fail).
bool tiffStripsCanRead(const std::filesystem::path& path);

// True when writeTiffStrips can write the document.
bool tiffStripsCanWrite(const Document& doc);

// Writes the document into `file` as a PackBits TIFF with its resolution and colour profile.
// False with a reason in `error`; the caller's commit of the file reports a failed write.
bool writeTiffStrips(OutputFile& file, const Document& doc, std::string& error);

// PackBits of one row: `n` bytes of `row` into `out`, which holds packBitsBound(n); the packed size.
size_t packBitsRow(const uint8_t* row, size_t n, uint8_t* out);
inline size_t packBitsBound(size_t n) { return n + (n + 127) / 128; }

}  // namespace quillmark
