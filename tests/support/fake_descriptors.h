// The host's descriptor services for in-process tests: a descriptor registry suite, an action
// descriptor suite and the read and write procs of a recorded action step. They plug into a
// FakeHost (its suite broker and record.descriptorParameters); a recorded step lives in a host
// handle, so the plug-in disposes of it through the host's handle procs as with a real host.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_host.h"
#include "sdk/filter_sdk.h"

namespace qmtest {

struct DescriptorValue {
    DescType type = 0;
    int32 integer = 0;
    double number = 0;
    Boolean boolean = 0;
    std::string text;  // registry: the C text; recorded step: the bytes handed over (length byte first)
};

// One descriptor: keys in the order they were put; a put of a present key replaces its value.
struct FakeDescriptor {
    std::vector<std::pair<DescriptorKeyID, DescriptorValue>> items;

    const DescriptorValue* find(DescriptorKeyID key) const;
    void put(DescriptorKeyID key, const DescriptorValue& value);
    void putInteger(DescriptorKeyID key, int32 v);
    void putFloat(DescriptorKeyID key, double v);
    void putBoolean(DescriptorKeyID key, Boolean v);
    void putText(DescriptorKeyID key, const std::string& bytes);
    std::vector<DescriptorKeyID> keys() const;
};

class FakeDescriptors {
public:
    // Offers both suites through the host's broker and the read and write procs through
    // host.record.descriptorParameters, with no recorded step.
    explicit FakeDescriptors(FakeHost& host);
    ~FakeDescriptors();
    FakeDescriptors(const FakeDescriptors&) = delete;
    FakeDescriptors& operator=(const FakeDescriptors&) = delete;

    // The registry entries by key; they outlive a host that is made anew over the same object.
    std::map<std::string, FakeDescriptor> registry;
    std::map<std::string, bool> persistent;

    // Puts a recorded step (a new host handle) for the next Start, with its play mode.
    void record(const FakeDescriptor& step, int16 playInfo);
    // The recorded step the last Finish left, or an empty descriptor when there is none.
    FakeDescriptor recorded() const;
    bool hasRecorded() const { return parameters.descriptor != nullptr; }

    // Values of these keys cannot be read through the recorded step's get procs.
    std::set<DescriptorKeyID> unreadable;

    int32 liveDescriptors = 0;  // Make and Get minus Free
    int32 openReadTokens = 0;
    int32 openWriteTokens = 0;

    PIDescriptorParameters parameters{};
    PSDescriptorRegistryProcs registrySuite{};
    PSActionDescriptorProcs descriptorSuite{};
    ReadDescriptorProcs readProcs{};
    WriteDescriptorProcs writeProcs{};

    FakeHost& host;
    static FakeDescriptors* current;
};

}  // namespace qmtest
