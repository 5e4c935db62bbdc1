// The host side of one filter run: the FilterRecord the plug-in is handed, the selectors in the
// host's order, and every service the plug-in calls back into (handles, advanceState, progress,
// colour services, the suite broker with the descriptor and layer suites, the recorded step).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "buffer_fill.h"
#include "descriptor_suites.h"
#include "document.h"
#include "handle_table.h"
#include "layer_suites.h"
#include "progress_bar.h"
#include "registry_store.h"
#include "trace_log.h"

namespace quillmark {

struct HostOptions {
    bool showDialog = false;       // the user asked for the filter's dialog
    bool colorSpaceSuite = true;   // offer the colour-space suite
    std::optional<std::array<int16, 3>> pickedColor;  // the colour picker's answer given beforehand
    RegistryStore* registry = nullptr;  // null: a registry held in memory for the run
    std::optional<Descriptor> play;     // a recorded step to play (shown only with the dialog)
    const LayeredDocument* layers = nullptr;  // the layers of the document; the image is its target layer
};

struct RunOutcome {
    int16 result = noErr;   // the plug-in's last result
    std::string hostError;  // set when the host itself stopped the run
    std::optional<Descriptor> recorded;  // the step the plug-in recorded in Finish
    bool ok() const { return result == noErr && hostError.empty(); }
};

class FilterHost {
public:
    // The document is the image the plug-in filters; on success it holds the result.
    FilterHost(PluginEntryProc entry, Document& document, const HostOptions& options, TraceLog& trace,
               ProgressBar& progress);
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    RunOutcome runAbout();
    // Parameters (when wanted), Prepare, Start, Continue until the plug-in leaves its rectangles
    // empty, Finish. The first non-zero result ends the run.
    RunOutcome runFilter();

    // Services the plug-in calls (through the record's function pointers).
    Handle newHandle(int32 size, const char* by = "plugin");
    // A new handle holding `bytes`; null when memory runs out.
    Handle newHandleWith(const std::string& bytes, const char* by);
    void disposeHandle(Handle h);
    int32 handleSize(Handle h);
    OSErr setHandleSize(Handle h, int32 size);
    Ptr lockHandle(Handle h, Boolean moveHigh);
    void unlockHandle(Handle h);
    OSErr advanceState();
    void progress(int32 done, int32 total);
    OSErr colorServices(ColorServicesInfo* info);
    SPErr acquireSuite(const char* name, int32 version, const void** suite);
    SPErr releaseSuite(const char* name, int32 version);
    SPErr convert8(ColorSpace from, ColorSpace to, Color8* colors, int16 count);
    SPErr convert16(ColorSpace from, ColorSpace to, Color16* colors, int16 count);

    const FilterRecord& record() const { return record_; }
    const HandleTable& handles() const { return handles_; }

private:
    int16 callSelector(int16 selector);
    bool runSelectors(RunOutcome& outcome);
    bool uses32BitCoordinates() const;
    VRect readRect(const Rect& r16, const VRect& r32) const;
    void writeRect(Rect& r16, VRect& r32, const VRect& r);
    bool rectanglesEmpty() const;
    OSErr fillBuffers(const char* call);
    void commitOutput();
    void offerRecordedStep();
    void takeRecordedStep(RunOutcome& outcome);
    void reportUnreleasedSuites();
    const void* offeredSuite(const std::string& name, int32 version) const;

    PluginEntryProc entry_;
    Document source_;        // the image as it was: every input buffer reads it (the plug-in only reads its input)
    Document& document_;     // the image being filtered: output buffers read and write it
    HostOptions options_;
    TraceLog& trace_;
    ProgressBar& progressBar_;

    FilterRecord record_{};
    BigDocumentStruct big_{};
    HandleProcs handleProcs_{};
    SPBasicSuite broker_{};
    PSColorSpaceSuite1 colorSpaceSuite_{};
    PIDescriptorParameters descriptorParameters_{};
    intptr_t data_ = 0;

    HandleTable handles_;
    RegistryStore runRegistry_;  // used when the options name no registry
    std::unique_ptr<DescriptorServices> descriptors_;
    std::unique_ptr<LayerServices> layerServices_;  // only for a layered document
    PixelBuffer inBuffer_, outBuffer_;
    // The requests the buffers were filled for, as the plug-in asked and as served, while the
    // buffers hold them.
    std::optional<std::pair<BufferRequest, BufferRequest>> inHeld_, outHeld_;
    bool outputPending_ = false;
    std::map<std::string, int32> acquired_;
};

}  // namespace quillmark
