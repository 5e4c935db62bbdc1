#include "persistence.h"

#include "bridge_state.h"

int16 ReadRegistryParameters() { return sSPBasic ? int16(noErr) : int16(errPlugInHostInsufficient); }

int16 WriteRegistryParameters() { return sSPBasic ? int16(noErr) : int16(errPlugInHostInsufficient); }

bool ScriptWillShowDialog() {
    const bool fallback = gData ? gData->showDialog != 0 : true;
    if (!gFilterRecord) return fallback;
    const PIDescriptorParameters* dp = gFilterRecord->descriptorParameters;
    if (!dp || !dp->readDescriptorProcs || !dp->descriptor) return fallback;
    return dp->playInfo == plugInDialogDisplay;
}

int16 ReadScriptParameters(uint8* show) {
    if (!show) return errMissingParameter;
    *show = ScriptWillShowDialog() ? 1 : 0;
    ResetPaletteAndTextures();
    return noErr;
}

int16 WriteScriptParameters() { return noErr; }
