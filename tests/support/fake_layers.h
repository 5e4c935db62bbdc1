// A layered document for the in-process host: the record's document information with its layer
// list, channel ports read through the channel-ports suite or the record's readPixelsProc, and
// the action suites that answer a layer's visibility by name and the target layer's name.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_host.h"
#include "sdk/filter_sdk.h"

namespace qmtest {

// One layer: colour channels and an optional transparency channel, one sample a pixel, rows
// top-down over the host's whole image, in the document's depth (0..255, or 0..32768 at 16 bits).
struct FakeLayer {
    std::string name;
    bool visible = true;
    std::vector<std::vector<uint16>> channels;
    std::vector<uint16> transparency;  // empty: the layer has none
};

class FakeLayers {
public:
    // The host's image (size, mode, planes) must already be set.
    explicit FakeLayers(FakeHost& host, int32 depth = 8);
    ~FakeLayers();
    FakeLayers(const FakeLayers&) = delete;
    FakeLayers& operator=(const FakeLayers&) = delete;

    // Bottom layer first.
    void addLayer(FakeLayer layer);
    // The layer the filter works on; empty when the host cannot name one.
    std::string target;
    void setVisible(const std::string& name, bool visible);

    // Host roads, read by install().
    bool offerChannelPortsSuite = true;  // else reads go through the record's readPixelsProc
    bool offerActionSuites = true;       // else visibility and the target's name cannot be asked
    // Plugs the document into the host's record and suite broker; again after adding layers.
    void install();

    // A layer whose channels the host declines to read (CanRead says no), or reads with an error.
    void refuseRead(const std::string& layer);
    void failRead(const std::string& layer, OSErr error);

    ReadImageDocumentDesc document{};
    // "read <layer> <channel>" (channel "T" for the transparency), "visible <name>", "target".
    std::vector<std::string> events;
    // Descriptors and references the plug-in has not freed.
    int32 liveDescriptors() const { return int32(descriptors_.size()); }
    int32 liveReferences() const { return int32(references_.size()); }

    static FakeLayers* current;

    struct Channel {
        std::string layer, label;
        const std::vector<uint16>* samples = nullptr;
    };
    struct Descriptor;
    struct Reference;
    bool canRead(PIChannelPort port) const;
    OSErr read(PIChannelPort port, const VRect& rect, const PixelMemoryDesc* destination);
    SPErr answer(PIActionDescriptor* result, PIActionReference reference);
    Descriptor* descriptor(PIActionDescriptor d);
    Reference* reference(PIActionReference r);
    PIActionDescriptor makeDescriptor();
    PIActionReference makeReference();
    void freeDescriptor(PIActionDescriptor d);
    void freeReference(PIActionReference r);

private:
    const FakeLayer* findLayer(const std::string& name) const;

    FakeHost& host_;
    int32 depth_;
    std::vector<FakeLayer> layers_;
    std::map<std::string, OSErr> readErrors_;
    std::set<std::string> refused_;
    std::deque<Channel> ports_;
    std::deque<ReadChannelDesc> channelDescs_;
    std::deque<ReadLayerDesc> layerDescs_;
    std::vector<std::unique_ptr<Descriptor>> descriptors_;
    std::vector<std::unique_ptr<Reference>> references_;
    ChannelPortProcs channelPortProcs_{};
};

// Makes `host` the current call's host for bridge functions called directly: its record, suite
// broker and result variable.
void enterCall(FakeHost& host);

}  // namespace qmtest
