/*
 * Checks each row of the control-range table against the parameter record it edits. Ranges must
 * nest and fit the record's keys, double-click defaults must equal the record's own defaults layer
 * by layer, and clamped input must survive KeepRecordInRange unchanged. The three row tests run
 * once per row index, and each instance is named after its row. Helpers build a default record and
 * read or write a field through its key as float or integer. Two plain tests pin chosen defaults
 * per layer-view state and the mapping from pop-up code to item.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/presets/control_ranges.h"
#include "engine/presets/parameter_record.h"

namespace {

// A record with every default, made without the global handle.
ParameterRecord defaultRecord() {
    // ResetParameters fills the record gParams points to, so the handle is aimed at r for the call
    // and restored afterwards, leaving the global as it was for other tests.
    ParameterRecord r{};
    ParameterRecord* saved = gParams;
    gParams = &r;
    ResetParameters();
    gParams = saved;
    return r;
}

double fieldValue(const ParameterRecord& r, const ParameterKey& key) {
    // Integer fields are widened to double so one comparison serves both kinds; a String key would
    // fall to the integer branch, and the first row test asserts that no control key is a String.
    return key.type == KeyType::Float ? getFloatField(r, key) : double(getIntegerField(r, key));
}

void storeField(ParameterRecord& r, const ParameterKey& key, double v) {
    if (key.type == KeyType::Float)
        setFloatField(r, key, v);
    else
        setIntegerField(r, key, int64_t(v));
}

class ControlRow : public testing::TestWithParam<int> {
protected:
    const ControlRange& row() const { return controlRanges()[GetParam()]; }
};

std::string rowName(const testing::TestParamInfo<int>& info) { return controlRanges()[info.param].name; }

}  // namespace

// Each control's ranges lie within what the record's key accepts, in both layers, so the record's
// own guard never has to change a value a control stored.
TEST_P(ControlRow, RangesLieWithinTheRecordsKey) {
    const ControlRange& r = row();
    EXPECT_LE(r.visibleMin, r.visibleMax);
    EXPECT_LE(r.allowedMin, r.visibleMin);
    EXPECT_GE(r.allowedMax, r.visibleMax);
    // Rows with a second field are checked for both of their keys in each of the two layers.
    for (int layer = 0; layer < 2; ++layer)
        for (int which = 0; which < (r.secondField ? 2 : 1); ++which) {
            const ParameterKey* key = controlKey(r, layer, which);
            ASSERT_NE(key, nullptr) << "layer " << layer << " value " << which;
            EXPECT_NE(key->type, KeyType::String);
            // Only rows marked per layer must resolve to a key of that same layer.
            if (r.layerField) {
                EXPECT_EQ(key->layer, layer);
            }
            EXPECT_GE(r.allowedMin, key->minValue) << key->comment;
            EXPECT_LE(r.allowedMax, key->maxValue) << key->comment;
        }
}

// The value a double click restores is the record's own default of that field, layer by layer.
TEST_P(ControlRow, DoubleClickDefaultIsTheRecordsDefault) {
    const ControlRange& r = row();
    if (!r.hasDefault) {
        EXPECT_EQ(controlDefault(r.id, 0), 0.0f);
        return;
    }
    const ParameterRecord defaults = defaultRecord();
    for (int layer = 0; layer < 2; ++layer) {
        // The first layer is read through state 1 and the second through state 2; states 0 and 3
        // are covered by the fixed cases below.
        const int state = layer == 1 ? 2 : 1;
        const float shown = controlDefault(r.id, state);
        EXPECT_GE(shown, r.visibleMin);
        EXPECT_LE(shown, r.visibleMax);
        if (r.kind == ControlKind::Pad) {
            float first = -1, second = -1;
            controlDefaults(r.id, &first, &second);
            // The centre pad shows the centre's Y negated.
            const float sign = r.id == ControlId::SCenterPos ? -1.0f : 1.0f;
            EXPECT_EQ(first, fieldValue(defaults, *controlKey(r, layer, 0)));
            // The sign undoes the centre pad's negation, so the shown second value is compared
            // with the stored Y.
            EXPECT_EQ(sign * second + 0.0f, fieldValue(defaults, *controlKey(r, layer, 1)));
        } else {
            EXPECT_EQ(shown, fieldValue(defaults, *controlKey(r, layer, 0))) << "layer-view state " << state;
        }
    }
}

// Whatever reaches a control (a huge typed number, NaN), what it stores survives the record's
// range guard unchanged.
TEST_P(ControlRow, StoredValuesSurviveTheRecordsGuard) {
    const ControlRange& r = row();
    // Both signs far outside any range, two fractions for integer rows, and the two non-finite
    // values.
    const float inputs[] = {-1e9f, -250.5f, 0.4f, 3.7f, 1e9f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (const float in : inputs) {
        const float kept = keepInAllowedRange(r, in);
        ASSERT_TRUE(std::isfinite(kept));
        EXPECT_GE(kept, r.allowedMin);
        EXPECT_LE(kept, r.allowedMax);
        if (r.integer) {
            EXPECT_EQ(kept, std::trunc(kept));
        }
        ParameterRecord rec = defaultRecord();
        for (int layer = 0; layer < 2; ++layer) {
            const ParameterKey& key = *controlKey(r, layer, 0);
            storeField(rec, key, kept);
            const double stored = fieldValue(rec, key);
            // The value is read back before the guard, so the check compares what the field
            // actually holds after the store, not the float that went in.
            KeepRecordInRange(rec);
            EXPECT_EQ(fieldValue(rec, key), stored) << "input " << in;
        }
    }
}

// Range excludes its end, giving one instance per row from 0 to kControlCount minus one.
INSTANTIATE_TEST_SUITE_P(AllControls, ControlRow, testing::Range(0, kControlCount), rowName);

TEST(ControlRanges, DefaultsFollowTheEditedLayer) {
    struct Case {
        ControlId id;
        int state;
        float expected;
    };
    // For SWidth, states 0, 1 and 3 give the first layer's 8 and state 2 gives the second layer's
    // 20.
    const Case cases[] = {
        {ControlId::SWidth, 0, 8},     {ControlId::SWidth, 1, 8},     {ControlId::SWidth, 2, 20},
        {ControlId::SWidth, 3, 8},     {ControlId::SRotation, 1, 30}, {ControlId::SRotation, 2, 120},
        {ControlId::SSpace, 2, 15},    {ControlId::SCoverage, 2, 100}, {ControlId::SNInk, 2, 2},
        {ControlId::SEmboss, 2, 0},    {ControlId::SPaperColorize, 0, 0}, {ControlId::iPattern, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controlDefault(c.id, c.state), c.expected) << controlRange(c.id).name << " state " << c.state;
    float a = -1, b = -1;
    controlDefaults(ControlId::SEmbossPos, &a, &b);
    EXPECT_EQ(a, 45);
    EXPECT_EQ(b, 45);
    controlDefaults(ControlId::SCenterPos, &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    controlDefaults(ControlId::SWidth, &a, &b);  // not a pad
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

// A code outside a pop-up's items, as an old record may hold, shows as the nearest item.
TEST(ControlRanges, PopUpShowsCodesWithinItsItems) {
    struct Case {
        ControlId id;
        int64_t code;
        int shown;
    };
    // Codes 47 and 255 both land on 46, the nearest pattern item, and negative codes land on item
    // 0.
    const Case cases[] = {
        {ControlId::iPattern, 46, 46}, {ControlId::iPattern, 47, 46}, {ControlId::iPattern, 255, 46},
        {ControlId::iInvert, -1, 0},   {ControlId::iInvert, 2, 2},    {ControlId::iEdgeType, 9, 3},
        {ControlId::iColorScheme, 4, 4}, {ControlId::iColorScheme, 200, 4}, {ControlId::iInterfere, 6, 5},
        {ControlId::iPaperType, -5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popUpIndexForCode(controlRange(c.id), c.code), c.shown) << controlRange(c.id).name << " " << c.code;
}
