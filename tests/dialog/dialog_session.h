// A dialog run over the in-process host, as the bridge's Start makes one: the handles locked, the
// data folder found, DialogActive set. run() opens the real controller's window (offscreen) and
// calls `during` once the modal loop runs; a guard timer ends any run that `during` leaves open.
#pragma once

#include <QTimer>
#include <QtTest>
#include <functional>
#include <string>
#include <vector>

#include "bench_picture.h"
#include "dialog/controls/deferred_action.h"
#include "dialog/dialog_bridge.h"
#include "dialog/dialog_main.h"
#include "dialog/dialog_state.h"
#include "dialog/main_window.h"
#include "engine/platform/paths.h"
#include "fake_host.h"
#include "fake_layers.h"
#include "host/bridge_state.h"
#include "test_paths.h"

namespace qmtest {

class DialogSession {
public:
    // An 8-bit picture of `planes` interleaved samples (RGB, RGB with transparency, CMYK ...).
    DialogSession(int32 width, int32 height, std::vector<uint16> samples, int16 mode = plugInModeRGBColor,
                  int16 planes = 3, int32 depth = 8) {
        host.setImage(width, height, mode, planes, depth, samples);
        host.call(filterSelectorParameters);
        enterCall(host);
        gDataHandle = &host.data;
        LockHandles();
        static const std::string plugin = pluginFile().string();
        widgetBundle = plugin.c_str();
        GetPaths();
        DialogActive = 1;
    }
    // A gradient RGB picture.
    DialogSession(int32 width, int32 height) : DialogSession(width, height, gradientPicture(width, height)) {}

    ~DialogSession() {
        DialogActive = 0;
        UnlockHandles();
        gFilterRecord = nullptr;
        gParams = nullptr;
        gData = nullptr;
        gResult = nullptr;
        gDataHandle = nullptr;
        _AlwaysComposite = 0;
    }
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    // Opens the dialog; `during` runs inside its modal loop. The result of showWindow. The
    // controller stays alive (for looking at afterwards) until the session ends.
    int16_t run(const std::function<void(dialogmainQm3&)>& during) {
        controller = std::make_unique<dialogmainQm3>();
        dialogmainQm3* c = controller.get();
        duringRan = false;
        QTimer::singleShot(0, c, [this, c, during] {
            duringRan = true;
            if (during) during(*c);
        });
        // No run outlives its test.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, c, [c] {
            if (c->dialogMainWindow && c->dialogMainWindow->isVisible()) c->dialogMainWindow->done(0);
        });
        guard.start(20000);
        return c->showWindow();
    }

    ParameterRecord& record() { return *gParams; }
    // The host's out buffer as bytes (8-bit pictures).
    std::vector<uint8_t> outBytes() const {
        const FilterRecord& r = host.record;
        if (!r.outData) return {};
        const VRect out = host.big.outRect32;
        const size_t n = size_t(r.outRowBytes) * size_t(std::max(0, out.bottom - out.top));
        const auto* p = static_cast<const uint8_t*>(r.outData);
        return std::vector<uint8_t>(p, p + n);
    }
    void clearOut() {
        const FilterRecord& r = host.record;
        const VRect out = host.big.outRect32;
        if (r.outData) std::memset(r.outData, 0, size_t(r.outRowBytes) * size_t(std::max(0, out.bottom - out.top)));
    }

    FakeHost host;
    std::unique_ptr<dialogmainQm3> controller;
    bool duringRan = false;
};

}  // namespace qmtest
