// Image files in and out of the host's document. Read: PNG, JPEG, TIFF (CMYK and 16-bit
// included), BMP, TGA and GIF, decoded by the format's reader in the decode process
// (decode/decode_client.h); written: those and the other formats FreeImage writes, each in the
// shapes it holds (whyCannotWrite).
#pragma once

#include <FreeImage.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "decode/decode_client.h"
#include "decode/image_header.h"
#include "document.h"

namespace quillmark {

// Reads a file into a document; false with a one-line reason in `error`. A file of another format
// than those above is refused unread. The size the file declares is read first: a picture whose
// run would not fit in the memory available (see memory_budget.h), or a file too small to hold
// the picture it declares, is refused before anything is decoded. Common TIFF files are read on
// every core (tiff_strips.h); everything else is decoded in the decode process, and whatever
// becomes of it there (a signal, a limit, a time-out) is a refusal here.
bool readImageFile(const std::filesystem::path& path, Document& doc, std::string& error);
// The same with the decode process alone reading the pixels: the document readImageFile must give.
bool readImageFileInDecoder(const std::filesystem::path& path, Document& doc, std::string& error);

// The bytes of samples an image file's document would hold, from the file's header alone; 0
// when the header does not tell or the file is too small to hold the picture it declares.
uint64_t declaredSampleBytes(const std::filesystem::path& path);

// Decides on an image's declared size before its pixels are made; false with a reason refuses it.
using HeaderCheck = std::function<bool(const ImageHeader&, std::string& why)>;

// Reads an image held in memory (a file inside an archive), named `what` in messages, once
// `accept` has taken the size its header declares, in the decode process.
bool readImageMemory(const std::string& bytes, const std::string& what, const HeaderCheck& accept, Document& doc,
                     std::string& error);

// readImageMemory in two halves: the header read and accepted (in the order the images come), then
// the decode, which may run on another thread beside others.
struct HeldImage {
    std::string bytes;
    std::string what;
    ImageFormat format = ImageFormat::Unknown;
    ImageHeader header;
};
bool acceptImageMemory(std::string bytes, const std::string& what, const HeaderCheck& accept, HeldImage& held,
                       std::string& error);
bool decodeImageMemory(const HeldImage& held, Document& doc, std::string& error);

// The decode program beside the host program.
std::string hostDecoderProgram();
// The document of a decode's reply; false with the reason it holds none ("WHAT: the file is
// damaged (premature end of data): ...").
bool documentFromReply(const DecodedImage& image, ImageFormat format, const std::string& what, Document& doc,
                       std::string& error);

// The document as PNG file bytes; with `fitWithin` > 0 scaled down (bilinear) so that neither side
// exceeds it.
bool encodePng(const Document& doc, int32_t fitWithin, std::string& bytes, std::string& error);

// Why no picture can be written to a file of this name: its extension names no format, or one
// quillmark never writes (one it cannot write, or whose writer here spoils every picture); empty
// otherwise. Known from the name alone, before anything is read. OpenRaster names are not image
// formats here: ora_document.h writes those.
std::string whyCannotWriteFormat(const std::filesystem::path& path);
// Why the format that the file name's extension names cannot hold the document (its mode, depth and
// transparency, or its size); empty when it can.
std::string whyCannotWrite(const std::filesystem::path& path, const Document& doc);
// Why a format cannot hold a picture of this size (JPEG: at most 65500 pixels a side); empty when
// it can.
std::string whySizeDoesNotFit(FREE_IMAGE_FORMAT fif, int32_t width, int32_t height, int32_t bytesPerPixel);

// Writes the document in the format its extension names, keeping mode and depth (JPEG takes an
// indexed picture as its colours). The file is written whole: a temporary file beside it, then a
// rename. False with one line of reason in `error`; the image libraries print nothing.
bool writeImageFile(const std::filesystem::path& path, const Document& doc, std::string& error);

// "16-bit RGB (with transparency)", "8-bit CMYK", ... for messages.
std::string describeShape(const Document& doc);

// Whether an ICC profile may be written with pixels of the data colour space `colourSpace` ("GRAY",
// "RGB " or "CMYK", as a profile's header spells it): a well-formed profile for an image, of that
// colour space. Writers leave any other out: the picture is right without it, and a PNG file cannot
// be written with it.
bool profileFits(const std::vector<uint8_t>& profile, const char* colourSpace);

}  // namespace quillmark
