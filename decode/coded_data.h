// What the coded data of a picture covers, worked out by our own code from the codes alone, for the
// codings whose decoder leaves the rest of the picture blank without a word when the data ends
// early: GIF's LZW data (FreeImage's decoder stops at an end code or the last sub-block) and
// run-length BMP (an end-of-bitmap code anywhere is taken as the end). No pixel is decoded: the
// GIF count keeps only the length of each table entry, the BMP walk only its position.
#pragma once

#include <cstdint>

#include "image_header.h"

namespace quillmark {

// The pixels the LZW data of a GIF's first image stands for, counted as FreeImage's decoder reads
// it (up to an end code, a code beyond the table, the last sub-block or the file's end), stopping
// once `enough` are reached.
uint64_t gifCodedPixels(const ByteSource& in, uint64_t enough);

// Whether a run-length BMP's codes from `pixelsAt` (RLE8, or RLE4 with `fourBits`) reach the last of
// its `height` rows, by end-of-line and move codes, before an end-of-bitmap code or the file's end.
bool bmpRunsReachLastRow(const ByteSource& in, uint64_t pixelsAt, uint64_t height, bool fourBits);

}  // namespace quillmark
