/*
 * Presents a LayeredDocument to a plug-in filter as host tables and C callbacks. The constructor
 * fills the document description, the bottom-up layer list and per-channel descriptions whose port
 * handles are the addresses of Port records, and publishes itself through gLayers so the
 * context-free C entry points can reach it. Pixel reads, whether through the channel-ports suite
 * or readPixelsProc, end in readPixels, which samples the layer on the canvas. Action references
 * live in references_ until freed, and get answers from them. Each read and query is written to
 * the trace.
 */
#include "layer_suites.h"

#include <cstdio>
#include <cstring>

#include "callback_guard.h"
#include "host_codes.h"

namespace quillmark {

namespace {

// The services whose suites the plug-in holds: the C entry points carry no context of their own.
LayerServices* gLayers = nullptr;

// Indexed by plane, and the plane number is also the channel type written into each channel
// description, so the four names must stay in plane order.
constexpr const char* kChannelNames[] = {"Red", "Green", "Blue", "Transparency"};

// Every entry point below reaches the live LayerServices only through guardedBy on gLayers,
// handing it memFullErr beside the work.
SPErr cbCanRead(PIChannelPort port, Boolean* canRead) {
    return guardedBy<gLayers, SPErr>(memFullErr, [&](LayerServices& l) { return l.canRead(port, canRead); });
}

SPErr cbReadFromLevel(PIChannelPort port, int32 level, const VRect* rect, const PixelMemoryDesc* destination) {
    return guardedBy<gLayers, SPErr>(memFullErr, [&](LayerServices& l) -> SPErr {
        // Level 0 is the image itself; this host keeps no smaller levels.
        if (level != 0) return hostParamErr;
        return l.readPixels(port, rect, destination);
    });
}

// The record's readPixelsProc gives the same reads as the suite, plus an optional scaling that
// must leave sizes unchanged.
OSErr cbReadPixels(PIChannelPort port, const PSScaling* scaling, const VRect* writeRect,
                   const PixelMemoryDesc* destination, VRect* wroteRect) {
    return guardedBy<gLayers, OSErr>(memFullErr, [&](LayerServices& l) -> OSErr {
        if (scaling) {
            // Sizes are compared in int64 so that a span such as top -1 to bottom INT32_MAX cannot
            // overflow. A 100-row source into a 50-row destination is refused, while equal sizes
            // at different places pass, and writeRect alone decides what is read.
            const VRect& s = scaling->sourceRect;
            const VRect& d = scaling->destinationRect;
            // This host reads at the image's own scale only.
            if (int64(s.bottom) - s.top != int64(d.bottom) - d.top ||
                int64(s.right) - s.left != int64(d.right) - d.left)
                return hostParamErr;
        }
        const OSErr err = l.readPixels(port, writeRect, destination);
        // The whole writeRect is reported, since readPixels either fills all of it or fails.
        if (err == noErr && wroteRect) *wroteRect = *writeRect;
        return err;
    });
}

SPErr cbMakeReference(PIActionReference* r) {
    return guardedBy<gLayers, SPErr>(memFullErr, [&](LayerServices& l) { return l.makeReference(r); });
}
SPErr cbFreeReference(PIActionReference r) {
    return guardedBy<gLayers, SPErr>(memFullErr, [&](LayerServices& l) { return l.freeReference(r); });
}
SPErr cbPutProperty(PIActionReference r, DescriptorClassID cls, DescriptorKeyID key) {
    return guardedBy<gLayers, SPErr>(memFullErr, [&](LayerServices& l) { return l.putProperty(r, cls, key); });
}
SPErr cbPutName(PIActionReference r, DescriptorClassID cls, const char* name) {
    return guardedBy<gLayers, SPErr>(memFullErr, [&](LayerServices& l) { return l.putName(r, cls, name); });
}
SPErr cbPutEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type, DescriptorEnumID value) {
    return guardedBy<gLayers, SPErr>(memFullErr,
                                     [&](LayerServices& l) { return l.putEnumerated(r, cls, type, value); });
}
SPErr cbGet(PIActionDescriptor* result, PIActionReference r) {
    return guardedBy<gLayers, SPErr>(memFullErr, [&](LayerServices& l) { return l.get(result, r); });
}

}  // namespace

LayerServices::LayerServices(const LayeredDocument& doc, DescriptorServices& descriptors, TraceLog& trace)
    : doc_(doc), descriptors_(descriptors), trace_(trace) {
    // The newest LayerServices becomes the one the C entry points reach; the destructor clears
    // gLayers only while it still names this one.
    gLayers = this;
    channelPortProcs_ = ChannelPortProcs{1, 1, cbReadPixels};
    portsSuite_ = PSChannelPortsSuite1{cbCanRead, cbReadFromLevel};
    referenceSuite_ =
        PSActionReferenceProcs{cbMakeReference, cbFreeReference, cbPutProperty, cbPutName, cbPutEnumerated};
    controlSuite_ = PSBasicActionControlProcs{cbGet};

    document_.minVersion = 0;
    document_.maxVersion = 2;
    document_.imageMode = plugInModeRGBColor;
    document_.depth = 8;
    // VRect is top, left, bottom, right, so this covers the canvas. It is set before channelList
    // runs, because channelList copies it into every channel.
    document_.bounds = VRect{0, 0, doc.height, doc.width};
    // Layers are linked in doc.layers order, bottom first: layersDescriptor is layer 0 and each
    // next points one layer up. A deque keeps every earlier element's address on push_back, which
    // these next pointers and the port handles rely on.
    ReadLayerDesc* below = nullptr;
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        ReadLayerDesc layer{};
        layer.minVersion = 0;
        layer.maxVersion = 1;
        // Each layer gets four ports of its own: three colour planes, then transparency.
        layer.compositeChannelsList = channelList(i, 0, 3);
        layer.transparency = channelList(i, 3, 1);
        layer.name = doc.layers[i].name.c_str();
        layers_.push_back(layer);
        if (below)
            below->next = &layers_.back();
        else
            document_.layersDescriptor = &layers_.back();
        below = &layers_.back();
    }
    // The target gets a separate set of ports reading the same layer, so three layers make 3 x 4 +
    // 4 = 16 ports.
    document_.targetCompositeChannels = channelList(doc.target, 0, 3);
    document_.targetTransparency = channelList(doc.target, 3, 1);
}

LayerServices::~LayerServices() {
    if (gLayers == this) gLayers = nullptr;
}

// Returns the head of a linked list of `planes` channel descriptions starting at firstPlane, each
// with a new Port; nullptr when planes is 0.
ReadChannelDesc* LayerServices::channelList(size_t layer, int firstPlane, int planes) {
    ReadChannelDesc* first = nullptr;
    ReadChannelDesc* last = nullptr;
    for (int p = firstPlane; p < firstPlane + planes; ++p) {
        ports_.push_back(Port{layer, p});
        ReadChannelDesc c{};
        c.minVersion = 0;
        c.maxVersion = 1;
        // The handle is the Port's own address, which findPort matches back.
        c.port = reinterpret_cast<PIChannelPort>(&ports_.back());
        c.bounds = document_.bounds;
        c.depth = 8;
        c.channelType = int16(p);
        c.name = kChannelNames[p];
        channels_.push_back(c);
        if (last)
            last->next = &channels_.back();
        else
            first = &channels_.back();
        last = &channels_.back();
    }
    return first;
}

// Matches by address against every Port instead of casting the handle back, so a handle the filter
// made up yields nullptr and is never dereferenced; the search is linear in the port count.
const LayerServices::Port* LayerServices::findPort(PIChannelPort port) const {
    for (const Port& p : ports_)
        if (reinterpret_cast<const void*>(&p) == reinterpret_cast<const void*>(port)) return &p;
    return nullptr;
}

LayerServices::Reference* LayerServices::findReference(PIActionReference r) {
    auto it = references_.find(r);
    return it == references_.end() ? nullptr : it->second.get();
}

// Only references are counted; the trace entry and the warning both give references_.size().
void LayerServices::reportLeftovers() {
    if (references_.empty()) return;
    trace_.write({{"call", "unfreedDescriptors"}, {"what", "references not freed"}, {"count", references_.size()}});
    std::fprintf(stderr, "quillmark: warning: the filter left %zu references not freed\n", references_.size());
}

// --- channel ports --------------------------------------------------------------------------

SPErr LayerServices::canRead(PIChannelPort port, Boolean* canRead) {
    if (!canRead) return hostParamErr;
    *canRead = findPort(port) != nullptr;
    return noErr;
}

// Writes every pixel of the rectangle at the bit positions the description gives; pixels outside
// the canvas read 0 (black and transparent).
OSErr LayerServices::readPixels(PIChannelPort port, const VRect* rect, const PixelMemoryDesc* d) {
    const Port* p = findPort(port);
    OSErr err = noErr;
    // Refuses a missing port, rectangle or description, depths other than 8 and 16, a column step
    // narrower than a sample, and any bit position not on a byte. A rectangle of zero width or
    // height passes and writes nothing.
    if (!p || !rect || !d || !d->data || (d->depth != 8 && d->depth != 16) || d->rowBits < 0 || d->colBits < d->depth ||
        d->bitOffset < 0 || d->rowBits % 8 || d->colBits % 8 || d->bitOffset % 8 || rect->right < rect->left ||
        rect->bottom < rect->top)
        err = hostParamErr;
    if (err == noErr) {
        auto* base = static_cast<unsigned char*>(d->data);
        for (int64 y = rect->top; y < rect->bottom; ++y)
            for (int64 x = rect->left; x < rect->right; ++x) {
                // Points off the canvas read 0, and canvasSample also gives 0 where the layer's
                // image does not reach.
                const bool inside = x >= 0 && y >= 0 && x < doc_.width && y < doc_.height;
                const uint8 v = inside ? canvasSample(doc_, p->layer, p->plane, int32(x), int32(y)) : 0;
                // With bitOffset 8, rowBits 800 and colBits 32, the pixel two right of and one
                // below the corner starts at bit 8 + 800 + 64 = 872, byte 109.
                const int64 bit = int64(d->bitOffset) + (y - rect->top) * d->rowBits + (x - rect->left) * d->colBits;
                unsigned char* at = base + bit / 8;
                if (d->depth == 16) {
                    // Widens 0..255 to 0..32768 with rounding: 255 gives 32768, 128 gives (4194304
                    // + 127) / 255 = 16448. memcpy allows an unaligned destination and stores in
                    // the machine's byte order.
                    const uint16 wide = uint16((uint32(v) * 32768 + 127) / 255);
                    std::memcpy(at, &wide, sizeof wide);
                } else {
                    *at = v;
                }
            }
    }
    // Every call is traced, failed ones too, with empty names when the port is unknown.
    trace_.write({{"call", "readChannel"},
                  {"layer", p ? doc_.layers[p->layer].name : ""},
                  {"channel", p ? kChannelNames[p->plane] : ""},
                  {"rect", rect ? rectJson(*rect) : nlohmann::json()},
                  {"depth", d ? d->depth : 0},
                  {"result", err}});
    return err;
}

// --- action references and the layer queries ------------------------------------------------

SPErr LayerServices::makeReference(PIActionReference* r) {
    if (!r) return hostParamErr;
    // The handle is the Reference's address, which also keys references_; the map owns the
    // Reference until freeReference.
    auto owned = std::make_unique<Reference>();
    *r = reinterpret_cast<PIActionReference>(owned.get());
    references_.emplace(*r, std::move(owned));
    return noErr;
}

SPErr LayerServices::freeReference(PIActionReference r) {
    // An unknown or already freed handle is refused, since erase then removes nothing.
    return references_.erase(r) ? SPErr(noErr) : SPErr(hostParamErr);
}

SPErr LayerServices::putProperty(PIActionReference r, DescriptorClassID cls, DescriptorKeyID key) {
    Reference* ref = findReference(r);
    if (!ref) return hostParamErr;
    ref->propertyClass = cls;
    ref->property = key;
    return noErr;
}

SPErr LayerServices::putName(PIActionReference r, DescriptorClassID cls, const char* name) {
    Reference* ref = findReference(r);
    if (!ref || !name) return hostParamErr;
    ref->layerClass = cls;
    // putName and putEnumerated each overwrite how the layer is picked, so the later call decides.
    ref->byName = true;
    ref->byTarget = false;
    ref->name = name;
    return noErr;
}

SPErr LayerServices::putEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type,
                                   DescriptorEnumID value) {
    Reference* ref = findReference(r);
    if (!ref) return hostParamErr;
    ref->layerClass = cls;
    ref->byName = false;
    // Only the enumerated target value picks the target; any other enumeration leaves neither
    // choice set, which get then cannot answer.
    ref->byTarget = type == typeEnumerated && value == enumTarget;
    return noErr;
}

// Answers the two questions the filter asks: a layer's visibility by its name, and the target
// layer's name. Layers are found by name from the bottom up, as the filter walks them.
SPErr LayerServices::get(PIActionDescriptor* result, PIActionReference r) {
    const Reference* ref = findReference(r);
    SPErr err = hostParamErr;
    std::string asked;
    // Cleared first, so a failed query hands back no stale descriptor.
    if (result) *result = nullptr;
    if (result && ref && ref->propertyClass == classProperty && ref->layerClass == classLayer) {
        // A layer property that is not one of the two questions, or a name no layer has, gives
        // errMissingParameter rather than hostParamErr.
        err = errMissingParameter;
        if (ref->property == keyVisible && ref->byName) {
            asked = "visible " + ref->name;
            // With duplicate names, the bottommost layer of that name answers.
            for (const OraLayer& layer : doc_.layers)
                if (layer.name == ref->name) {
                    Descriptor answer;
                    answer.put(keyVisible, DescriptorValue::ofBoolean(layer.visible));
                    *result = descriptors_.hand(std::move(answer));
                    err = noErr;
                    break;
                }
        } else if (ref->property == keyName && ref->byTarget) {
            asked = "target name";
            Descriptor answer;
            answer.put(keyName, DescriptorValue::ofText(doc_.layers[doc_.target].name));
            *result = descriptors_.hand(std::move(answer));
            err = noErr;
        }
    }
    // asked stays empty when the reference was not one of the two questions.
    trace_.write({{"call", "actionGet"}, {"asked", asked}, {"result", err}});
    return err;
}

}  // namespace quillmark
