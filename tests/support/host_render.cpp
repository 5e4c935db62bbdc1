/*
 * Runs one filter render on a fresh host holding an 8-bit RGB picture: Parameters first, then the
 * caller's edit to the parameter record, then Prepare and Start. It returns the host's image
 * afterwards.
 */
#include "host_render.h"

#include <string>

#include "engine/platform/paths.h"
#include "fake_host.h"
#include "test_paths.h"

namespace qmtest {

std::vector<uint16> renderThroughHost(int32 width, int32 height, const std::vector<uint16>& rgb,
                                      const std::function<void(ParameterRecord&)>& edit) {
    FakeHost host;
    host.setImage(width, height, plugInModeRGBColor, 3, 8, rgb);
    host.offerDescriptorParameters(true, plugInDialogDontDisplay);
    // Static so that the pointer stored in widgetBundle stays valid after this call returns.
    static const std::string plugin = pluginFile().string();
    widgetBundle = plugin.c_str();
    // A nonzero selector result returns the empty vector before any edit runs.
    if (host.call(filterSelectorParameters) != 0) return {};
    // The bytes of the parameters handle are taken as the ParameterRecord, so the edit changes the
    // settings that Prepare and Start read.
    edit(*reinterpret_cast<ParameterRecord*>(reinterpret_cast<FakeHost::HandleData*>(host.record.parameters)->bytes.data()));
    if (host.call(filterSelectorPrepare) != 0 || host.call(filterSelectorStart) != 0) return {};
    return host.image();
}

}  // namespace qmtest
