/*
 * Reads layer pixels and layer properties from the host. HeldSuite acquires one host suite through
 * sSPBasic for a scope and releases it at scope end only if the acquire succeeded.
 * getLayerProperty builds an action reference from a property key and a caller-supplied layer
 * selector, asks the basic action control suite for it, and leaves the answer for the caller to
 * free. ReadLayer copies a channel list into successive pixmap planes, preferring the
 * channel-ports suite and falling back to the record's readPixelsProc. LayerIsVisible and
 * TargetLayerName both go through getLayerProperty and read one key from the answer with the
 * descriptor suite.
 */
#include "layer_reading.h"

#include <limits>
#include <new>

#include "../sdk/filter_utilities.h"
#include "bridge_state.h"
#include "pixmap.h"

namespace {

// A host suite held for one use: acquired through the current call's broker, released at the end.
template <class Suite>
class HeldSuite {
public:
    // acquired_ is set only when AcquireSuite returns 0, so the destructor never releases a suite
    // that was not obtained; without a broker or its acquire function, get() stays null.
    HeldSuite(const char* name, int32 version) : name_(name), version_(version) {
        if (!sSPBasic || !sSPBasic->AcquireSuite) return;
        const void* suite = nullptr;
        if (sSPBasic->AcquireSuite(name, version, &suite) != 0) return;
        acquired_ = true;
        suite_ = static_cast<const Suite*>(suite);
    }
    ~HeldSuite() {
        if (acquired_ && sSPBasic && sSPBasic->ReleaseSuite) sSPBasic->ReleaseSuite(name_, version_);
    }
    HeldSuite(const HeldSuite&) = delete;
    HeldSuite& operator=(const HeldSuite&) = delete;

    const Suite* get() const { return suite_; }
    const Suite* operator->() const { return suite_; }

private:
    const char* name_;
    int32 version_;
    bool acquired_ = false;
    const Suite* suite_ = nullptr;
};

// A host error as a result code; an error whose low half reads 0 must not pass for success.
int16 asResult(SPErr err) {
    if (err == 0) return noErr;
    // The host error is cut to 16 bits, so an error such as 0x10000 would read as 0, that is
    // noErr; such codes become errPlugInHostInsufficient instead.
    return int16(err) != 0 ? int16(err) : int16(errPlugInHostInsufficient);
}

// A null list counts as 0.
int32 listLength(const ReadChannelDesc* list) {
    int32 n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// Asks the host for one property of a layer; `select` names the layer on the reference. Returns the
// host's answer (to be freed with the descriptor suite) or null.
template <class Select>
PIActionDescriptor getLayerProperty(DescriptorKeyID key, Select select) {
    HeldSuite<PSActionReferenceProcs> references(kPSActionReferenceSuite, kPSActionReferenceSuiteVersion);
    HeldSuite<PSBasicActionControlProcs> control(kPSBasicActionControlSuite, kPSBasicActionControlSuiteVersion);
    // Both suites must be present; each HeldSuite releases its suite on every return path.
    if (!references.get() || !control.get()) return nullptr;
    PIActionReference reference = nullptr;
    if (references->Make(&reference) != 0) return nullptr;
    PIActionDescriptor result = nullptr;
    // The && chain runs the selector and Get only after the earlier steps succeed. The reference
    // is freed in every case once Make succeeded, and the answer is kept only when all three steps
    // returned 0.
    const bool asked = references->PutProperty(reference, classProperty, key) == 0 &&
                       select(references.get(), reference) == 0 && control->Get(&result, reference) == 0;
    references->Free(reference);
    return asked ? result : nullptr;
}

}  // namespace

int16 NumberOfChannels(const FilterRecord* record) {
    if (!record) return 0;
    const ReadImageDocumentDesc* doc = record->documentInfo;
    if (!doc) return record->planes;
    // When the composite list is empty, the alpha-channel count is used instead; both lists empty
    // give 0.
    int32 n = listLength(doc->targetCompositeChannels);
    if (n == 0) n = listLength(doc->alphaChannels);
    return int16(n);
}

bool ReadLayer(ReadChannelDesc* channels, APixmap* pixmap) {
    if (!channels || !pixmap) return false;
    PixelMemoryDesc destination = pixmap->MemoryDescription();
    if (!destination.data) {
        setResult(memFullErr);
        return false;
    }
    HeldSuite<PSChannelPortsSuite1> ports(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion2);
    const PSChannelPortsSuite1* suite = ports.get();
    // The suite is used only when it has both CanRead and ReadPixelsFromLevel; otherwise reading
    // falls to readPixelsProc.
    if (suite && (!suite->CanRead || !suite->ReadPixelsFromLevel)) suite = nullptr;
    if (currentResult() != noErr) return true;

    // The filter rectangle is relative to the floating image; the document position moves it whole.
    const VPoint offset = GetFloatCoord();
    // Example: a filter rectangle with top 10 and a floating offset v of 5 reads from document row
    // 15.
    VRect readRect = GetFilterRect();
    readRect.top += offset.v;
    readRect.bottom += offset.v;
    readRect.left += offset.h;
    readRect.right += offset.h;
    // The host writes the whole rectangle: it must fit the pixmap.
    if (rectHeight(readRect) > pixmap->Height() || rectWidth(readRect) > pixmap->Width()) return false;

    const ReadPixelsProc readPixels = gFilterRecord && gFilterRecord->channelPortProcs
                                          ? gFilterRecord->channelPortProcs->readPixelsProc
                                          : nullptr;
    int plane = 0;
    // Stops at the end of the list or at the pixmap's plane count, whichever comes first, so
    // surplus channels are not read.
    for (ReadChannelDesc* channel = channels; channel && plane < pixmap->Planes(); channel = channel->next, ++plane) {
        if (suite) {
            Boolean canRead = false;
            if (const SPErr err = suite->CanRead(channel->port, &canRead)) {
                setResult(asResult(err));
                return false;
            }
            if (!canRead) {
                setResult(errPlugInHostInsufficient);
                return false;
            }
        }
        // With neither the suite nor readPixelsProc, err stays errPlugInHostInsufficient and the
        // first channel fails.
        OSErr err = errPlugInHostInsufficient;
        if (suite) {
            err = asResult(suite->ReadPixelsFromLevel(channel->port, 0, &readRect, &destination));
        } else if (readPixels) {
            // Equal source and destination rectangles ask for a one-to-one read with no scaling.
            const PSScaling scaling{readRect, readRect};
            VRect wrote = readRect;
            err = readPixels(channel->port, &scaling, &readRect, &destination, &wrote);
        }
        setResult(err);
        // Each channel lands ChannelSize bytes after the previous one, one plane each.
        destination.data = static_cast<unsigned char*>(destination.data) + pixmap->ChannelSize();
        if (err != noErr) return false;
    }
    return true;
}

bool LayerIsVisible(ReadLayerDesc* layer) {
    if (!layer || !layer->name || !sSPBasic) return false;
    HeldSuite<PSActionDescriptorProcs> descriptors(kPSActionDescriptorSuite, kPSActionDescriptorSuitePrevVersion);
    if (!descriptors.get()) return false;
    const char* name = layer->name;
    // The layer is picked by its name on the reference, so the answer concerns the layer of that
    // name.
    PIActionDescriptor answer = getLayerProperty(keyVisible, [name](const PSActionReferenceProcs* refs, PIActionReference r) {
        return refs->PutName(r, classLayer, name);
    });
    if (!answer) return false;
    Boolean hasKey = false, visible = false;
    // A missing key or a failed read leaves `known` false, and the layer counts as hidden.
    const bool known = descriptors->HasKey(answer, keyVisible, &hasKey) == 0 && hasKey &&
                       descriptors->GetBoolean(answer, keyVisible, &visible) == 0;
    descriptors->Free(answer);
    return known && visible;
}

char* TargetLayerName() {
    if (!gFilterRecord || !sSPBasic) return nullptr;
    HeldSuite<PSActionDescriptorProcs> descriptors(kPSActionDescriptorSuite, kPSActionDescriptorSuitePrevVersion);
    if (!descriptors.get()) return nullptr;
    // The layer is picked as the enumerated target, not by name.
    PIActionDescriptor answer = getLayerProperty(keyName, [](const PSActionReferenceProcs* refs, PIActionReference r) {
        return refs->PutEnumerated(r, classLayer, typeEnumerated, enumTarget);
    });
    if (!answer) return nullptr;
    char* text = nullptr;
    Boolean hasKey = false;
    uint32 length = 0;
    if (descriptors->HasKey(answer, keyName, &hasKey) == 0 && hasKey &&
        descriptors->GetStringLength(answer, keyName, &length) == 0 && length < std::numeric_limits<uint32>::max()) {
        // The zero-filled buffer holds the text plus its terminator; GetString is given length + 1
        // so it has room for that terminator.
        text = new (std::nothrow) char[size_t(length) + 1]();
        if (text && descriptors->GetString(answer, keyName, text, length + 1) != 0) {
            delete[] text;
            text = nullptr;
        }
        if (text) text[length] = 0;
    }
    descriptors->Free(answer);
    return text;
}
