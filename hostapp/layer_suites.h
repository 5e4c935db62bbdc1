// The layered document as the filter reads it: the record's document information (the layer
// list from the bottom up, the target's channels), channel ports read through the channel-ports
// suite or the record's readPixelsProc, and the action reference and basic action control suites
// that answer a layer's visibility by name and the target layer's name.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "descriptor_suites.h"
#include "ora_document.h"
#include "trace_log.h"

namespace quillmark {

class LayerServices {
public:
    LayerServices(const LayeredDocument& doc, DescriptorServices& descriptors, TraceLog& trace);
    ~LayerServices();
    LayerServices(const LayerServices&) = delete;
    LayerServices& operator=(const LayerServices&) = delete;

    ReadImageDocumentDesc* documentInfo() { return &document_; }
    ChannelPortProcs* channelPortProcs() { return &channelPortProcs_; }
    const PSChannelPortsSuite1* channelPortsSuite() const { return &portsSuite_; }
    const PSActionReferenceProcs* referenceSuite() const { return &referenceSuite_; }
    const PSBasicActionControlProcs* controlSuite() const { return &controlSuite_; }

    // Reports references the plug-in did not free.
    void reportLeftovers();

    // The suites' work; the C entry points forward here.
    SPErr canRead(PIChannelPort port, Boolean* canRead);
    OSErr readPixels(PIChannelPort port, const VRect* rect, const PixelMemoryDesc* destination);
    SPErr makeReference(PIActionReference* r);
    SPErr freeReference(PIActionReference r);
    SPErr putProperty(PIActionReference r, DescriptorClassID cls, DescriptorKeyID key);
    SPErr putName(PIActionReference r, DescriptorClassID cls, const char* name);
    SPErr putEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type, DescriptorEnumID value);
    SPErr get(PIActionDescriptor* result, PIActionReference r);

private:
    struct Port {
        size_t layer;
        int plane;  // 0..2 colour, 3 transparency
    };
    struct Reference {
        DescriptorClassID propertyClass = 0;
        DescriptorKeyID property = 0;
        DescriptorClassID layerClass = 0;
        bool byName = false, byTarget = false;
        std::string name;
    };
    const Port* findPort(PIChannelPort port) const;
    Reference* findReference(PIActionReference r);
    ReadChannelDesc* channelList(size_t layer, int firstPlane, int planes);

    const LayeredDocument& doc_;
    DescriptorServices& descriptors_;
    TraceLog& trace_;
    std::deque<Port> ports_;
    std::deque<ReadChannelDesc> channels_;
    std::deque<ReadLayerDesc> layers_;
    std::map<const void*, std::unique_ptr<Reference>> references_;
    ReadImageDocumentDesc document_{};
    ChannelPortProcs channelPortProcs_{};
    PSChannelPortsSuite1 portsSuite_{};
    PSActionReferenceProcs referenceSuite_{};
    PSBasicActionControlProcs controlSuite_{};
};

}  // namespace quillmark
