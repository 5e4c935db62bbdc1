#include "final_render.h"

#include "../dialog/dialog_bridge.h"
#include "../engine/platform/paths.h"
#include "../sdk/filter_utilities.h"
#include "bridge_state.h"

void StartWithAdvanceState() {
    FilterRecord* fr = gFilterRecord;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16(fr->planes - 1);
    GetPaths();
    const VRect filter = GetFilterRect();
    SetInRect(filter);
    SetOutRect(filter);
    SetMaskRect(filter);
    fr->inputRate = fr->maskRate = 0x10000;
    if (fr->advanceState) fr->advanceState();
    if (currentResult() == noErr) DoFilter();
    PISetRect(&fr->inRect, 0, 0, 0, 0);
    PISetRect(&fr->outRect, 0, 0, 0, 0);
    PISetRect(&fr->maskRect, 0, 0, 0, 0);
}

void DoFilter() { setResult(noErr); }

void SETPROGRESSOR(float done, float total) {
    if (DialogActive == 1) {
        SETPROGRESSOR_DLG(done, total);
        return;
    }
    if (gFilterRecord && gFilterRecord->progressProc) gFilterRecord->progressProc(int32(done), int32(total));
}

void EngineDelete() {}
