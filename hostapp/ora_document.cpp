#include "ora_document.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "engine/platform/output_file.h"
#include "engine/render/parallel.h"
#include "file_io.h"
#include "image_file.h"
#include "memory_budget.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOraMimeType = "image/openraster";
constexpr const char* kStackEntry = "stack.xml";
constexpr const char* kMergedEntry = "mergedimage.png";
constexpr const char* kThumbnailEntry = "Thumbnails/thumbnail.png";
constexpr int32 kThumbnailSide = 256;

// Limits on what an archive may declare, checked before anything of that size is made.
constexpr zip_int64_t kMaxEntries = 4096;
constexpr zip_uint64_t kMaxStackBytes = 1 << 20;
constexpr zip_uint64_t kMaxLayerBytes = zip_uint64_t(256) << 20;
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
constexpr size_t kMaxLayers = 1000;
constexpr int64 kMaxOffset = int64(1) << 30;
// Limits on the whole document's work, checked before any layer image is inflated: a small archive
// can name one large entry from every layer, or put many layers over a large canvas. A document of
// 50 layers of 12 megapixels stays well within both.
constexpr uint64_t kMaxInflatedBytes = uint64_t(4) << 30;  // all layer entries, one count per layer
constexpr uint64_t kMaxMergedWork = uint64_t(1) << 30;     // visible layers x canvas pixels

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
struct SourceFreer {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;

// The bytes a zip source holds (an archive written into memory).
bool readWholeSource(zip_source_t* source, std::string& bytes) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_open(source) != 0) return false;
    bool ok = zip_source_stat(source, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
    try {
        if (ok) bytes.resize(size_t(st.size));
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ok = ok && zip_source_read(source, bytes.data(), st.size) == zip_int64_t(st.size);
    zip_source_close(source);
    return ok;
}

std::string zipOpenError(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// The first name that several of the archive's entries share, and how many share it; empty when no
// two share one.
std::pair<std::string, size_t> sharedEntryName(const fs::path& path) {
    int code = 0;
    ZipPtr z(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!z) return {};
    std::map<std::string, size_t> seen;
    std::string first;
    const zip_int64_t entries = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(z.get(), zip_uint64_t(i), 0);
        if (name && ++seen[name] == 2 && first.empty()) first = name;
    }
    return {first, first.empty() ? 0 : seen[first]};
}

// Why the archive's central directory cannot be taken, read by our own code when libzip refuses
// the archive with a reason that does not name it (a size of 4 GB or more, or a ZIP64 size its
// entry does not give, comes back as "No such file" or "Zip archive inconsistent"); empty when it
// finds nothing wrong with the sizes.
std::string directorySizeClaim(const fs::path& path) {
    const FileDescriptor file(openPictureFile(path.c_str()));
    const ByteSource in(file.get());
    // The end-of-central-directory record lies in the last 64 KiB + 22 bytes.
    const uint64_t tail = std::min<uint64_t>(in.size(), 65535 + 22);
    std::string end(size_t(tail), '\0');
    if (tail < 22 || !in.read(in.size() - tail, end.data(), end.size())) return {};
    const size_t at = end.rfind(std::string("PK\x05\x06", 4));
    if (at == std::string::npos || at + 22 > end.size()) return {};
    const auto* e = reinterpret_cast<const uint8_t*>(end.data() + at);
    const uint64_t entries = littleEndian(e + 10, 2), dirBytes = littleEndian(e + 12, 4), dirAt = littleEndian(e + 16, 4);
    if (dirAt == 0xFFFFFFFF || entries == 0xFFFF)
        return "its directory is one of 4 GB or more (ZIP64), which quillmark does not read";
    if (dirAt > in.size() || dirBytes > in.size() - dirAt) return {};
    std::string dir(size_t(dirBytes), '\0');
    if (!in.read(dirAt, dir.data(), dir.size())) return {};
    for (size_t i = 0, n = 0; n < entries && i + 46 <= dir.size(); ++n) {
        const auto* c = reinterpret_cast<const uint8_t*>(dir.data() + i);
        if (std::memcmp(c, "PK\x01\x02", 4) != 0) return {};
        const uint64_t packed = littleEndian(c + 20, 4), size = littleEndian(c + 24, 4);
        const uint64_t nameBytes = littleEndian(c + 28, 2), extra = littleEndian(c + 30, 2), comment = littleEndian(c + 32, 2);
        const std::string name = dir.substr(i + 46, size_t(std::min<uint64_t>(nameBytes, dir.size() - i - 46)));
        if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF)
            return "its entry '" + name + "' claims a size of 4 GB or more (ZIP64), which quillmark does not read";
        if (packed > in.size())
            return "its entry '" + name + "' claims " + std::to_string(packed) + " bytes, more than the archive holds";
        if (size >= (uint64_t(1) << 32) - 2)
            return "its entry '" + name + "' claims " + std::to_string(size) + " bytes, more than quillmark reads";
        i += 46 + nameBytes + extra + comment;
    }
    return {};
}

ZipPtr openArchive(const fs::path& path, std::string& error) {
    int code = 0;
    ZipPtr z(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (z) return z;
    // Readers differ in which of two entries of one name they take, so the document has no one
    // meaning; libzip reports only that a name exists already.
    if (code == ZIP_ER_EXISTS)
        if (const auto [name, count] = sharedEntryName(path); count > 1) {
            error = path.string() + ": the archive holds " + (count == 2 ? "two" : std::to_string(count)) +
                    " entries named '" + name + "'; which of them is meant cannot be told";
            return z;
        }
    if (code == ZIP_ER_NOENT || code == ZIP_ER_INCONS)
        if (const std::string claim = directorySizeClaim(path); !claim.empty()) {
            error = path.string() + ": the archive cannot be read: " + claim;
            return z;
        }
    error = path.string() + ": not an OpenRaster file (not a zip archive: " + zipOpenError(code) + ")";
    return z;
}

const char* compressionName(zip_uint16_t method) {
    switch (method) {
        case ZIP_CM_IMPLODE: return " (Implode)";
        case ZIP_CM_DEFLATE64: return " (Deflate64)";
        case ZIP_CM_BZIP2: return " (bzip2)";
        case ZIP_CM_LZMA: return " (LZMA)";
        case 93: return " (Zstandard)";  // which this libzip has no name for
        case ZIP_CM_XZ: return " (XZ)";
        case ZIP_CM_PPMD: return " (PPMd)";
        default: return "";
    }
}

bool isEncrypted(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

// Why an entry cannot be read, from what the archive's directory says of it; empty when it can.
// libzip itself says only that the entry cannot be opened.
std::string whyUnreadable(const zip_stat_t& st, const std::string& name) {
    if (isEncrypted(st)) return "the entry '" + name + "' is encrypted, and quillmark takes no password";
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
        return "the entry '" + name + "' is compressed by method " + std::to_string(st.comp_method) +
               compressionName(st.comp_method) + ", which quillmark cannot decompress";
    return {};
}

// Names that could reach outside a folder the archive were unpacked into are refused outright.
bool isSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::istringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..") return false;
    return true;
}

// The size an entry declares, when it exists, can be read and declares at most `maxBytes`.
bool declaredSize(zip_t* z, const std::string& name, zip_uint64_t maxBytes, zip_uint64_t& size, std::string& error) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, name.c_str(), 0, &st) != 0) {
        error = "it has no entry '" + name + "'";
        return false;
    }
    if (std::string why = whyUnreadable(st, name); !why.empty()) {
        error = std::move(why);
        return false;
    }
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > maxBytes) {
        error = "the entry '" + name + "' declares " + std::to_string(st.size) + " bytes, more than quillmark takes (" +
                std::to_string(maxBytes) + ")";
        return false;
    }
    size = st.size;
    return true;
}

// The whole entry, when it exists and declares at most `maxBytes`.
bool readEntry(zip_t* z, const std::string& name, zip_uint64_t maxBytes, std::string& bytes, std::string& error) {
    zip_uint64_t size = 0;
    if (!declaredSize(z, name, maxBytes, size, error)) return false;
    try {
        bytes.assign(size_t(size), '\0');
    } catch (const std::bad_alloc&) {
        error = "the entry '" + name + "' is too large to hold in memory";
        return false;
    }
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    zip_int64_t got = f ? zip_fread(f, bytes.data(), size) : -1;
    // Reading one byte more reaches the end, where the archive checks the entry's checksum.
    char extra;
    const bool atEnd = f && zip_fread(f, &extra, 1) == 0;
    if (f) zip_fclose(f);
    if (got < 0 || zip_uint64_t(got) != size || !atEnd) {
        error = "the entry '" + name + "' cannot be read, the archive is damaged";
        return false;
    }
    return true;
}

bool parseInt(const char* text, int64 lo, int64 hi, int64& value) {
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, value);
    return r.ec == std::errc() && r.ptr == end && value >= lo && value <= hi;
}

// The layer image as 8-bit RGB with transparency.
bool toRgba8(const Document& in, Document& out, std::string& why) {
    const bool grey = in.mode == plugInModeGrayScale || in.mode == plugInModeGray16;
    const bool rgb = in.mode == plugInModeRGBColor || in.mode == plugInModeRGB48;
    if (!grey && !rgb && in.mode != plugInModeIndexedColor) {
        why = std::string("layer images must be RGB, grey or indexed, not ") + modeName(in.mode);
        return false;
    }
    out = makeDocument(in.width, in.height, plugInModeRGBColor, 4, 8, true);
    const auto narrow = [&](uint16 v) { return in.depth == 16 ? uint8((uint32(v) * 255 + 16384) / 32768) : uint8(v); };
    parallelRows(in.height, double(in.width) * 4, [&](int64_t y0, int64_t y1) {
        for (int32 y = int32(y0); y < int32(y1); ++y) {
            uint8_t* px = out.bytes.data() + out.sampleIndex(0, y, 0);
            for (int32 x = 0; x < in.width; ++x, px += 4) {
                px[0] = px[1] = px[2] = 0;
                px[3] = 255;
                if (in.mode == plugInModeIndexedColor) {
                    const uint16 i = in.sample(x, y, 0);
                    if (i < in.palette.size()) std::copy(in.palette[i].begin(), in.palette[i].end(), px);
                    if (i < in.transparencyTable.size()) px[3] = in.transparencyTable[i];
                } else if (grey) {
                    px[0] = px[1] = px[2] = narrow(in.sample(x, y, 0));
                } else {
                    for (int p = 0; p < 3; ++p) px[p] = narrow(in.sample(x, y, p));
                    if (in.planes == 4) px[3] = narrow(in.sample(x, y, 3));
                }
            }
        }
    });
    return true;
}

std::string shownLayer(const OraLayer& layer) { return "layer '" + layer.name + "'"; }

// What stack.xml says of a layer: its name, image entry, place, visibility and opacity.
bool readLayerAttributes(const pugi::xml_node& node, OraLayer& layer, std::string& error) {
    layer.name = node.attribute("name").as_string();
    const std::string shown = shownLayer(layer);
    layer.src = node.attribute("src").as_string();
    if (layer.src.empty()) {
        error = shown + " names no image (src)";
        return false;
    }
    if (!isSafeEntryName(layer.src)) {
        error = shown + " names an image outside the archive: '" + layer.src + "'";
        return false;
    }
    int64 v = 0;
    for (auto [attr, into] : {std::pair{"x", &layer.x}, std::pair{"y", &layer.y}}) {
        const pugi::xml_attribute a = node.attribute(attr);
        if (!a) continue;
        if (!parseInt(a.value(), INT64_MIN, INT64_MAX, v)) {
            error = shown + " has the position " + attr + "=\"" + a.value() + "\"; a whole number is needed";
            return false;
        }
        if (v < -kMaxOffset || v > kMaxOffset) {
            error = shown + " has the position " + attr + "=\"" + a.value() + "\", beyond the " +
                    std::to_string(kMaxOffset) + " pixels either way that quillmark takes";
            return false;
        }
        *into = int32(v);
    }
    if (const pugi::xml_attribute a = node.attribute("opacity")) {
        const char* text = a.value();
        double o = -1;
        const char* end = text + std::strlen(text);
        const auto r = std::from_chars(text, end, o);
        // Read to its end, as x and y are: "0x1" is no opacity, not 0.
        if (r.ec != std::errc() || r.ptr != end || !std::isfinite(o) || o < 0 || o > 1) {
            error = shown + " has the opacity \"" + text + "\"; a number from 0 to 1 is needed";
            return false;
        }
        layer.opacity = o;
    }
    layer.visible = std::string(node.attribute("visibility").as_string("visible")) != "hidden";
    return true;
}

// The work the whole document asks for, against the limits, from what the archive and stack.xml
// declare: the bytes of every layer's image (an entry shown by several layers is read for each),
// and, when the document is written back with a merged image or a thumbnail, the blending of every
// visible layer over the canvas.
bool documentWorkFits(zip_t* z, const std::vector<OraLayer>& layers, uint64_t canvasPixels, bool writtenBack,
                      std::string& error) {
    uint64_t inflated = 0, visible = 0;
    for (const OraLayer& layer : layers) {
        zip_uint64_t size = 0;
        if (!declaredSize(z, layer.src, kMaxLayerBytes, size, error)) {
            error = shownLayer(layer) + ": " + error;
            return false;
        }
        inflated += size;
        visible += layer.visible ? 1 : 0;
    }
    if (inflated > kMaxInflatedBytes) {
        error = "its " + std::to_string(layers.size()) + " layers' images declare " + std::to_string(inflated >> 20) +
                " MiB together (an image shown by several layers counts for each), more than quillmark reads for "
                "one document (" +
                std::to_string(kMaxInflatedBytes >> 20) + " MiB)";
        return false;
    }
    const bool merges = zip_name_locate(z, kMergedEntry, 0) >= 0 || zip_name_locate(z, kThumbnailEntry, 0) >= 0;
    if (writtenBack && merges && visible * canvasPixels > kMaxMergedWork) {
        error = "its merged image would blend " + std::to_string(visible) + " visible layers over " +
                std::to_string(canvasPixels) + " canvas pixels, more than quillmark blends for one document (" +
                std::to_string(kMaxMergedWork) + " layer pixels)";
        return false;
    }
    return true;
}

// Reads the layer's image and has its header accepted.
bool prepareLayer(zip_t* z, const OraLayer& layer, MemoryBudget& budget, HeldImage& held, std::string& error) {
    const std::string shown = shownLayer(layer);
    std::string bytes;
    if (!readEntry(z, layer.src, kMaxLayerBytes, bytes, error)) {
        error = shown + ": " + error;
        return false;
    }
    const std::string what = shown + " (" + layer.src + ")";
    const auto accept = [&](const ImageHeader& h, std::string& why) {
        if (h.pixels() > kMaxPixels) {
            why = what + ": the image declares " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                  " pixels, more than quillmark takes";
            return false;
        }
        // While it is read, the decoder's bitmap and the decoded image sit beside its RGBA copy,
        // which stays for the run.
        const uint32_t reading = std::max(h.decoderBytesPerPixel, h.documentBytesPerPixel) + h.documentBytesPerPixel;
        // All the images are decoded before they are converted: the decoded image stays until then.
        return acceptPictureSize(h.width, h.height, h.pixels() * (reading + 4), what, budget, false, why) &&
               budget.fits(h.pixels() * (4 + h.documentBytesPerPixel), true);
    };
    return acceptImageMemory(std::move(bytes), what, accept, held, error);
}

// Every image is read and checked here, in the stack's order, and decoded once, all in one run of
// the decode process: layers that show the same entry share the first one's pixels, as a small
// archive can show one large entry from a thousand layers. The first failure in the stack's order
// is the one reported.
bool readLayers(zip_t* z, std::vector<OraLayer>& layers, MemoryBudget& budget, std::string& error) {
    std::map<std::string, const OraLayer*> firstShowing;
    std::vector<std::pair<OraLayer*, const OraLayer*>> copies;
    std::vector<OraLayer*> decodedLayers;
    std::vector<HeldImage> held;
    for (OraLayer& layer : layers) {
        if (const auto [first, added] = firstShowing.emplace(layer.src, &layer); !added) {
            copies.emplace_back(&layer, first->second);
            continue;
        }
        held.emplace_back();
        if (!prepareLayer(z, layer, budget, held.back(), error)) return false;
        decodedLayers.push_back(&layer);
    }
    std::vector<BatchImage> images;
    for (const HeldImage& h : held) images.push_back({h.bytes, h.format, h.header});
    std::vector<DecodedImage> decoded;
    size_t stoppedAt = 0;
    std::string why;
    if (!decodeBatch(hostDecoderProgram(), images, decoded, stoppedAt, why)) {
        error = (stoppedAt < held.size() ? held[stoppedAt].what : std::string("its layers")) + ": could not be read: " + why;
        return false;
    }
    for (size_t i = 0; i < decodedLayers.size(); ++i) {
        OraLayer& layer = *decodedLayers[i];
        Document document, pixels;
        if (!documentFromReply(decoded[i], held[i].format, held[i].what, document, error)) return false;
        decoded[i] = DecodedImage{};
        try {
            if (!toRgba8(document, pixels, why)) {
                error = shownLayer(layer) + ": " + why;
                return false;
            }
        } catch (const std::bad_alloc&) {
            error = shownLayer(layer) + ": the image is too large to hold in memory";
            return false;
        }
        layer.pixels = std::make_shared<const Document>(std::move(pixels));
    }
    for (auto [layer, first] : copies) layer->pixels = first->pixels;
    return true;
}

bool readStack(zip_t* z, LayeredDocument& doc, MemoryBudget& budget, bool writtenBack, std::string& error) {
    std::string xml;
    if (!readEntry(z, kStackEntry, kMaxStackBytes, xml, error)) return false;
    pugi::xml_document stack;
    const pugi::xml_parse_result parsed = stack.load_buffer(xml.data(), xml.size());
    if (!parsed) {
        error = std::string("its stack.xml is not valid XML (") + parsed.description() + " at byte " +
                std::to_string(parsed.offset) + ")";
        return false;
    }
    const pugi::xml_node image = stack.child("image");
    int64 w = 0, h = 0;
    if (!image || !parseInt(image.attribute("w").as_string(), 1, INT32_MAX, w) ||
        !parseInt(image.attribute("h").as_string(), 1, INT32_MAX, h)) {
        error = "its stack.xml has no <image> with a width w and a height h";
        return false;
    }
    if (uint64_t(w) * uint64_t(h) > kMaxPixels) {
        error = "it declares a canvas of " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels, more than quillmark takes";
        return false;
    }
    // The canvas is the document the filter works on; the layers' images come on top.
    if (!acceptPictureSize(uint64_t(w), uint64_t(h), pictureMemoryNeed(uint64_t(w) * uint64_t(h), 4), "the canvas",
                           budget, true, error))
        return false;
    doc.width = int32(w);
    doc.height = int32(h);
    const pugi::xml_node root = image.child("stack");
    if (!root) {
        error = "its stack.xml holds no layer stack";
        return false;
    }
    // stack.xml lists the topmost layer first.
    std::vector<OraLayer> topFirst;
    for (const pugi::xml_node& node : root.children()) {
        if (node.type() != pugi::node_element) continue;
        if (std::string(node.name()) == "stack") {
            error = "it has layer groups (nested stacks), which quillmark does not take";
            return false;
        }
        if (std::string(node.name()) != "layer") continue;
        if (topFirst.size() == kMaxLayers) {
            error = "it has more than " + std::to_string(kMaxLayers) + " layers";
            return false;
        }
        topFirst.emplace_back();
        if (!readLayerAttributes(node, topFirst.back(), error)) return false;
    }
    if (topFirst.empty()) {
        error = "it has no layers";
        return false;
    }
    if (!documentWorkFits(z, topFirst, uint64_t(w) * uint64_t(h), writtenBack, error)) return false;
    if (!readLayers(z, topFirst, budget, error)) return false;
    doc.layers.assign(std::make_move_iterator(topFirst.rbegin()), std::make_move_iterator(topFirst.rend()));
    return true;
}

// std::lround of a value from 0 to 2^52 (halves go up), without its call: the fraction a value
// keeps after its whole part is taken away is exact there.
inline uint8_t roundHalfUp(double v) {
    const int64 whole = int64(v);
    return uint8_t(v - double(whole) >= 0.5 ? whole + 1 : whole);
}

// A visible layer as the merge reads it: its RGBA image, the part of the canvas it covers, and
// for each of its transparency values the weight it gives the layer and the one left beneath.
struct MergedLayer {
    const uint8_t* pixels = nullptr;
    int32 width = 0;
    int64 left = 0, top = 0;               // the image's top-left corner on the canvas
    int64 x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // the canvas columns and rows it covers
    std::array<double, 256> weight{};      // transparency / 255 x opacity
    std::array<double, 256> rest{};        // 1 - weight
};

// v / 255 for every sample value v.
const std::array<double, 256> kByteFractions = [] {
    std::array<double, 256> t{};
    for (size_t v = 0; v < t.size(); ++v) t[v] = double(v) / 255.0;
    return t;
}();

// Blends `count` RGBA pixels of a layer over those of the merged image. The tables hold the very
// values the sums would make, so every byte is what a viewer's source-over in doubles gives.
void blendRun(const uint8_t* from, uint8_t* into, int64 count, const MergedLayer& layer) {
    for (int64 i = 0; i < count; ++i, from += 4, into += 4) {
        const double a = layer.weight[from[3]];
        if (a <= 0) continue;
        const double below = kByteFractions[into[3]] * layer.rest[from[3]];
        const double out = a + below;
        if (below == 0) {
            // Nothing shows beneath: (s a) / a rounds back to s (exact where a is subnormal, within
            // a few units in the last place elsewhere).
            std::memcpy(into, from, 3);
        } else {
            for (int p = 0; p < 3; ++p) into[p] = roundHalfUp((from[p] * a + into[p] * below) / out);
        }
        into[3] = roundHalfUp(out * 255);
    }
}

// Source-over of straight-alpha layers: what a viewer shows of the visible layers. A pixel's result
// depends on its own samples alone, so the canvas is cut into bands of rows that the pool's threads
// take, each band blended through the whole stack while it is in the cache; a layer is read only
// where its image lies. Beside the merged image it holds two small tables a layer.
Document mergedImage(const LayeredDocument& doc, const Document& filtered) {
    Document merged = makeDocument(doc.width, doc.height, plugInModeRGBColor, 4, 8, true);
    std::vector<MergedLayer> stack;
    double work = 0;
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        const OraLayer& layer = doc.layers[i];
        if (!layer.visible) continue;
        // The filtered target covers the canvas from its corner.
        const bool target = i == doc.target;
        const Document& image = target ? filtered : *layer.pixels;
        MergedLayer m;
        m.pixels = image.bytes.data();
        m.width = image.width;
        m.left = target ? 0 : layer.x;
        m.top = target ? 0 : layer.y;
        m.x0 = std::max<int64>(m.left, 0);
        m.x1 = std::min<int64>(m.left + image.width, doc.width);
        m.y0 = std::max<int64>(m.top, 0);
        m.y1 = std::min<int64>(m.top + image.height, doc.height);
        if (m.x0 >= m.x1 || m.y0 >= m.y1) continue;
        for (size_t v = 0; v < m.weight.size(); ++v) {
            m.weight[v] = kByteFractions[v] * layer.opacity;
            m.rest[v] = 1 - m.weight[v];
        }
        work += double(m.x1 - m.x0) * double(m.y1 - m.y0);
        stack.push_back(m);
    }
    // A blended pixel costs about as much as a few pixels of simple per-pixel work.
    constexpr double kBlendCost = 4;
    const size_t width = size_t(doc.width);
    parallelRows(doc.height, kBlendCost * work / doc.height, [&](int64_t rows0, int64_t rows1) {
        for (const MergedLayer& m : stack)
            for (int64 y = std::max<int64>(rows0, m.y0); y < std::min<int64>(rows1, m.y1); ++y) {
                const uint8_t* from = m.pixels + (size_t(y - m.top) * size_t(m.width) + size_t(m.x0 - m.left)) * 4;
                uint8_t* into = merged.bytes.data() + (size_t(y) * width + size_t(m.x0)) * 4;
                blendRun(from, into, m.x1 - m.x0, m);
            }
    });
    return merged;
}

}  // namespace

bool isOpenRasterFile(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".ora";
}

bool readOpenRaster(const fs::path& path, LayeredDocument& doc, std::string& error, bool writtenBack) {
    if (!isReadableFile(path, error)) return false;
    ZipPtr z = openArchive(path, error);
    if (!z) return false;
    LayeredDocument read;
    read.file = path;
    const auto fail = [&](const std::string& why) {
        error = path.string() + ": " + why;
        return false;
    };
    const zip_int64_t entries = zip_get_num_entries(z.get(), 0);
    if (entries < 0 || entries > kMaxEntries)
        return fail("the archive holds " + std::to_string(entries) + " entries, more than quillmark takes");
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name || !isSafeEntryName(name))
            return fail(std::string("the archive holds an entry with an unsafe name '") + (name ? name : "") + "'");
        // Written back, every entry but the two made anew is carried over, which an encrypted one
        // cannot be without its password; the entries read are checked as they are read.
        zip_stat_t st;
        if (writtenBack && name != std::string(kMergedEntry) && name != std::string(kThumbnailEntry) &&
            zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) == 0 && isEncrypted(st))
            return fail(whyUnreadable(st, name));
    }
    std::string mime;
    if (!readEntry(z.get(), "mimetype", 64, mime, error)) return fail("not an OpenRaster file (" + error + ")");
    if (mime != kOraMimeType) return fail("not an OpenRaster file (its mimetype is '" + mime + "')");
    try {
        MemoryBudget budget(availableMemory());
        if (!readStack(z.get(), read, budget, writtenBack, error)) return fail(error);
    } catch (const std::bad_alloc&) {
        return fail("the layers are too large to hold in memory");
    }
    doc = std::move(read);
    doc.target = doc.layers.size() - 1;
    return true;
}

bool chooseTargetLayer(LayeredDocument& doc, const std::string& name, std::string& error) {
    if (name.empty()) {
        doc.target = doc.layers.size() - 1;
        return true;
    }
    size_t found = 0, count = 0;
    for (size_t i = 0; i < doc.layers.size(); ++i)
        if (doc.layers[i].name == name) found = i, ++count;
    if (count == 1) {
        doc.target = found;
        return true;
    }
    // The filter finds layers by name, so the target's name must be its own.
    error = doc.file.string() + (count == 0 ? ": no layer is named '" + name + "'"
                                            : ": " + std::to_string(count) + " layers are named '" + name + "'");
    return false;
}

uint8 canvasSample(const LayeredDocument& doc, size_t layer, int plane, int32 x, int32 y) {
    const OraLayer& l = doc.layers[layer];
    const Document& image = *l.pixels;
    const int64 lx = int64(x) - l.x, ly = int64(y) - l.y;
    if (lx < 0 || ly < 0 || lx >= image.width || ly >= image.height) return 0;
    return uint8(image.sample(int32(lx), int32(ly), plane));
}

Document layerOnCanvas(const LayeredDocument& doc, size_t layer) {
    Document canvas = makeDocument(doc.width, doc.height, plugInModeRGBColor, 4, 8, true);
    const OraLayer& l = doc.layers[layer];
    const Document& image = *l.pixels;
    // The image's rows where they lie on the canvas; the rest stays 0.
    const int64 x0 = std::max<int64>(l.x, 0), x1 = std::min<int64>(int64(l.x) + image.width, doc.width);
    const int64 y0 = std::max<int64>(l.y, 0), y1 = std::min<int64>(int64(l.y) + image.height, doc.height);
    if (x0 >= x1 || y0 >= y1) return canvas;
    parallelRows(y1 - y0, double(x1 - x0), [&](int64_t r0, int64_t r1) {
        for (int64 y = y0 + r0; y < y0 + r1; ++y)
            std::memcpy(canvas.bytes.data() + canvas.sampleIndex(int32(x0), int32(y), 0),
                        image.bytes.data() + image.sampleIndex(int32(x0 - l.x), int32(y - l.y), 0),
                        size_t(x1 - x0) * 4);
    });
    return canvas;
}

bool writeOpenRaster(const fs::path& path, const LayeredDocument& doc, const Document& filtered, std::string& error) {
    const auto fail = [&](const std::string& why) {
        error = path.string() + ": " + why;
        return false;
    };
    std::string readError;
    ZipPtr in = openArchive(doc.file, readError);
    if (!in) return fail("cannot read the document again: " + readError);

    const OraLayer& target = doc.layers[doc.target];
    // The filtered image replaces the target's entry, unless another layer shows the same entry.
    std::string targetEntry = target.src;
    for (size_t i = 0; i < doc.layers.size(); ++i)
        if (i != doc.target && doc.layers[i].src == target.src) {
            for (int n = 1; zip_name_locate(in.get(), targetEntry.c_str(), 0) >= 0; ++n)
                targetEntry = "data/quillmark-" + std::to_string(n) + ".png";
            break;
        }

    std::string stackXml;
    const bool moved = target.x != 0 || target.y != 0 || targetEntry != target.src;
    if (!readEntry(in.get(), kStackEntry, kMaxStackBytes, stackXml, readError)) return fail(readError);
    if (moved) {
        pugi::xml_document stack;
        const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata |
                                 pugi::parse_comments | pugi::parse_doctype | pugi::parse_pi;
        if (!stack.load_buffer(stackXml.data(), stackXml.size(), options)) return fail("cannot read stack.xml again");
        size_t fromTop = doc.layers.size() - 1 - doc.target, at = 0;
        for (pugi::xml_node node : stack.child("image").child("stack").children("layer")) {
            if (at++ != fromTop) continue;
            for (const char* attr : {"x", "y"}) {
                pugi::xml_attribute a = node.attribute(attr);
                if (a) a.set_value("0");
            }
            node.attribute("src").set_value(targetEntry.c_str());
        }
        std::ostringstream text;
        stack.save(text, "", pugi::format_raw | pugi::format_no_declaration);
        stackXml = text.str();
    }

    std::string layerPng, mergedPng, thumbnailPng;
    if (!encodePng(filtered, 0, layerPng, readError)) return fail(readError);
    const bool hasMerged = zip_name_locate(in.get(), kMergedEntry, 0) >= 0;
    const bool hasThumbnail = zip_name_locate(in.get(), kThumbnailEntry, 0) >= 0;
    if (hasMerged || hasThumbnail) {
        try {
            const Document merged = mergedImage(doc, filtered);
            if ((hasMerged && !encodePng(merged, 0, mergedPng, readError)) ||
                (hasThumbnail && !encodePng(merged, kThumbnailSide, thumbnailPng, readError)))
                return fail(readError);
        } catch (const std::bad_alloc&) {
            return fail("not enough memory to make the merged image");
        }
    }

    // The archive is made in memory and then written as every output file is: libzip's own file
    // writing renames a file of its own over the path, which would replace a link, a FIFO or a device.
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    ZipPtr out(archive ? zip_open_from_source(archive, ZIP_CREATE | ZIP_TRUNCATE, &zipError) : nullptr);
    if (!out) {
        if (archive) zip_source_free(archive);
        const std::string why = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return fail("cannot write the file: " + why);
    }
    zip_error_fini(&zipError);
    // Kept past zip_close, which writes the archive into it.
    zip_source_keep(archive);
    const SourcePtr written(archive);
    // The buffers stay alive until the archive is closed: libzip reads them then.
    std::deque<std::string> buffers;
    const auto addBytes = [&](const std::string& name, std::string bytes, bool store) {
        buffers.push_back(std::move(bytes));
        zip_source_t* s = zip_source_buffer(out.get(), buffers.back().data(), buffers.back().size(), 0);
        const zip_int64_t index = s ? zip_file_add(out.get(), name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (s) zip_source_free(s);
            return false;
        }
        return !store || zip_set_file_compression(out.get(), zip_uint64_t(index), ZIP_CM_STORE, 0) == 0;
    };
    // Readers find the mimetype first and uncompressed.
    bool ok = addBytes("mimetype", kOraMimeType, true);
    const zip_int64_t entries = zip_get_num_entries(in.get(), 0);
    for (zip_int64_t i = 0; ok && i < entries; ++i) {
        const std::string name = zip_get_name(in.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (name == "mimetype") continue;
        if (name == targetEntry)
            ok = addBytes(name, std::move(layerPng), false);
        else if (name == kStackEntry)
            ok = addBytes(name, stackXml, false);
        else if (name == kMergedEntry)
            ok = addBytes(name, mergedPng, false);
        else if (name == kThumbnailEntry)
            ok = addBytes(name, thumbnailPng, false);
        else {
            // Copied in its stored, compressed form: the bytes stay as they were.
            zip_source_t* s = zip_source_zip(out.get(), in.get(), zip_uint64_t(i), 0, 0, -1);
            ok = s && zip_file_add(out.get(), name.c_str(), s, 0) >= 0;
            if (!ok && s) zip_source_free(s);
        }
    }
    if (ok && zip_name_locate(in.get(), targetEntry.c_str(), 0) < 0)
        ok = addBytes(targetEntry, std::move(layerPng), false);
    if (!ok) return fail(std::string("cannot write the file: ") + zip_strerror(out.get()));
    if (zip_close(out.get()) != 0) return fail(std::string("cannot write the file: ") + zip_strerror(out.get()));
    out.release();
    std::string bytes;
    if (!readWholeSource(archive, bytes)) return fail("not enough memory to write the file");
    OutputFile file;
    if (!file.open(path, error)) return false;
    file.write(bytes);
    return file.commit(error);
}

}  // namespace quillmark
