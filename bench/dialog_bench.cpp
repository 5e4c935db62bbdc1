// The dialog on Qt's offscreen platform, over the in-process host, on a 12 MP picture (4000 x 3000,
// RGB), all cores:
//
// - BM_OpenDialog: from the controller's making (the window layout) to the window shown: the
//   preset lists, the whole-image fetch, the palette, the layers beneath, both previews' set-up
//   and first render. peak_MiB is the process's peak while the dialog is open (the in-memory host
//   keeps the picture and its buffers as 16-bit samples: 72 MiB of it is the host's).
// - BM_ReRender: one re-render from IDSLIDER to the repainted preview, at 600 x 450 and 100 %,
//   default and heavy settings.
//
// Heavy: two layers with interference 4, four picture inks, emboss 60, double edge on layer one,
// the colourised paper "Laid.png".
#include <benchmark/benchmark.h>
#include <omp.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_picture.h"
#include "dialog/dialog_bridge.h"
#include "dialog/dialog_main.h"
#include "dialog/dialog_state.h"
#include "dialog/dialog_wrappers.h"
#include "dialog/main_window.h"
#include "dialog/views/preview.h"
#include "engine/platform/paths.h"
#include "engine/presets/parameter_record.h"
#include "fake_host.h"
#include "fake_layers.h"
#include "host/bridge_state.h"
#include "test_paths.h"

namespace {

using qmtest::FakeHost;

constexpr int32 kWidth = 4000, kHeight = 3000;

const std::vector<uint16>& picture() {
    static const std::vector<uint16> pixels = qmtest::gradientPicture(kWidth, kHeight);
    return pixels;
}

void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void heavySettings(ParameterRecord& p) {
    p.L2Ex = 1;
    p.Intf = InterfereSubtractFromOne;
    p.ClSt = ColorSchemaPalette;
    p.NInk = 4;
    p.EmDp = 60;
    p.layer[0].EdT = EdgeDouble;
    std::strcpy(p.PrNm, "Laid.png");
    p.PrSc = PaperSchemaColorize;
}

// The bridge's side of a Start with the dialog: handles locked, data folder found, DialogActive.
class StartCall {
public:
    explicit StartCall(bool heavy) {
        host_.setImage(kWidth, kHeight, plugInModeRGBColor, 3, 8, picture());
        host_.call(filterSelectorParameters);
        qmtest::enterCall(host_);
        gDataHandle = &host_.data;
        LockHandles();
        if (heavy) heavySettings(*gParams);
        static const std::string plugin = qmtest::pluginFile().string();
        widgetBundle = plugin.c_str();
        GetPaths();
        DialogActive = 1;
    }
    ~StartCall() {
        DialogActive = 0;
        UnlockHandles();
        gFilterRecord = nullptr;
        gResult = nullptr;
        gDataHandle = nullptr;
    }
    StartCall(const StartCall&) = delete;
    StartCall& operator=(const StartCall&) = delete;

private:
    FakeHost host_;
};

// Opens the dialog and runs `whileOpen` once its window shows; the time from the controller's
// making to the window shown.
double openDialog(const std::function<void(dialogmainQm3&)>& whileOpen) {
    QElapsedTimer clock;
    clock.start();
    double seconds = 0;
    dialogmainQm3 controller;
    QTimer::singleShot(0, &controller, [&] {
        seconds = double(clock.nsecsElapsed()) / 1e9;
        if (whileOpen) whileOpen(controller);
        controller.iOKBtn->click();
    });
    controller.showWindow();
    return seconds;
}

void BM_OpenDialog(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state) {
        StartCall start(false);
        resetPeakMemory();
        const double seconds = openDialog([&](dialogmainQm3&) { peak = std::max(peak, peakMemoryMiB()); });
        state.SetIterationTime(seconds);
    }
    state.counters["width"] = kWidth;
    state.counters["height"] = kHeight;
    state.counters["threads"] = omp_get_max_threads();
    state.counters["peak_MiB"] = peak;
}

void BM_ReRender(benchmark::State& state) {
    StartCall start(state.range(0) != 0);
    openDialog([&](dialogmainQm3& c) {
        // The main preview at 600 x 450, 100 %, the picture's top left corner in view.
        c.iPreview->setFixedSize(600, 450);
        c.dialogMainWindow->resize(1400, 900);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        c.iPreview->ReInitialize();
        c.NoZoomPressed();
        IDSLIDER();  // the palette and the paper are made once, as the opening does
        for (auto _ : state) {
            IDSLIDER();
            c.iPreview->repaint();
        }
        state.counters["width"] = c.iPreview->PreviewWidth;
        state.counters["height"] = c.iPreview->PreviewHeight;
    });
    state.counters["threads"] = omp_get_max_threads();
}

BENCHMARK(BM_OpenDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReRender)->ArgName("heavy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Windows of the dialog, but none on a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
