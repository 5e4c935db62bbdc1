// An in-process host for unit tests of the plug-in's bridge: a filter record over an image held in
// memory, handle procs, advanceState, progress and a suite broker that tests fill with suites.
// The real host is the `quillmark` program; this one only does what the tests need and records
// every call so that tests can look at the sequence.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/filter_sdk.h"

namespace qmtest {

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The document: interleaved samples, 8-bit bytes or 16-bit host values (0..32768), rows top-down.
    void setImage(int32 width, int32 height, int16 mode, int16 planes, int32 depth, const std::vector<uint16>& samples);
    // The document's samples as they stand (the plug-in's output is committed into them).
    const std::vector<uint16>& image() const { return image_; }
    uint16 sample(int32 x, int32 y, int plane) const;

    // Calls the plug-in's dispatch with a selector; returns the result code.
    int16 call(int16 selector, bool cocoa = false);
    // Parameters (optional), Prepare, Start, Continue while rectangles are non-empty, Finish.
    int16 runFilter(bool withParameters = true);

    // A recorded step for the script reader: none (no descriptorParameters at all), or one with
    // the given play mode and an empty descriptor.
    void offerDescriptorParameters(bool offer, int16 playInfo = plugInDialogDontDisplay);

    // Suites the broker hands out, by name and version.
    void provideSuite(const std::string& name, int32 version, const void* suite);

    FilterRecord record{};
    BigDocumentStruct big{};
    intptr_t data = 0;
    int16 result = 0;

    // Every host event in order: "newHandle 532", "lock", "unlock", "dispose", "advanceState",
    // "progress 5 100", "acquire <name> <version>", "release <name> <version>".
    std::vector<std::string> events;
    int32 lockedHandles() const;
    int32 acquiredSuites() const { return acquired_; }
    bool useBigDocument = true;

    struct HandleData {
        std::vector<char> bytes;
        bool locked = false;
    };
    std::vector<std::unique_ptr<HandleData>> handles;

    // Called by the static callbacks.
    OSErr advance();
    static FakeHost* current;

private:
    void commitOutput();
    void fillBuffer(const std::vector<uint16>& samples, std::vector<uint16>& buffer, const VRect& rect, int16 lo,
                    int16 hi, Fixed rate, int16 padding, int32 bytesPerSample, void*& data, int32& rowBytes);

    std::vector<uint16> image_;   // the document
    std::vector<uint16> source_;  // the picture as setImage gave it
    int32 width_ = 0, height_ = 0;
    int32 bytesPerSample_ = 1;
    std::vector<uint16> inBuffer_, outBuffer_;
    VRect committedOut_{};
    int16 committedLo_ = 0, committedHi_ = -1;
    bool outPending_ = false;

    HandleProcs handleProcs_{};
    SPBasicSuite broker_{};
    PIDescriptorParameters descriptorParameters_{};
    ReadDescriptorProcs readProcs_{};
    std::map<std::string, const void*> suites_;
    int32 acquired_ = 0;
};

}  // namespace qmtest
