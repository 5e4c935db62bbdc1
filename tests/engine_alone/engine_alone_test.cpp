// The engine linked on its own (no Qt, no host bridge, no dialog): it renders with the headless
// answers, and reaches a dialog only through the hooks one installs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/hooks.h"
#include "engine/platform/paths.h"
#include "engine/presets/parameter_record.h"
#include "engine/presets/preset_file.h"
#include "engine/presets/preset_lists.h"
#include "engine/render/engine_state.h"
#include "engine/render/palette.h"
#include "engine/render/render_driver.h"
#include "engine/render/texture.h"

namespace {

// A dialog as the engine sees it: answers set by the test, calls counted.
struct FakeDialog {
    // The value layersUIState returns; tests set it before each render.
    static inline int16_t view = 0;
    static inline std::string name;
    // Both the name and this answer persist across scopes, because DialogInstalled resets neither.
    static inline int16_t nameResult = SaveNameCancelled;
    static inline std::vector<uint8_t> redrawnLists;
    static inline int synchs = 0;

    static int16_t layersUIState() { return view; }
    // Fixed at 17 and 23, so a test can tell the dialog's answers from the headless 0.
    static int32_t previewStarti() { return 17; }
    static int32_t previewStartj() { return 23; }
    // Copies the set name, at most kSaveNameCapacity - 1 bytes, and returns the set answer; the
    // list kind is ignored.
    static int16_t saveName(char* buffer, uint8_t) {
        std::strncpy(buffer, name.c_str(), kSaveNameCapacity - 1);
        return nameResult;
    }
    static void updateTableView(uint8_t kind) { redrawnLists.push_back(kind); }
    static void layersUISynch() { ++synchs; }

    // Positional aggregate initialization, so the order must follow the members of DialogHooks.
    static constexpr DialogHooks kHooks{layersUIState, previewStarti, previewStartj, saveName, updateTableView,
                                        layersUISynch};
};

// Installs the fake dialog for one scope; the headless answers come back at its end.
struct DialogInstalled {
    // Resets the view and the counters, so each scope starts from view 0 with nothing recorded.
    DialogInstalled() {
        FakeDialog::view = 0;
        FakeDialog::redrawnLists.clear();
        FakeDialog::synchs = 0;
        SetDialogHooks(&FakeDialog::kHooks);
    }
    ~DialogInstalled() { SetDialogHooks(nullptr); }
};

std::vector<float> gProgress;
void recordProgress(float done, float total) {
    gProgress.push_back(done);
    gProgress.push_back(total);
}

struct ProgressInstalled {
    ProgressInstalled() {
        gProgress.clear();
        SetProgressHook(recordProgress);
    }
    ~ProgressInstalled() { SetProgressHook(nullptr); }
};

class EngineAlone : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is zeroed and set as gParams before ResetParameters, so the engine's
        // parameters live in this fixture.
        std::memset(&record, 0, sizeof record);
        gParams = &record;
        ResetParameters();
        DialogActive = 0;
        _AlwaysComposite = 0;
        ScaleF = 1.0f;
        Starti = Startj = 0;
        _width = _widthIn = 48;
        _height = _heightIn = 36;
        // Four bytes per pixel with no row padding: 48 × 4 = 192.
        _rowbytes = 4 * _width;
        _widthSCALE = 3 * _width;
        _heightSCALE = 3 * _height;
        wholePictureFrame();
        // Once the planes exist, the loop fills _byte1 with a gradient; for example pixel (10, 4)
        // is (50, 28, 42, 255).
        ASSERT_TRUE(makeEnginePlanes(false));
        for (int32_t y = 0; y < _height; ++y)
            for (int32_t x = 0; x < _width; ++x) {
                uint8_t* p = _byte1 + 4 * (size_t(y) * size_t(_width) + size_t(x));
                p[0] = uint8_t(x * 5), p[1] = uint8_t(y * 7), p[2] = uint8_t((x + y) * 3), p[3] = 255;
            }
    }
    void TearDown() override {
        // gParams is cleared because the record dies with the fixture.
        EngineDelete();
        disposeEngineBuffer(_byteOpacity);
        gParams = nullptr;
        _AlwaysComposite = 0;
    }

    std::vector<uint8_t> render() {
        _PaletteCreated = 0;
        EXPECT_TRUE(doEngine());
        // Copies the canvas so it can be compared after later renders overwrite _byte.
        return std::vector<uint8_t>(_byte, _byte + 4 * canvasPixels());
    }

    ParameterRecord record{};
};

TEST(EngineAloneProcess, LoadsNoQt) {
    // Lists the libraries mapped into this process; `read` proves the list was not empty.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    bool read = false;
    while (std::getline(maps, line)) {
        read = true;
        EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
    }
    EXPECT_TRUE(read);
}

TEST_F(EngineAlone, HeadlessAnswersWhileNoDialogIsInstalled) {
    EXPECT_EQ(GetLayersUIState(), 0);
    EXPECT_EQ(GetPreviewStarti(), 0);
    EXPECT_EQ(GetPreviewStartj(), 0);
    char name[kSaveNameCapacity] = "untouched";
    EXPECT_EQ(GetSaveName(name, kListUser), SaveNameCancelled);
    SETPROGRESSOR(5, 100);  // goes nowhere, and does not fail
    {
        const DialogInstalled dialog;
        EXPECT_EQ(GetPreviewStarti(), 17);
        EXPECT_EQ(GetPreviewStartj(), 23);
    }
    EXPECT_EQ(GetPreviewStarti(), 0) << "removing the dialog brings the headless answers back";

    // A dialog that answers only some calls leaves the others headless.
    static constexpr DialogHooks kOriginOnly{.previewStarti = FakeDialog::previewStarti};
    SetDialogHooks(&kOriginOnly);
    EXPECT_EQ(GetPreviewStarti(), 17);
    EXPECT_EQ(GetPreviewStartj(), 0);
    EXPECT_EQ(GetLayersUIState(), 0);
    EXPECT_EQ(GetSaveName(name, kListUser), SaveNameCancelled);
    UpdateTableView(kListUser);
    LayersUISynch();
    SetDialogHooks(nullptr);
}

TEST_F(EngineAlone, RendersAndReportsProgressThroughTheInstalledHook) {
    const ProgressInstalled progress;
    const std::vector<uint8_t> canvas = render();
    uint8_t lo = 255, hi = 0;
    // Different lowest and highest red values show the gradient reached the canvas.
    for (size_t i = 0; i < canvas.size(); i += 4) lo = std::min(lo, canvas[i]), hi = std::max(hi, canvas[i]);
    EXPECT_LT(lo, hi) << "the pattern is drawn";
    ASSERT_FALSE(gProgress.empty());
    // Each report must have done ≤ total.
    for (size_t i = 0; i < gProgress.size(); i += 2) EXPECT_LE(gProgress[i], gProgress[i + 1]);
}

// The layer view the dialog answers picks the layers drawn; the always-composite switch makes
// views 1 and 2 count as the composite when a second layer exists.
TEST_F(EngineAlone, LayerViewComesFromTheDialog) {
    record.L2Ex = 1;
    record.layer[1].Gmt = 8;
    record.layer[1].Ang = 75.0f;
    const DialogInstalled dialog;
    std::vector<uint8_t> byView[3];
    for (int16_t view = 0; view < 3; ++view) {
        FakeDialog::view = view;
        byView[view] = render();
    }
    EXPECT_NE(byView[0], byView[1]);
    EXPECT_NE(byView[0], byView[2]);
    EXPECT_NE(byView[1], byView[2]);

    struct Case {
        const char* name;
        int16_t view;
        uint8_t alwaysComposite;
        int expected;
    };
    const Case cases[] = {
        {"layer one alone", 1, 0, 1},
        {"layer two alone", 2, 0, 2},
        {"layer one, always composite", 1, 1, 0},
        {"layer two, always composite", 2, 1, 0},
    };
    // Views 1 and 2 alone give their own render; with _AlwaysComposite set, either gives view 0's.
    for (const Case& c : cases) {
        FakeDialog::view = c.view;
        _AlwaysComposite = c.alwaysComposite;
        EXPECT_EQ(render(), byView[c.expected]) << c.name;
    }
    _AlwaysComposite = 0;
    SetDialogHooks(nullptr);
    // With no hooks the layer state reads 0, the same as view 0.
    EXPECT_EQ(render(), byView[0]) << "without a dialog every layer is drawn";
}

// The preset writer and reader reach the dialog's name prompt, list and layer tabs through the
// hooks only.
TEST_F(EngineAlone, PresetsAskTheDialog) {
    // The process id keeps concurrent runs apart; leftovers from an earlier run are removed first.
    const std::filesystem::path root =
        std::filesystem::path(::testing::TempDir()) / ("engine_alone_presets_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "User");
    const std::string presets = root.string() + "/";
    // The path and its terminator must fit; the memcpy copies size + 1 bytes to include the null.
    ASSERT_LT(presets.size(), kPathCapacity);
    std::memcpy(PluginPresets, presets.c_str(), presets.size() + 1);
    HisUser[0] = '\0';
    const std::filesystem::path file = root / "User" / (std::string("Seam.") + kPresetExtension);

    SavePreset(kListUser);  // headless: the prompt is cancelled
    EXPECT_FALSE(std::filesystem::exists(file));
    {
        const DialogInstalled dialog;
        FakeDialog::name = "Seam";
        FakeDialog::nameResult = SaveNameNew;
        record.EmDp = 37;
        SavePreset(kListUser);
        EXPECT_TRUE(std::filesystem::exists(file));
        // Saving asks the dialog to redraw the user list exactly once.
        EXPECT_EQ(FakeDialog::redrawnLists, std::vector<uint8_t>{kListUser});

        record.EmDp = 0;
        EXPECT_TRUE(LoadPreset("Seam", kListUser));
        EXPECT_EQ(record.EmDp, 37);
        // Loading synchronizes the layer tabs once.
        EXPECT_EQ(FakeDialog::synchs, 1);
    }
    FreeFilesLists();
    // Cleared so no later test writes under the deleted folder.
    PluginPresets[0] = '\0';
    std::filesystem::remove_all(root);
}

}  // namespace
