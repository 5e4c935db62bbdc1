// The host bridge's call-scoped globals and the plug-in's scratch record in the data handle.
#pragma once

#include "../engine/platform/hooks.h"
#include "../engine/presets/parameter_record.h"
#include "../sdk/filter_sdk.h"

#pragma pack(push, 2)
struct FilterDataRecord {
    Rect proxyRect;     // proxy rectangle of the whole-image fetch and the preview set-up
    uint8 showDialog;   // show-dialog default; 1 whenever the handles are (re)created
};
#pragma pack(pop)

inline constexpr int32 kParameterHandleSize = 532;
inline constexpr int32 kDataHandleSize = 20;
static_assert(sizeof(ParameterRecord) == kParameterHandleSize);
static_assert(sizeof(FilterDataRecord) <= kDataHandleSize);

extern FilterRecord* gFilterRecord;  // the host's record of the current call (none during About)
extern intptr_t* gDataHandle;        // the host's data slot of the current call
extern int16* gResult;               // the host's result variable of the current call
extern SPBasicSuite* sSPBasic;       // the host's suite broker of the current call
extern FilterDataRecord* gData;      // the locked data handle
extern uint8 _UsePPC;                // byte-order flag: 0xFF at load, 0 after DetectPPC

// Stores a result code for the current call (when the host gave a result variable).
inline void setResult(int16 code) {
    if (gResult) *gResult = code;
}
inline int16 currentResult() { return gResult ? *gResult : int16(noErr); }

// RGB and CMYK at 8 or 16 bits per channel.
bool IsSupportedImageMode(int32 mode);

bool LockHandles();  // false after storing -30100 or -108
void UnlockHandles();
void DetectPPC();

void DoAbout();
void DoParameters();
void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();
uint8 DoUI();

// The selector dispatch behind both entry points; `cocoa` adds the window-system loading of the
// second one.
void DispatchSelector(bool cocoa, int16 selector, FilterRecord* filterRecord, intptr_t* data, int16* result);

extern "C" {
void PluginMain(int16 selector, FilterRecord* filterRecord, intptr_t* data, int16* result);
void PluginMainCocoa(int16 selector, FilterRecord* filterRecord, intptr_t* data, int16* result);
}
