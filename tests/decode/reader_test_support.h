// Reading a file the test made, held in memory, with one of the decode program's readers.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

// The outcome is damage of `status` whose message names `part`.
inline void expectDamage(const ReadOutcome& outcome, Status status, const std::string& part) {
    EXPECT_EQ(outcome.status, status) << outcome.message;
    EXPECT_NE(outcome.message.find(part), std::string::npos) << outcome.message;
}

}  // namespace readertest
