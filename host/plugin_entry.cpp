// The two entry points the plug-in exports; the host's plug-in description names the one it calls.
// Beside them, one report for the host program's --version: the vector road of the engine.
#include <string>

#include "../engine/render/vector_isa.h"
#include "bridge_state.h"

extern "C" {

__attribute__((visibility("default"))) void PluginMain(int16 selector, FilterRecord* filterRecord, intptr_t* data,
                                                       int16* result) {
    DispatchSelector(false, selector, filterRecord, data, result);
}

// Also loads the window system's application environment before About and a dialog Start.
__attribute__((visibility("default"))) void PluginMainCocoa(int16 selector, FilterRecord* filterRecord, intptr_t* data,
                                                            int16* result) {
    DispatchSelector(true, selector, filterRecord, data, result);
}

// The vector road the engine takes in this process, e.g. "AVX2 (capped; the processor has
// AVX-512 VBMI)". It is the same for the plug-in's life: the cap is read once.
__attribute__((visibility("default"))) const char* QuillmarkVectorRoad() {
    static const std::string road = vectorRoadReport();
    return road.c_str();
}

}
