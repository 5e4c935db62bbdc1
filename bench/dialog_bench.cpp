// The dialog on Qt's offscreen platform, over the in-process host, on a 12 MP picture (4000 x 3000,
// RGB), all cores:
//
// - BM_OpenDialog: from the controller's making (the window layout) to the window shown: the
//   preset lists, the whole-image fetch, the palette, the layers beneath, both previews' set-up
//   and first render. host_ms is the part of it spent in the host's advanceState (the in-memory
//   host copies the whole picture into fresh buffers, sample by sample); the dialog's own share is
//   the time less host_ms. peak_MiB is the process's peak while the dialog is open (the in-memory
//   host keeps the picture and its buffers as 16-bit samples: 72 MiB of it is the host's).
// - BM_ReRender: one re-render from IDSLIDER to the repainted preview, at 600 x 450 and 100 %,
//   default and heavy settings.
// - BM_SliderToPreview: one change of the Engraving page's width slider (an arrow key on its track,
//   which acts at once, as the end of a drag does) through its change handler to the repainted
//   preview, same view and settings. With heavy settings the page edits Layer One with "Always
//   composite" on, so the preview still draws both layers. median_ms is the median change.
//
// Heavy: two layers with interference 4, four picture inks, emboss 60, double edge on layer one,
// the colourised paper "Laid.png".
#include <benchmark/benchmark.h>
#include <omp.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_measures.h"
#include "bench_picture.h"
#include "dialog/dialog_bridge.h"
#include "dialog/dialog_main.h"
#include "dialog/dialog_state.h"
#include "dialog/dialog_wrappers.h"
#include "dialog/controls/my_slider.h"
#include "dialog/main_window.h"
#include "dialog/controls/clickable_text.h"
#include "dialog/views/layer_tabs.h"
#include "dialog/views/preview.h"
#include "host/bridge_state.h"
#include "tests/dialog/dialog_session.h"

namespace {


constexpr int32 kWidth = 4000, kHeight = 3000;

const std::vector<uint16>& picture() {
    static const std::vector<uint16> pixels = qmtest::gradientPicture(kWidth, kHeight);
    return pixels;
}

// Time spent inside the host's advanceState: the in-memory host copies the picture sample by
// sample into fresh buffers, a cost of the host, not of the dialog.
double hostSeconds = 0;
AdvanceStateProc hostAdvance = nullptr;
OSErr timedAdvance() {
    QElapsedTimer clock;
    clock.start();
    const OSErr result = hostAdvance();
    hostSeconds += double(clock.nsecsElapsed()) / 1e9;
    return result;
}

// The bridge's side of a Start with the dialog (the test's dialog session over the in-memory
// host), the host's advanceState timed.
class StartCall {
public:
    explicit StartCall(bool heavy) : session_(kWidth, kHeight, picture()) {
        hostAdvance = session_.host.record.advanceState;
        session_.host.record.advanceState = timedAdvance;
        if (heavy) qmtest::heavySettings(*gParams);
    }

private:
    qmtest::DialogSession session_;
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
    double peak = 0, host = 0;
    for (auto _ : state) {
        StartCall start(false);
        qmtest::resetPeakMemory();
        double hostAtShow = 0;
        hostSeconds = 0;
        const double seconds = openDialog([&](dialogmainQm3&) {
            hostAtShow = hostSeconds;
            peak = std::max(peak, qmtest::peakMemoryMiB());
        });
        host += hostAtShow;
        state.SetIterationTime(seconds);
    }
    // The share of the time above spent in the host's advanceState, per opening.
    state.counters["host_ms"] = 1000.0 * host / double(state.iterations());
    state.counters["width"] = kWidth;
    state.counters["height"] = kHeight;
    state.counters["threads"] = omp_get_max_threads();
    state.counters["peak_MiB"] = peak;
}

// The main preview at 600 x 450, 100 %, the picture's top left corner in view, rendered once (the
// palette and the paper are made once, as the opening does).
void showPreviewAt100(dialogmainQm3& c) {
    c.iPreview->setFixedSize(600, 450);
    c.dialogMainWindow->resize(1400, 900);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    c.iPreview->ReInitialize();
    c.NoZoomPressed();
    IDSLIDER();
}

void BM_ReRender(benchmark::State& state) {
    StartCall start(state.range(0) != 0);
    openDialog([&](dialogmainQm3& c) {
        showPreviewAt100(c);
        for (auto _ : state) {
            IDSLIDER();
            c.iPreview->repaint();
        }
        state.counters["width"] = c.iPreview->PreviewWidth;
        state.counters["height"] = c.iPreview->PreviewHeight;
    });
    state.counters["threads"] = omp_get_max_threads();
}

void BM_SliderToPreview(benchmark::State& state) {
    const bool heavy = state.range(0) != 0;
    StartCall start(heavy);
    openDialog([&](dialogmainQm3& c) {
        c.iTabView->setCurrentIndex(DialogPageEngraving);
        if (heavy) {
            // Two layers lock the page in Composite: edit Layer One and keep seeing both.
            c.iLayersUI->HitControl(c.iLayersUI->SLayerOne);
            c.iAlwaysComposite->click();
        }
        showPreviewAt100(c);
        MySliderQm3& width = *c.SWidth;
        if (!width.isEnabled()) {
            state.SkipWithError("the width slider is disabled");
            return;
        }
        const float first = width.Value();
        int changes = 0;
        bool up = true;
        std::vector<double> each;
        QElapsedTimer clock;
        for (auto _ : state) {
            clock.start();
            // Up one, then back: every step is a change.
            QKeyEvent key(QEvent::KeyPress, up ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
            QApplication::sendEvent(width.iSlider(), &key);
            c.iPreview->repaint();
            each.push_back(double(clock.nsecsElapsed()) / 1e6);
            up = !up;
            changes += width.Value() != first ? 1 : 0;
        }
        // On a shared machine a few changes wait for a core; the median change says more than the mean.
        if (!each.empty()) {
            std::nth_element(each.begin(), each.begin() + each.size() / 2, each.end());
            state.counters["median_ms"] = each[each.size() / 2];
        }
        // Each step went through the handler into the record, not only into the slider.
        if (changes == 0 || gParams->layer[0].Wdt != width.Value()) state.SkipWithError("the width did not reach the record");
        state.counters["width"] = c.iPreview->PreviewWidth;
        state.counters["height"] = c.iPreview->PreviewHeight;
    });
    state.counters["threads"] = omp_get_max_threads();
}

BENCHMARK(BM_OpenDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReRender)->ArgName("heavy")->Arg(0)->Arg(1)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderToPreview)->ArgName("heavy")->Arg(0)->Arg(1)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Windows of the dialog, but none on a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return qmbench::runBenchmarks(argc, argv);
}
