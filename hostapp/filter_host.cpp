/*
 * Runs a filter plug-in over a document. The constructor fills the filter record, the handle and
 * suite tables and the descriptor parameters; runFilter then calls the selectors in order:
 * Parameters when needed, Prepare, Start, Continue for as long as any requested rectangle is
 * non-empty, then Finish. The plug-in's callbacks are free functions that reach the host through
 * gActiveHost, which the constructor sets, so the most recently built host receives every
 * callback. The filter reads from source_, a copy taken at construction, and writes through output
 * buffers that are committed into the caller's document before each new fill and after each
 * selector. Each call and its result is written to the trace log.
 */
#include "filter_host.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "callback_guard.h"
#include "color_picker.h"
#include "color_space.h"
#include "host_codes.h"

namespace quillmark {

using nlohmann::json;

namespace {

// The host whose record the plug-in holds: the callbacks carry no context of their own.
FilterHost* gActiveHost = nullptr;

// Each callback names the value handed to guardedBy with its call: nullptr for handles and
// pointers, 0 for sizes, memFullErr for error codes.
template <typename Result, typename Call>
Result guarded(Result failure, Call&& call) {
    return guardedBy<gActiveHost, Result>(failure, std::forward<Call>(call));
}

// A void call is wrapped as one returning 0, so it fits guardedCall's form.
template <typename Call>
void guardedVoid(Call&& call) {
    guardedCall(gActiveHost, 0, [&](FilterHost& h) {
        call(h);
        return 0;
    });
}

Handle cbNewHandle(int32 size) {
    return guarded<Handle>(nullptr, [&](FilterHost& h) { return h.newHandle(size); });
}
void cbDisposeHandle(Handle handle) {
    guardedVoid([&](FilterHost& h) { h.disposeHandle(handle); });
}
int32 cbGetHandleSize(Handle handle) {
    return guarded<int32>(0, [&](FilterHost& h) { return h.handleSize(handle); });
}
OSErr cbSetHandleSize(Handle handle, int32 size) {
    return guarded<OSErr>(memFullErr, [&](FilterHost& h) { return h.setHandleSize(handle, size); });
}
Ptr cbLockHandle(Handle handle, Boolean moveHigh) {
    return guarded<Ptr>(nullptr, [&](FilterHost& h) { return h.lockHandle(handle, moveHigh); });
}
void cbUnlockHandle(Handle handle) {
    guardedVoid([&](FilterHost& h) { h.unlockHandle(handle); });
}
OSErr cbAdvanceState() {
    return guarded<OSErr>(memFullErr, [](FilterHost& h) { return h.advanceState(); });
}
void cbProgress(int32 done, int32 total) {
    guardedVoid([&](FilterHost& h) { h.progress(done, total); });
}
// Always false: a run cannot be cancelled through the abort callback.
Boolean cbTestAbort() { return false; }
OSErr cbColorServices(ColorServicesInfo* info) {
    return guarded<OSErr>(memFullErr, [&](FilterHost& h) { return h.colorServices(info); });
}
SPErr cbAcquireSuite(const char* name, int32 version, const void** suite) {
    return guarded<SPErr>(memFullErr, [&](FilterHost& h) { return h.acquireSuite(name, version, suite); });
}
SPErr cbReleaseSuite(const char* name, int32 version) {
    return guarded<SPErr>(memFullErr, [&](FilterHost& h) { return h.releaseSuite(name, version); });
}
SPErr cbConvert8(ColorSpace from, ColorSpace to, Color8* colors, int16 count) {
    return guarded<SPErr>(memFullErr, [&](FilterHost& h) { return h.convert8(from, to, colors, count); });
}
SPErr cbConvert16(ColorSpace from, ColorSpace to, Color16* colors, int16 count) {
    return guarded<SPErr>(memFullErr, [&](FilterHost& h) { return h.convert16(from, to, colors, count); });
}

// Clamps to the int16 range: 40000 becomes 32767, -40000 becomes -32768.
int16 cut16(int32 v) { return int16(std::clamp<int32>(v, INT16_MIN, INT16_MAX)); }

// Half the physical memory, capped at INT32_MAX: 16 GiB of memory gives 8 GiB, which caps to
// 2147483647; when sysconf cannot tell, the cap itself.
int32 physicalMemoryShare() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return INT32_MAX;
    return int32(std::min<int64>(int64(pages) * pageSize / 2, INT32_MAX));
}

// The version is part of the key, so acquisitions of two versions of one suite are counted apart.
std::string suiteKey(const char* name, int32 version) { return std::string(name) + " v" + std::to_string(version); }

// A length-prefixed string: the first byte is the length n and the text is the n bytes after it;
// null gives the empty string.
std::string pascalText(const unsigned char* text) {
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

json componentsJson(const int16 c[4]) { return json::array({c[0], c[1], c[2], c[3]}); }

}  // namespace

// source_ is copied before the plug-in runs, so input buffers keep showing the original image
// while output goes into the caller's document.
FilterHost::FilterHost(PluginEntryProc entry, Document& document, const HostOptions& options, TraceLog& trace,
                       ProgressBar& progress)
    : entry_(entry), source_(duplicateDocument(document)), document_(document), options_(options), trace_(trace), progressBar_(progress) {
    // Any earlier host stops receiving callbacks from here on.
    gActiveHost = this;

    handleProcs_ = HandleProcs{1, 6, cbNewHandle, cbDisposeHandle, cbGetHandleSize, cbSetHandleSize, cbLockHandle,
                               cbUnlockHandle};
    broker_ = SPBasicSuite{cbAcquireSuite, cbReleaseSuite};
    colorSpaceSuite_ = PSColorSpaceSuite1{cbConvert8, cbConvert16};
    // The registry comes from the options when given, else from the host's own runRegistry_.
    descriptors_ = std::make_unique<DescriptorServices>(*this, options_.registry ? *options_.registry : runRegistry_,
                                                        trace_);
    // Without layers in the options, no layer services exist and offeredSuite refuses the layer
    // suites.
    if (options_.layers) layerServices_ = std::make_unique<LayerServices>(*options_.layers, *descriptors_, trace_);

    const Document& d = source_;
    record_.abortProc = cbTestAbort;
    record_.progressProc = cbProgress;
    // The 16-bit fields hold what fits; a plug-in for large images reads the 32-bit ones.
    record_.imageSize = Point{cut16(d.height), cut16(d.width)};
    record_.planes = d.planes;
    record_.filterRect = Rect{0, 0, cut16(d.height), cut16(d.width)};
    // Whatever memory the system reports, the plug-in is offered at most half of it.
    record_.maxSpace = physicalMemoryShare();
    record_.bufferSpace = 0;
    record_.isFloating = false;
    record_.haveMask = false;
    record_.autoMask = true;
    record_.imageMode = d.mode;
    record_.inputRate = record_.maskRate = 0x10000;
    record_.advanceState = cbAdvanceState;
    record_.wholeSize = record_.imageSize;
    record_.colorServices = cbColorServices;
    record_.handleProcs = &handleProcs_;
    record_.sSPBasic = &broker_;
    record_.depth = d.depth;
    // The 32-bit fields hold the full size unclamped, in the same height, width order as the
    // 16-bit Point.
    big_.imageSize32 = VPoint{d.height, d.width};
    big_.filterRect32 = VRect{0, 0, d.height, d.width};
    big_.wholeSize32 = big_.imageSize32;
    record_.bigDocumentData = &big_;
    if (layerServices_) {
        record_.documentInfo = layerServices_->documentInfo();
        record_.channelPortProcs = layerServices_->channelPortProcs();
    }

    // The filter reads its recorded step in Start and records a new one in Finish.
    descriptorParameters_.descriptorParametersVersion = 1;
    // Set here as a default; offerRecordedStep sets it again when it offers a step.
    descriptorParameters_.playInfo = options_.showDialog ? plugInDialogDisplay : plugInDialogDontDisplay;
    descriptorParameters_.recordInfo = plugInDialogOptional;
    descriptorParameters_.readDescriptorProcs = descriptors_->readProcs();
    descriptorParameters_.writeDescriptorProcs = descriptors_->writeProcs();
    record_.descriptorParameters = &descriptorParameters_;
}

FilterHost::~FilterHost() {
    if (gActiveHost == this) gActiveHost = nullptr;
}

// --- selectors ------------------------------------------------------------------------------

int16 FilterHost::callSelector(int16 selector) {
    // About hands over an AboutRecord instead of the filter record and is neither committed nor
    // followed by rectangle tracing.
    trace_.write({{"call", "selectorBegin"}, {"selector", selector}});
    int16 result = noErr;
    if (selector == filterSelectorAbout) {
        AboutRecord about{};
        about.sSPBasic = &broker_;
        // data_ is passed on every selector, so whatever the plug-in stores there persists between
        // calls.
        entry_(selector, reinterpret_cast<FilterRecord*>(&about), &data_, &result);
        progressBar_.clear();
        trace_.write({{"call", "selector"}, {"selector", selector}, {"result", result}});
        return result;
    }
    entry_(selector, &record_, &data_, &result);
    progressBar_.clear();
    // Committing after each selector means the document already holds the last buffer's output
    // when the next selector or the run's end comes.
    commitOutput();
    trace_.write({{"call", "selector"},
                  {"selector", selector},
                  {"result", result},
                  {"lockedHandles", handles_.lockedCount()},
                  {"inRect", rectJson(readRect(record_.inRect, big_.inRect32))},
                  {"outRect", rectJson(readRect(record_.outRect, big_.outRect32))},
                  {"maskRect", rectJson(readRect(record_.maskRect, big_.maskRect32))}});
    return result;
}

// About runs on its own; only unreleased suites and a trace failure are reported after it.
RunOutcome FilterHost::runAbout() {
    RunOutcome outcome;
    outcome.result = callSelector(filterSelectorAbout);
    reportUnreleasedSuites();
    if (trace_.failed()) outcome.hostError = trace_.error();
    return outcome;
}

// The recorded step is taken before the leftovers are reported; a trace failure becomes the error
// only when no other error was set.
RunOutcome FilterHost::runFilter() {
    RunOutcome outcome;
    runSelectors(outcome);
    takeRecordedStep(outcome);
    reportUnreleasedSuites();
    descriptors_->reportLeftovers();
    if (layerServices_) layerServices_->reportLeftovers();
    if (trace_.failed() && outcome.hostError.empty()) outcome.hostError = trace_.error();
    return outcome;
}

// A step stops the run on any non-zero result or a failed trace write; false means it stopped
// early.
bool FilterHost::runSelectors(RunOutcome& outcome) {
    auto step = [&](int16 selector) {
        outcome.result = callSelector(selector);
        return outcome.result == noErr && !trace_.failed();
    };
    // A new process holds no parameters; the dialog asks for them anew.
    if ((options_.showDialog || !record_.parameters) && !step(filterSelectorParameters)) return false;
    if (!step(filterSelectorPrepare)) return false;
    // The step is offered between Prepare and Start because the filter reads its recorded step in
    // Start.
    offerRecordedStep();
    if (!step(filterSelectorStart)) return false;

    // A plug-in that keeps asking for more rectangles, or for the same one, would never end.
    const int64 limit = 1024 + 4 * int64(source_.height) * (source_.planes + 1);
    constexpr int kSameRequestLimit = 16;
    int64 calls = 0;
    int sameRequests = 0;
    json lastRequest;
    while (!rectanglesEmpty()) {
        const json request = {rectJson(readRect(record_.inRect, big_.inRect32)),
                              rectJson(readRect(record_.outRect, big_.outRect32)),
                              rectJson(readRect(record_.maskRect, big_.maskRect32)),
                              record_.inLoPlane, record_.inHiPlane, record_.outLoPlane, record_.outHiPlane};
        // The first request compares against an empty value and counts 0; each identical one after
        // it counts up, so the 17th identical request in a row stops the run.
        sameRequests = request == lastRequest ? sameRequests + 1 : 0;
        lastRequest = request;
        if (calls >= limit || sameRequests >= kSameRequestLimit) {
            outcome.hostError = "the filter kept asking for more of the image after " + std::to_string(calls) +
                                " Continue calls; stopped";
            return false;
        }
        ++calls;
        // The buffers are filled for the request the previous selector left before each Continue.
        if (OSErr err = fillBuffers("fillBuffers"); err != noErr) {
            outcome.result = err;
            return false;
        }
        if (!step(filterSelectorContinue)) return false;
    }
    return step(filterSelectorFinish);
}

// A step to play is offered with the play mode the dialog option asks for. Without one, a run
// without the dialog plays an empty step that does not show it; a run with the dialog offers no
// step, so the filter shows its dialog as for a user's own call.
void FilterHost::offerRecordedStep() {
    // A step handle already present is left as it is.
    if (descriptorParameters_.descriptor) return;
    if (options_.play) {
        descriptorParameters_.playInfo = options_.showDialog ? plugInDialogDisplay : plugInDialogDontDisplay;
        descriptorParameters_.descriptor = descriptors_->stepHandle(*options_.play);
    } else if (!options_.showDialog) {
        descriptorParameters_.playInfo = plugInDialogDontDisplay;
        // An empty handle, so the filter plays with nothing and does not show its dialog.
        descriptorParameters_.descriptor = newHandle(0, "host");
    }
}

// The step the filter's Finish wrote becomes the run's recording; whatever step is left goes with
// the run.
void FilterHost::takeRecordedStep(RunOutcome& outcome) {
    const Handle step = descriptorParameters_.descriptor;
    if (!step) return;
    Descriptor recorded;
    // Only a handle the descriptor services wrote last counts as the filter's recording, so a step
    // the host offered and the filter left alone is not taken as new; a failed run records
    // nothing.
    if (outcome.ok() && step == descriptors_->lastWrittenStep() && descriptors_->readStep(step, recorded))
        outcome.recorded = std::move(recorded);
    // The handle is disposed either way and the field cleared, so it is not handed out again.
    disposeHandle(step);
    descriptorParameters_.descriptor = nullptr;
}

void FilterHost::reportUnreleasedSuites() {
    for (const auto& [name, count] : acquired_) {
        // Fully released suites are skipped; each remaining one gets a trace event and a warning.
        if (count <= 0) continue;
        trace_.write({{"call", "unreleasedSuite"}, {"suite", name}, {"count", count}});
        std::fprintf(stderr, "quillmark: warning: the filter did not release the suite %s\n", name.c_str());
    }
}

// --- rectangles and buffers -----------------------------------------------------------------

bool FilterHost::uses32BitCoordinates() const {
    // The plug-in sets this flag, and from then on the 32-bit rectangle fields are read and
    // written instead of the 16-bit ones.
    return record_.bigDocumentData && record_.bigDocumentData->PluginUsing32BitCoordinates;
}

VRect FilterHost::readRect(const Rect& r16, const VRect& r32) const {
    // The 16-bit rectangle is widened in the same top, left, bottom, right order.
    return uses32BitCoordinates() ? r32 : VRect{r16.top, r16.left, r16.bottom, r16.right};
}

void FilterHost::writeRect(Rect& r16, VRect& r32, const VRect& r) {
    // In 16-bit mode the coordinates are clamped with cut16, so a rectangle beyond 32767 is cut
    // short.
    if (uses32BitCoordinates())
        r32 = r;
    else
        r16 = Rect{cut16(r.top), cut16(r.left), cut16(r.bottom), cut16(r.right)};
}

bool FilterHost::rectanglesEmpty() const {
    // A rectangle is empty when it has no width or no height: {0, 0, 0, 100} is empty. The loop
    // ends only when all three are.
    auto empty = [](const VRect& r) { return r.right <= r.left || r.bottom <= r.top; };
    return empty(readRect(record_.inRect, big_.inRect32)) && empty(readRect(record_.outRect, big_.outRect32)) &&
           empty(readRect(record_.maskRect, big_.maskRect32));
}

OSErr FilterHost::fillBuffers(const char* call) {
    // Pending output must reach the document first, because the new output buffer may be filled
    // from the document.
    commitOutput();
    BufferRequest in{readRect(record_.inRect, big_.inRect32), record_.inLoPlane, record_.inHiPlane, record_.inputRate,
                     record_.inputPadding};
    BufferRequest out{readRect(record_.outRect, big_.outRect32), record_.outLoPlane, record_.outHiPlane, 0x10000,
                      record_.outputPadding};
    // Kept before filling, since filling may change the request and the trace shows what was
    // asked.
    const VRect askedIn = in.rect, askedOut = out.rect;
    // A request the buffer already answers is not filled again: the original image never changes,
    // and after the commit an output buffer without padding holds what the document holds.
    auto fill = [](Document& doc, BufferRequest& request, PixelBuffer& buffer, auto& held, bool stillValid) {
        // The held pair is what was asked and what was answered; an identical request gets the
        // earlier answer back without a new fill.
        if (held && held->first == request && stillValid) {
            request = held->second;
            return OSErr(noErr);
        }
        const BufferRequest asked = request;
        held.reset();
        const OSErr err = shareOrFillBuffer(doc, request, buffer);
        if (err == noErr) held.emplace(asked, request);
        return err;
    };
    // The input is always still valid because source_ never changes.
    OSErr err = fill(source_, in, inBuffer_, inHeld_, true);
    // An output buffer is reused only while insideImage holds for the document.
    if (err == noErr) err = fill(document_, out, outBuffer_, outHeld_, outBuffer_.insideImage(document_));
    // After a failure no buffer is handed out and nothing is held, so the next request fills
    // afresh.
    if (err != noErr) {
        inBuffer_ = PixelBuffer{};
        outBuffer_ = PixelBuffer{};
        inHeld_.reset();
        outHeld_.reset();
    }
    record_.inData = inBuffer_.data();
    record_.inRowBytes = inBuffer_.rowBytes;
    record_.outData = outBuffer_.data();
    record_.outRowBytes = outBuffer_.rowBytes;
    // No selection: there is no mask to hand out.
    record_.maskData = nullptr;
    record_.maskRowBytes = 0;
    // Only a handed-out output buffer is committed later.
    outputPending_ = record_.outData != nullptr;

    trace_.write({{"call", call},
                  {"result", err},
                  {"coordinates", uses32BitCoordinates() ? 32 : 16},
                  {"inRect", rectJson(askedIn)},
                  {"outRect", rectJson(askedOut)},
                  {"maskRect", rectJson(readRect(record_.maskRect, big_.maskRect32))},
                  {"inPlanes", json::array({record_.inLoPlane, record_.inHiPlane})},
                  {"outPlanes", json::array({record_.outLoPlane, record_.outHiPlane})},
                  {"inputRate", record_.inputRate},
                  {"maskRate", record_.maskRate},
                  {"inputPadding", record_.inputPadding},
                  {"outputPadding", record_.outputPadding},
                  {"maskPadding", record_.maskPadding},
                  {"inBuffer", rectJson(inBuffer_.rect)},
                  {"outBuffer", rectJson(outBuffer_.rect)},
                  {"inRowBytes", record_.inRowBytes},
                  {"outRowBytes", record_.outRowBytes}});
    return err;
}

void FilterHost::commitOutput() {
    // The flag is cleared before committing, so one fill is committed at most once.
    if (!outputPending_) return;
    outputPending_ = false;
    commitBuffer(outBuffer_, document_);
    trace_.write({{"call", "commit"},
                  {"outRect", rectJson(outBuffer_.rect)},
                  {"outPlanes", json::array({outBuffer_.loPlane, outBuffer_.hiPlane})}});
}

// The plug-in's own request for buffers fills them as the Continue loop does, traced under another
// name.
OSErr FilterHost::advanceState() { return fillBuffers("advanceState"); }

// --- handles --------------------------------------------------------------------------------

Handle FilterHost::newHandle(int32 size, const char* by) {
    // "by" names who asked; the host's own handles are traced as "host".
    const Handle h = handles_.create(size);
    trace_.write({{"call", "newHandle"}, {"size", size}, {"id", handles_.id(h)}, {"by", by}});
    return h;
}

Handle FilterHost::newHandleWith(const std::string& bytes, const char* by) {
    // A size past INT32_MAX cannot be a handle size, so no handle is made.
    if (bytes.size() > size_t(INT32_MAX)) return nullptr;
    const Handle h = newHandle(int32(bytes.size()), by);
    if (h && !bytes.empty()) {
        // The bytes are copied through a lock, then unlocked again, so the handle is left
        // unlocked.
        std::copy(bytes.begin(), bytes.end(), handles_.lock(h));
        handles_.unlock(h);
    }
    return h;
}

void FilterHost::disposeHandle(Handle h) {
    // The id is read before disposing, while the handle is still known.
    const uint64_t id = handles_.id(h);
    const bool known = handles_.dispose(h);
    trace_.write({{"call", "disposeHandle"}, {"id", id}, {"known", known}});
}

int32 FilterHost::handleSize(Handle h) {
    const int32 size = handles_.size(h);
    trace_.write({{"call", "getHandleSize"}, {"id", handles_.id(h)}, {"size", size}});
    return size;
}

OSErr FilterHost::setHandleSize(Handle h, int32 size) {
    const OSErr err = handles_.setSize(h, size);
    trace_.write({{"call", "setHandleSize"}, {"id", handles_.id(h)}, {"size", size}, {"result", err}});
    return err;
}

Ptr FilterHost::lockHandle(Handle h, Boolean moveHigh) {
    const Ptr p = handles_.lock(h);
    // moveHigh is only traced; it does not change how the handle is locked.
    trace_.write({{"call", "lockHandle"}, {"id", handles_.id(h)}, {"moveHigh", bool(moveHigh)}, {"ok", p != nullptr}});
    return p;
}

void FilterHost::unlockHandle(Handle h) {
    handles_.unlock(h);
    trace_.write({{"call", "unlockHandle"}, {"id", handles_.id(h)}});
}

// --- progress, colour services, suites ------------------------------------------------------

void FilterHost::progress(int32 done, int32 total) {
    trace_.write({{"call", "progress"}, {"done", done}, {"total", total}});
    progressBar_.show(done, total);
}

OSErr FilterHost::colorServices(ColorServicesInfo* info) {
    // A null info, or one smaller than the host's structure, is refused before any field is read.
    if (!info || info->infoSize < int32(sizeof(ColorServicesInfo))) {
        trace_.write({{"call", "colorServices"}, {"result", hostParamErr}});
        return hostParamErr;
    }
    json event = {{"call", "colorServices"},
                  {"selector", info->selector},
                  {"sourceSpace", info->sourceSpace},
                  {"resultSpace", info->resultSpace},
                  {"in", componentsJson(info->colorComponents)}};
    // Selectors other than converting and choosing a colour return hostParamErr.
    OSErr err = hostParamErr;
    if (info->selector == plugIncolorServicesConvertColor) {
        // Converts the components in place.
        err = convertServiceColor(info->sourceSpace, info->resultSpace, info->colorComponents);
    } else if (info->selector == plugIncolorServicesChooseColor) {
        const std::string prompt = pascalText(info->pickerPrompt);
        event["prompt"] = prompt;
        int16 rgb[4] = {info->colorComponents[0], info->colorComponents[1], info->colorComponents[2],
                        info->colorComponents[3]};
        // The starting colour is shown to the picker in RGB.
        err = convertServiceColor(info->sourceSpace, plugIncolorServicesRGBSpace, rgb);
        if (err == noErr) {
            std::array<int16, 3> chosen{rgb[0], rgb[1], rgb[2]};
            bool picked = false;
            // A colour given in the options wins; otherwise the picker runs only on an interactive
            // display, and with neither the choice counts as cancelled.
            if (options_.pickedColor) {
                chosen = *options_.pickedColor;
                picked = true;
            } else if (interactiveDisplay()) {
                progressBar_.clear();
                picked = pickColorInteractively(prompt, chosen);
            }
            if (!picked) {
                err = userCanceledErr;
            } else {
                // The fourth component is carried over unchanged from the request.
                int16 result[4] = {chosen[0], chosen[1], chosen[2], info->colorComponents[3]};
                err = convertServiceColor(plugIncolorServicesRGBSpace, info->resultSpace, result);
                if (err == noErr) std::copy(result, result + 4, info->colorComponents);
            }
        }
    }
    // The host never reports gamut information.
    info->resultGamutInfoValid = false;
    event["out"] = componentsJson(info->colorComponents);
    event["result"] = err;
    trace_.write(event);
    return err;
}

SPErr FilterHost::acquireSuite(const char* name, int32 version, const void** suite) {
    // A suite the host does not offer returns errPlugInHostInsufficient.
    SPErr err = errPlugInHostInsufficient;
    if (!name || !suite) {
        err = hostParamErr;
    } else {
        *suite = offeredSuite(name, version);
        if (*suite) {
            // Only successful acquisitions are counted, so releaseSuite can match them.
            ++acquired_[suiteKey(name, version)];
            err = noErr;
        }
    }
    trace_.write({{"call", "acquireSuite"}, {"name", name ? name : ""}, {"version", version}, {"result", err}});
    return err;
}

const void* FilterHost::offeredSuite(const std::string& name, int32 version) const {
    // The colour-space suite is offered only when the options enable it.
    if (name == kPSColorSpaceSuite && version == kPSColorSpaceSuiteVersion1)
        return options_.colorSpaceSuite ? &colorSpaceSuite_ : nullptr;
    if (name == kPSDescriptorRegistrySuite && version == kPSDescriptorRegistrySuiteVersion1)
        return descriptors_->registrySuite();
    // Both action descriptor versions get the same table.
    if (name == kPSActionDescriptorSuite &&
        (version == kPSActionDescriptorSuiteVersion || version == kPSActionDescriptorSuitePrevVersion))
        return descriptors_->descriptorSuite();
    // The remaining suites need layer services, which exist only when the options give layers.
    if (!layerServices_) return nullptr;
    if (name == kPSChannelPortsSuite && version == kPSChannelPortsSuiteVersion2)
        return layerServices_->channelPortsSuite();
    if (name == kPSActionReferenceSuite && version == kPSActionReferenceSuiteVersion)
        return layerServices_->referenceSuite();
    if (name == kPSBasicActionControlSuite && version == kPSBasicActionControlSuiteVersion)
        return layerServices_->controlSuite();
    return nullptr;
}

SPErr FilterHost::releaseSuite(const char* name, int32 version) {
    SPErr err = hostParamErr;
    if (name) {
        auto it = acquired_.find(suiteKey(name, version));
        // A release without an acquisition still standing returns hostParamErr, so a count never
        // goes below zero.
        if (it != acquired_.end() && it->second > 0) {
            --it->second;
            err = noErr;
        }
    }
    trace_.write({{"call", "releaseSuite"}, {"name", name ? name : ""}, {"version", version}, {"result", err}});
    return err;
}

SPErr FilterHost::convert8(ColorSpace from, ColorSpace to, Color8* colors, int16 count) {
    // The conversion itself is done by convertColors8; this call only adds the trace.
    const SPErr err = convertColors8(from, to, colors, count);
    trace_.write({{"call", "convert8"}, {"from", from}, {"to", to}, {"count", count}, {"result", err}});
    return err;
}

SPErr FilterHost::convert16(ColorSpace from, ColorSpace to, Color16* colors, int16 count) {
    // Same as convert8, for 16-bit colours through convertColors16.
    const SPErr err = convertColors16(from, to, colors, count);
    trace_.write({{"call", "convert16"}, {"from", from}, {"to", to}, {"count", count}, {"result", err}});
    return err;
}

}  // namespace quillmark
