/*
 * Fakes the host's layer services for one document. install() turns the added layers into a linked
 * ReadImageDocumentDesc whose channel ports point at the layers' sample arrays, and offers the
 * channel ports suite and the action suites through the FakeHost's broker. Pixel reads arrive from
 * either the ports suite or the record's readPixelsProc and go to read(), which logs each one and
 * converts between the layer depth and the destination depth. The action suites answer two
 * queries: a layer's visibility by name, and the target layer's name. Descriptors and references
 * stay owned here until freed, and the static current pointer links the captureless callbacks to
 * this object.
 */
#include "fake_layers.h"

#include <algorithm>
#include <cstring>

#include "host/bridge_state.h"

namespace qmtest {

FakeLayers* FakeLayers::current = nullptr;

// A reply descriptor, which only answer() fills, with booleans or strings by key.
struct FakeLayers::Descriptor {
    std::map<DescriptorKeyID, bool> booleans;
    std::map<DescriptorKeyID, std::string> strings;
};

// What the reference suite's puts have collected; answer() inspects it.
struct FakeLayers::Reference {
    DescriptorClassID propertyClass = 0;
    DescriptorKeyID property = 0;
    DescriptorClassID layerClass = 0;
    bool byName = false, byTarget = false;
    std::string name;
};

namespace {

constexpr SPErr kNoSuchThing = -1715;
constexpr OSErr kParamErr = -50;

FakeLayers& layers() { return *FakeLayers::current; }

// Rounded depth change, where any from other than 16 is treated as 8-bit. For example, 16-bit
// 32768 gives 255, and 8-bit 128 gives (128 * 32768 + 127) / 255 = 16448.
uint16 convertDepth(uint16 v, int32 from, int32 to) {
    if (from == to) return v;
    if (from == 16) return uint16((uint32(v) * 255 + 16384) / 32768);
    return uint16((uint32(v) * 32768 + 127) / 255);
}

// Channel ports suite: whether a port can be read, and a read that accepts only level 0 and a
// non-null rect.
PSChannelPortsSuite1 portsSuite = {
    [](PIChannelPort port, Boolean* canRead) -> SPErr {
        *canRead = layers().canRead(port);
        return 0;
    },
    [](PIChannelPort port, int32 level, const VRect* rect, const PixelMemoryDesc* destination) -> SPErr {
        if (level != 0 || !rect) return kParamErr;
        return layers().read(port, *rect, destination);
    },
};

// Rejects any scaling that changes size. On success it reports the whole writeRect as written,
// including parts where read() skipped pixels outside the document.
OSErr readPixels(PIChannelPort port, const PSScaling* scaling, const VRect* writeRect,
                 const PixelMemoryDesc* destination, VRect* wroteRect) {
    if (!writeRect) return kParamErr;
    if (scaling) {
        const VRect& s = scaling->sourceRect;
        const VRect& d = scaling->destinationRect;
        // This host does not scale.
        if (s.bottom - s.top != d.bottom - d.top || s.right - s.left != d.right - d.left) return kParamErr;
    }
    const OSErr err = layers().read(port, *writeRect, destination);
    if (err == noErr && wroteRect) *wroteRect = *writeRect;
    return err;
}

PSActionDescriptorProcs descriptorSuite = [] {
    PSActionDescriptorProcs s{};
    s.Make = [](PIActionDescriptor* d) -> SPErr {
        *d = layers().makeDescriptor();
        return 0;
    };
    s.Free = [](PIActionDescriptor d) -> SPErr {
        layers().freeDescriptor(d);
        return 0;
    };
    s.HasKey = [](PIActionDescriptor d, DescriptorKeyID key, Boolean* has) -> SPErr {
        auto* desc = layers().descriptor(d);
        // An unknown descriptor is kParamErr here but kNoSuchThing in the getters.
        if (!desc) return kParamErr;
        *has = desc->booleans.count(key) || desc->strings.count(key);
        return 0;
    };
    s.GetBoolean = [](PIActionDescriptor d, DescriptorKeyID key, Boolean* value) -> SPErr {
        auto* desc = layers().descriptor(d);
        if (!desc || !desc->booleans.count(key)) return kNoSuchThing;
        *value = desc->booleans[key];
        return 0;
    };
    s.GetStringLength = [](PIActionDescriptor d, DescriptorKeyID key, uint32* length) -> SPErr {
        auto* desc = layers().descriptor(d);
        if (!desc || !desc->strings.count(key)) return kNoSuchThing;
        *length = uint32(desc->strings[key].size());
        return 0;
    };
    s.GetString = [](PIActionDescriptor d, DescriptorKeyID key, char* text, uint32 maxLength) -> SPErr {
        auto* desc = layers().descriptor(d);
        // maxLength 0 is refused. Otherwise the string is cut to maxLength - 1 bytes and
        // terminated, without error.
        if (!desc || !desc->strings.count(key) || maxLength == 0) return kNoSuchThing;
        const std::string& v = desc->strings[key];
        const size_t n = std::min<size_t>(v.size(), maxLength - 1);
        std::memcpy(text, v.data(), n);
        text[n] = 0;
        return 0;
    };
    return s;
}();

PSActionReferenceProcs referenceSuite = [] {
    PSActionReferenceProcs s{};
    s.Make = [](PIActionReference* r) -> SPErr {
        *r = layers().makeReference();
        return 0;
    };
    s.Free = [](PIActionReference r) -> SPErr {
        layers().freeReference(r);
        return 0;
    };
    s.PutProperty = [](PIActionReference r, DescriptorClassID cls, DescriptorKeyID key) -> SPErr {
        auto* ref = layers().reference(r);
        if (!ref) return kParamErr;
        ref->propertyClass = cls;
        ref->property = key;
        return 0;
    };
    s.PutName = [](PIActionReference r, DescriptorClassID cls, const char* name) -> SPErr {
        auto* ref = layers().reference(r);
        if (!ref || !name) return kParamErr;
        ref->layerClass = cls;
        ref->byName = true;
        ref->name = name;
        return 0;
    };
    s.PutEnumerated = [](PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type,
                         DescriptorEnumID value) -> SPErr {
        auto* ref = layers().reference(r);
        if (!ref) return kParamErr;
        ref->layerClass = cls;
        // byTarget is set only for typeEnumerated with enumTarget; any other enumeration clears it
        // while still setting the class.
        ref->byTarget = type == typeEnumerated && value == enumTarget;
        return 0;
    };
    return s;
}();

// The single play proc answers through answer().
PSBasicActionControlProcs controlSuite = {
    [](PIActionDescriptor* result, PIActionReference reference) -> SPErr {
        return layers().answer(result, reference);
    },
};

}  // namespace

// Only prepares the record's channel procs; nothing reaches the host until install().
FakeLayers::FakeLayers(FakeHost& host, int32 depth) : host_(host), depth_(depth) {
    current = this;
    channelPortProcs_.channelPortProcsVersion = 1;
    channelPortProcs_.numChannelPortProcs = 1;
    channelPortProcs_.readPixelsProc = readPixels;
}

FakeLayers::~FakeLayers() {
    // Detaches only what still points at this object, so a newer FakeLayers keeps its wiring.
    if (host_.record.documentInfo == &document) host_.record.documentInfo = nullptr;
    if (host_.record.channelPortProcs == &channelPortProcs_) host_.record.channelPortProcs = nullptr;
    if (current == this) current = nullptr;
}

void FakeLayers::addLayer(FakeLayer layer) { layers_.push_back(std::move(layer)); }

// Every layer with that name changes.
void FakeLayers::setVisible(const std::string& name, bool visible) {
    for (auto& layer : layers_)
        if (layer.name == name) layer.visible = visible;
}

// refuseRead makes canRead false for all of the layer's ports. failRead lets read() log the
// request and then return the given error.
void FakeLayers::refuseRead(const std::string& layer) { refused_.insert(layer); }
void FakeLayers::failRead(const std::string& layer, OSErr error) { readErrors_[layer] = error; }

const FakeLayer* FakeLayers::findLayer(const std::string& name) const {
    for (const auto& layer : layers_)
        if (layer.name == name) return &layer;
    return nullptr;
}

// Rebuilds all ports and descriptors from the current layers. Bounds come from big.imageSize32 and
// the target is read here, so install must follow setImage, the last addLayer and any change of
// target.
void FakeLayers::install() {
    current = this;
    ports_.clear();
    channelDescs_.clear();
    layerDescs_.clear();
    const VRect bounds{0, 0, host_.big.imageSize32.v, host_.big.imageSize32.h};

    // Each call makes new ports: one per composite channel, labelled by index, or one labelled T
    // when the layer has transparency samples. The descriptors are chained through next, which
    // relies on earlier elements keeping their addresses as later ones are pushed.
    auto channelList = [&](const FakeLayer& layer, bool transparency) -> ReadChannelDesc* {
        ReadChannelDesc* first = nullptr;
        ReadChannelDesc* last = nullptr;
        const size_t count = transparency ? (layer.transparency.empty() ? 0 : 1) : layer.channels.size();
        for (size_t c = 0; c < count; ++c) {
            ports_.push_back(Channel{layer.name, transparency ? "T" : std::to_string(c),
                                     transparency ? &layer.transparency : &layer.channels[c]});
            ReadChannelDesc desc{};
            desc.minVersion = 0;
            desc.maxVersion = 1;
            desc.port = reinterpret_cast<PIChannelPort>(&ports_.back());
            desc.bounds = bounds;
            desc.depth = depth_;
            channelDescs_.push_back(desc);
            if (last)
                last->next = &channelDescs_.back();
            else
                first = &channelDescs_.back();
            last = &channelDescs_.back();
        }
        return first;
    };

    document = ReadImageDocumentDesc{};
    document.minVersion = 0;
    document.maxVersion = 2;
    document.imageMode = host_.record.imageMode;
    document.depth = depth_;
    document.bounds = bounds;
    ReadLayerDesc* previous = nullptr;
    for (const auto& layer : layers_) {
        ReadLayerDesc desc{};
        desc.minVersion = 0;
        desc.maxVersion = 1;
        desc.compositeChannelsList = channelList(layer, false);
        desc.transparency = channelList(layer, true);
        desc.name = layer.name.c_str();
        layerDescs_.push_back(desc);
        if (previous)
            previous->next = &layerDescs_.back();
        else
            document.layersDescriptor = &layerDescs_.back();
        previous = &layerDescs_.back();
        // The target layer gets a second, separate set of ports over the same samples. When target
        // names no layer, the target lists stay null.
        if (layer.name == target) {
            document.targetCompositeChannels = channelList(layer, false);
            document.targetTransparency = channelList(layer, true);
        }
    }

    host_.record.documentInfo = &document;
    host_.record.channelPortProcs = &channelPortProcs_;
    // The action descriptor suite is offered at its previous version.
    if (offerChannelPortsSuite) host_.provideSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion2, &portsSuite);
    if (offerActionSuites) {
        host_.provideSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuitePrevVersion, &descriptorSuite);
        host_.provideSuite(kPSActionReferenceSuite, kPSActionReferenceSuiteVersion, &referenceSuite);
        host_.provideSuite(kPSBasicActionControlSuite, kPSBasicActionControlSuiteVersion, &controlSuite);
    }
}

bool FakeLayers::canRead(PIChannelPort port) const {
    const auto* channel = reinterpret_cast<const Channel*>(port);
    return channel && !refused_.count(channel->layer);
}

// Logs before the injected error so that tests see the attempt. Only the part of rect inside the
// document is written, each sample at bitOffset + (y - top) * rowBits + (x - left) * colBits bits.
// For example, rowBits 160 and colBits 16 with one row and three columns in gives bit 208, which
// is byte 26; bits below a byte boundary are dropped.
OSErr FakeLayers::read(PIChannelPort port, const VRect& rect, const PixelMemoryDesc* destination) {
    const auto* channel = reinterpret_cast<const Channel*>(port);
    if (!channel || !destination || !destination->data) return kParamErr;
    if (destination->depth != 8 && destination->depth != 16) return kParamErr;
    events.push_back("read " + channel->layer + " " + channel->label);
    if (auto it = readErrors_.find(channel->layer); it != readErrors_.end()) return it->second;
    const int32 width = host_.big.imageSize32.h, height = host_.big.imageSize32.v;
    auto* base = static_cast<unsigned char*>(destination->data);
    for (int32 y = std::max(rect.top, 0); y < std::min(rect.bottom, height); ++y)
        for (int32 x = std::max(rect.left, 0); x < std::min(rect.right, width); ++x) {
            // Channel samples are single-plane and row-major over the whole document.
            const uint16 v = convertDepth((*channel->samples)[size_t(y) * size_t(width) + size_t(x)], depth_,
                                          destination->depth);
            const int64 bit = int64(destination->bitOffset) + int64(y - rect.top) * destination->rowBits +
                              int64(x - rect.left) * destination->colBits;
            unsigned char* p = base + bit / 8;
            if (destination->depth == 16)
                std::memcpy(p, &v, sizeof v);
            else
                *p = uint8_t(v);
        }
    return noErr;
}

// Accepts only a property reference to a layer. keyVisible by name yields a boolean descriptor,
// and keyName of the target yields a string one. An unknown layer or an empty target gives
// kNoSuchThing, and any other shape gives kParamErr; the event is logged before the lookup.
SPErr FakeLayers::answer(PIActionDescriptor* result, PIActionReference r) {
    const Reference* ref = reference(r);
    if (!result || !ref || ref->propertyClass != classProperty || ref->layerClass != classLayer) return kParamErr;
    if (ref->property == keyVisible && ref->byName) {
        events.push_back("visible " + ref->name);
        const FakeLayer* layer = findLayer(ref->name);
        if (!layer) return kNoSuchThing;
        *result = makeDescriptor();
        descriptor(*result)->booleans[keyVisible] = layer->visible;
        return 0;
    }
    if (ref->property == keyName && ref->byTarget) {
        events.push_back("target");
        if (target.empty()) return kNoSuchThing;
        *result = makeDescriptor();
        descriptor(*result)->strings[keyName] = target;
        return 0;
    }
    return kParamErr;
}

// Linear search of the owned descriptors; a pointer not made here gives null.
FakeLayers::Descriptor* FakeLayers::descriptor(PIActionDescriptor d) {
    for (auto& p : descriptors_)
        if (reinterpret_cast<PIActionDescriptor>(p.get()) == d) return p.get();
    return nullptr;
}

FakeLayers::Reference* FakeLayers::reference(PIActionReference r) {
    for (auto& p : references_)
        if (reinterpret_cast<PIActionReference>(p.get()) == r) return p.get();
    return nullptr;
}

// The object stays owned here, and the handle is its address until freeDescriptor.
PIActionDescriptor FakeLayers::makeDescriptor() {
    descriptors_.push_back(std::make_unique<Descriptor>());
    return reinterpret_cast<PIActionDescriptor>(descriptors_.back().get());
}

PIActionReference FakeLayers::makeReference() {
    references_.push_back(std::make_unique<Reference>());
    return reinterpret_cast<PIActionReference>(references_.back().get());
}

// Unknown handles remove nothing.
void FakeLayers::freeDescriptor(PIActionDescriptor d) {
    std::erase_if(descriptors_, [d](const auto& p) { return reinterpret_cast<PIActionDescriptor>(p.get()) == d; });
}

void FakeLayers::freeReference(PIActionReference r) {
    std::erase_if(references_, [r](const auto& p) { return reinterpret_cast<PIActionReference>(p.get()) == r; });
}

// Sets FakeHost::current, sets bigDocumentData the way call() does, and sets the bridge globals
// gFilterRecord, sSPBasic and gResult. This lets a test call bridge code directly with this host's
// state.
void enterCall(FakeHost& host) {
    FakeHost::current = &host;
    host.record.bigDocumentData = host.useBigDocument ? &host.big : nullptr;
    gFilterRecord = &host.record;
    sSPBasic = host.record.sSPBasic;
    gResult = &host.result;
}

}  // namespace qmtest
