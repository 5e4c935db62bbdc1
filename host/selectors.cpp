/*
 * Runs the filter side of each host call. DispatchSelector stores the host's pointers in the
 * globals below and routes the selector to one handler. Parameters and Prepare create any missing
 * parameter or data handle and load the defaults. Start shows the dialog when the script asks for
 * it and then begins filtering. Continue asks for nothing more, and Finish saves the parameters to
 * the script and the registry. Apart from About, which gets an AboutRecord instead of a filter
 * record, handles are locked inside a call and unlocked when DispatchSelector returns.
 */
#include <algorithm>
#include <iterator>

#include "dialog_hooks.h"
#include "../engine/platform/alerts.h"
#include "../engine/platform/paths.h"
#include "../engine/platform/system_version.h"
#include "../engine/render/halftone.h"
#include "../sdk/filter_utilities.h"
#include "bridge_state.h"
#include "final_render.h"
#include "persistence.h"

// The current call's host pointers, replaced at the start of every DispatchSelector; the helpers
// below read them instead of taking arguments.
FilterRecord* gFilterRecord = nullptr;
intptr_t* gDataHandle = nullptr;
int16* gResult = nullptr;
SPBasicSuite* sSPBasic = nullptr;
FilterDataRecord* gData = nullptr;
// 0xFF means not yet detected: DetectPPC turns it into 0 and leaves any other value alone.
uint8 _UsePPC = 0xFF;

namespace {

// Null both when the host gave no slot and when the slot holds no handle yet.
Handle dataHandle() { return gDataHandle ? reinterpret_cast<Handle>(*gDataHandle) : nullptr; }

// Every one of these three procs is called below, so a host missing any of them is reported as
// memFullErr.
bool haveHandleProcs() {
    return gFilterRecord && gFilterRecord->handleProcs && gFilterRecord->handleProcs->newProc &&
           gFilterRecord->handleProcs->lockProc && gFilterRecord->handleProcs->unlockProc;
}

// Steps 1 and 2 of Parameters: create whichever handle is missing.
void createMissingHandles() {
    if (!haveHandleProcs()) {
        setResult(memFullErr);
        return;
    }
    // An existing parameters handle is kept, so parameters from an earlier call survive.
    if (!gFilterRecord->parameters) {
        gFilterRecord->parameters = gFilterRecord->handleProcs->newProc(kParameterHandleSize);
        if (!gFilterRecord->parameters) setResult(memFullErr);
    }
    // With no slot at all no data handle is made, and LockHandles then fails with
    // filterBadParameters.
    if (gDataHandle && !*gDataHandle) {
        Handle h = gFilterRecord->handleProcs->newProc(kDataHandleSize);
        *gDataHandle = reinterpret_cast<intptr_t>(h);
        if (!h) setResult(memFullErr);
    }
}

// Step 3 of Parameters: lock and load the defaults.
void lockAndLoadDefaults() {
    // After a failed allocation above, the result already holds memFullErr, so no defaults are
    // written into a handle that does not exist.
    if (currentResult() != noErr || !LockHandles()) return;
    gData->showDialog = 1;
    static constexpr int32 kReservedBlock[8] = {100, 100, 828, 602, 100, 100, 400, 450};
    // Exactly eight int32 values are copied, so gParams->reserved must hold at least eight.
    std::copy(std::begin(kReservedBlock), std::end(kReservedBlock), gParams->reserved);
    HTElementCreated = 0;
    ResetParameters();
}

void readSystemVersion() { Gestalt_my(0x73797376 /* 'sysv' */, &OSXVersion); }

}  // namespace

// Bit n of 0x2818 admits mode n, so modes 3, 4, 11 and 13 pass. For mode 5, (0x2818 >> 5) & 1 is
// 0. Negative modes and modes above 13 fail before the shift.
bool IsSupportedImageMode(int32 mode) { return mode >= 0 && mode <= 13 && ((0x2818 >> mode) & 1); }

void DetectPPC() {
    if (_UsePPC == 0xFF) _UsePPC = 0;
}

// On failure it sets the result itself, so callers only return. On success gParams and gData stay
// valid until UnlockHandles.
bool LockHandles() {
    if (!gFilterRecord || !gFilterRecord->parameters || !dataHandle()) {
        setResult(filterBadParameters);
        return false;
    }
    if (!haveHandleProcs()) {
        setResult(memFullErr);
        return false;
    }
    gParams = reinterpret_cast<ParameterRecord*>(gFilterRecord->handleProcs->lockProc(gFilterRecord->parameters, true));
    gData = reinterpret_cast<FilterDataRecord*>(gFilterRecord->handleProcs->lockProc(dataHandle(), true));
    if (!gParams || !gData) {
        setResult(memFullErr);
        return false;
    }
    return true;
}

// It checks only that the handles exist, not that they were locked, so DispatchSelector can call
// it after any outcome.
void UnlockHandles() {
    if (!gFilterRecord || !gFilterRecord->handleProcs || !gFilterRecord->handleProcs->unlockProc) return;
    if (Handle h = dataHandle()) gFilterRecord->handleProcs->unlockProc(h);
    if (gFilterRecord->parameters) gFilterRecord->handleProcs->unlockProc(gFilterRecord->parameters);
}

void DoAbout() { ShowAboutDlg(); }

void DoParameters() {
    createMissingHandles();
    lockAndLoadDefaults();
}

void DoPrepare() {
    // If Parameters already made both handles they are only locked; otherwise they are built with
    // defaults, just as Parameters would build them.
    if (gFilterRecord->parameters && dataHandle()) {
        LockHandles();
    } else {
        createMissingHandles();
        lockAndLoadDefaults();
    }
    gFilterRecord->bufferSpace = 0;
    const VRect filter = GetFilterRect();
    const int32 planes = gFilterRecord->planes + (gFilterRecord->maskData ? 1 : 0);
    // Two bytes a sample, with a mask plane counted as one more plane, over at most 256 x 256
    // pixels. Example: 3 planes plus a mask over a 1000 x 100 filter gives 2*4*256*100 = 204800.
    const int32 need = 2 * planes * std::min<int32>(rectWidth(filter), 256) * std::min<int32>(rectHeight(filter), 256);
    // maxSpace is only ever lowered; a host offering less keeps its own figure.
    if (need < gFilterRecord->maxSpace) gFilterRecord->maxSpace = need;
}

uint8 DoUI() { return ShowDialogMain() == 1 ? 1 : 0; }

void DoStart() {
    if (!LockHandles()) return;
    ReadRegistryParameters();
    // Restored on either kind of cancel (unsupported mode or a dismissed dialog), so a cancelled
    // Start leaves this byte as it was before the script was read.
    const uint8 savedByte = gParams->reservedCancelByte;
    uint8 show = 0;
    const int16 code = ReadScriptParameters(&show);

    if (!FindPluginBundle()) DebugAlert("CFBundleGetBundleWithIdentifier FALSE");

    // The dialog path runs only if the script parameters were read cleanly and ask for it;
    // otherwise filtering starts directly.
    if (code == noErr && show) {
        if (!IsSupportedImageMode(gFilterRecord->imageMode)) {
            DebugAlert("This Mode is Not Supported by the Plug-in");
            gParams->reservedCancelByte = savedByte;
            setResult(userCanceledErr);
            return;
        }
        GetPaths();
        DialogActive = 1;
        const uint8 ok = DoUI();
        DialogActive = 0;
        if (ok) {
            StartWithAdvanceState();
        } else {
            gParams->reservedCancelByte = savedByte;
            setResult(userCanceledErr);
        }
        return;
    }
    StartWithAdvanceState();
}

void DoContinue() {
    // Setting all three rectangles empty asks the host for no further buffers.
    const VRect empty{0, 0, 0, 0};
    SetInRect(empty);
    SetOutRect(empty);
    SetMaskRect(empty);
}

void DoFinish() {
    if (!LockHandles()) return;
    WriteScriptParameters();
    WriteRegistryParameters();
}

void DispatchSelector(bool cocoa, int16 selector, FilterRecord* filterRecord, intptr_t* data, int16* result) {
    gResult = result;
    gDataHandle = data;
    if (selector == filterSelectorAbout) {
        // The host passes its About record here; nothing may read it as a filter record.
        gFilterRecord = nullptr;
        // The same pointer argument is read as an AboutRecord, and only its sSPBasic is used.
        const auto* about = reinterpret_cast<const AboutRecord*>(filterRecord);
        sSPBasic = about ? about->sSPBasic : nullptr;
        DetectPPC();
        readSystemVersion();
        if (cocoa) LoadApplicationEnvironment();
        DoAbout();
        return;
    }
    gFilterRecord = filterRecord;
    if (!filterRecord) {
        setResult(filterBadParameters);
        return;
    }
    sSPBasic = filterRecord->sSPBasic;
    if (filterRecord->bigDocumentData) filterRecord->bigDocumentData->PluginUsing32BitCoordinates = 1;
    // The comparison is unsigned, so a negative selector such as -1 (65535) also ends here with
    // only an unlock.
    if (static_cast<uint16>(selector) > filterSelectorFinish) {
        UnlockHandles();
        return;
    }
    DetectPPC();
    switch (selector) {
        case filterSelectorParameters: DoParameters(); break;
        case filterSelectorPrepare: DoPrepare(); break;
        case filterSelectorStart:
            readSystemVersion();
            // The window system is loaded before a Start that will show the dialog.
            if (cocoa && LockHandles() && ScriptWillShowDialog()) LoadApplicationEnvironment();
            DoStart();
            break;
        case filterSelectorContinue: DoContinue(); break;
        case filterSelectorFinish: DoFinish(); break;
        default: break;
    }
    // Every selector that reaches the switch leaves here with its handles unlocked, whatever the
    // handler's result.
    UnlockHandles();
}
