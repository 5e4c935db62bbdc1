// Small OpenRaster documents made by the tests: layer images as PNG bytes, a stack.xml, and the
// archive written with libzip.
#pragma once

#include <zip.h>

#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hostapp/image_file.h"
#include "hostile_images.h"

namespace orafixture {

struct Layer {
    std::string name;
    std::string src;
    int x = 0, y = 0;
    bool visible = true;
    quillmark::Document pixels;  // 8-bit RGB with transparency
};

// A w × h layer image whose samples follow `f(x, y, plane)`.
template <typename F>
quillmark::Document layerImage(int32 w, int32 h, F f) {
    quillmark::Document d = quillmark::makeDocument(w, h, plugInModeRGBColor, 4, 8, true);
    for (int32 y = 0; y < h; ++y)
        for (int32 x = 0; x < w; ++x)
            for (int p = 0; p < 4; ++p) d.setSample(x, y, p, uint16(f(x, y, p)));
    return d;
}

inline std::string png(const quillmark::Document& d) {
    std::string bytes, error;
    quillmark::encodePng(d, 0, bytes, error);
    return bytes;
}

// stack.xml of a canvas and its layers, the topmost first as the format lists them.
inline std::string stackXml(int w, int h, const std::vector<Layer>& bottomFirst) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image w=\"" + std::to_string(w) + "\" h=\"" +
                      std::to_string(h) + "\">\n <stack>\n";
    for (auto it = bottomFirst.rbegin(); it != bottomFirst.rend(); ++it)
        xml += "  <layer name=\"" + it->name + "\" src=\"" + it->src + "\" x=\"" + std::to_string(it->x) + "\" y=\"" +
               std::to_string(it->y) + "\" visibility=\"" + (it->visible ? "visible" : "hidden") + "\"/>\n";
    return xml + " </stack>\n</image>\n";
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The usual entries of a document: mimetype, stack.xml, the layer images, a merged image.
inline Entries documentEntries(int w, int h, const std::vector<Layer>& bottomFirst) {
    Entries e = {{"mimetype", "image/openraster"}, {"stack.xml", stackXml(w, h, bottomFirst)}};
    for (const Layer& l : bottomFirst) e.emplace_back(l.src, png(l.pixels));
    e.emplace_back("mergedimage.png", png(bottomFirst.front().pixels));
    return e;
}

inline bool writeZip(const std::filesystem::path& path, const Entries& entries) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) return false;
    for (const auto& [name, bytes] : entries) {
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            if (s) zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// An archive written byte by byte, for what libzip does not write: two entries of one name, or an
// entry that the archive's headers mark as encrypted or as compressed by another method (its bytes
// are stored as they stand either way).
struct RawEntry {
    std::string name, bytes;
    uint16_t method = 0;     // as the headers give it; 0 stored
    bool encrypted = false;  // general-purpose flag bit 0
};
inline std::string rawZip(const std::vector<RawEntry>& entries) {
    using hostile::putLE;
    std::string zip, directory;
    for (const RawEntry& e : entries) {
        const uint32_t at = uint32_t(zip.size()), crc = hostile::crc32(e.bytes), size = uint32_t(e.bytes.size());
        // Version needed, flags, method, time, date, CRC, compressed and plain sizes, name length.
        std::string common;
        putLE(common, 20, 2);
        putLE(common, e.encrypted ? 1 : 0, 2);
        putLE(common, e.method, 2);
        putLE(common, 0, 4);
        putLE(common, crc, 4);
        putLE(common, size, 4);
        putLE(common, size, 4);
        putLE(common, uint32_t(e.name.size()), 2);
        putLE(zip, 0x04034b50, 4);
        zip += common;
        putLE(zip, 0, 2);
        zip += e.name + e.bytes;
        putLE(directory, 0x02014b50, 4);
        putLE(directory, 20, 2);  // made by
        directory += common;
        putLE(directory, 0, 2);  // extra field length
        putLE(directory, 0, 2);  // comment length
        putLE(directory, 0, 2);  // disk
        putLE(directory, 0, 2);  // internal attributes
        putLE(directory, 0, 4);  // external attributes
        putLE(directory, at, 4);
        directory += e.name;
    }
    const uint32_t directoryAt = uint32_t(zip.size());
    zip += directory;
    putLE(zip, 0x06054b50, 4);
    putLE(zip, 0, 4);  // this disk, the directory's disk
    putLE(zip, uint32_t(entries.size()), 2);
    putLE(zip, uint32_t(entries.size()), 2);
    putLE(zip, uint32_t(directory.size()), 4);
    putLE(zip, directoryAt, 4);
    putLE(zip, 0, 2);
    return zip;
}

// The entries of an archive: name, uncompressed bytes and stored (compressed) bytes, in order.
struct ReadEntry {
    std::string name, bytes, stored;
    zip_uint16_t method = 0;
};
inline std::vector<ReadEntry> readZip(const std::filesystem::path& path) {
    std::vector<ReadEntry> out;
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        ReadEntry e;
        e.name = st.name;
        e.method = st.comp_method;
        for (auto [flags, into, size] : {std::tuple{zip_flags_t(0), &e.bytes, st.size},
                                         std::tuple{zip_flags_t(ZIP_FL_COMPRESSED), &e.stored, st.comp_size}}) {
            into->assign(size_t(size), '\0');
            zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), flags);
            if (f) {
                zip_fread(f, into->data(), size);
                zip_fclose(f);
            }
        }
        out.push_back(std::move(e));
    }
    zip_discard(z);
    return out;
}

}  // namespace orafixture
