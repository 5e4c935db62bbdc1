// The two entry points the plug-in exports; the host's plug-in description names the one it calls.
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

}
