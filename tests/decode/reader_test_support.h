// Reading a file the test made, held in memory, with one of the decode program's readers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "decode/picture_reader.h"

namespace readertest {

using quillmark::ByteSource;
using quillmark::decode::MemorySink;
using quillmark::decode::PictureShape;
using quillmark::decode::PictureSink;
using quillmark::decode::ReadOptions;
using quillmark::decode::ReadOutcome;
using quillmark::decode::Status;

using Reader = ReadOutcome (*)(const ByteSource&, const ReadOptions&, PictureSink&);

struct Read {
    ReadOutcome outcome;
    MemorySink sink;
};

inline Read readBytes(Reader reader, const std::string& bytes) {
    Read r;
    r.outcome = reader(ByteSource(std::string_view(bytes)), ReadOptions{}, r.sink);
    return r;
}

// A sink that keeps no pixels: what a reader of a huge damaged picture costs is its own.
class RowsOnlySink : public PictureSink {
public:
    bool setProfile(const uint8_t*, size_t) override { return true; }
    void setResolution(uint32_t, uint32_t) override {}

protected:
    bool accept(const PictureShape&) override { return true; }
    bool storeRows(uint32_t, uint32_t, const uint8_t*) override { return true; }
};

// A picture a reader must give: its shape, samples (top-down, in the document's order), palette and
// transparency table.
struct Expected {
    quillmark::decode::Kind kind;
    bool alpha;
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    std::vector<std::array<uint8_t, 3>> palette = {};
    std::vector<uint8_t> transparency = {};
};

inline void expectPicture(const Read& r, const Expected& e) {
    ASSERT_EQ(r.outcome.status, Status::Decoded) << r.outcome.message;
    const PictureShape& s = r.sink.shape();
    EXPECT_EQ(s.kind, e.kind);
    EXPECT_EQ(s.alpha, e.alpha);
    EXPECT_EQ(s.width, e.width);
    EXPECT_EQ(s.height, e.height);
    EXPECT_EQ(r.sink.pixels, e.pixels);
    EXPECT_EQ(r.sink.palette(), e.palette);
    EXPECT_EQ(r.sink.transparency(), e.transparency);
}

// The header reading before the decode declares the same picture as `e`, and room for its pixels.
inline void expectDeclared(quillmark::ImageFormat format, const std::string& file, const Expected& e) {
    quillmark::ImageHeader header;
    ASSERT_TRUE(quillmark::readImageHeader(format, ByteSource(std::string_view(file)), header));
    EXPECT_EQ(header.width, e.width);
    EXPECT_EQ(header.height, e.height);
    EXPECT_TRUE(header.holdsItsPicture());
    const uint32_t samples = e.kind == quillmark::decode::Kind::Rgb ? (e.alpha ? 4u : 3u) : 1u;
    EXPECT_GE(header.documentBytesPerPixel, samples);
}

// The outcome is damage of `status` whose message names `part`.
inline void expectDamage(const ReadOutcome& outcome, Status status, const std::string& part) {
    EXPECT_EQ(outcome.status, status) << outcome.message;
    EXPECT_NE(outcome.message.find(part), std::string::npos) << outcome.message;
}

}  // namespace readertest
