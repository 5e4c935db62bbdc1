/*
 * These tests check ParameterRecord: the defaults that ResetParameters writes, the four-character
 * key table that maps file keys to record fields, and how values coming from files or a host are
 * kept in range. They also check how ResetPaletteAndTextures resets the render state.
 * RecordFixture fills the record with 0xA5 bytes before each test, so any byte that a reset does
 * not write keeps that pattern. It also points gParams at the record, which ResetParameters and
 * the render state read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/presets/parameter_keys.h"
#include "engine/presets/parameter_record.h"
#include "engine/render/palette.h"
#include "engine/render/engine_state.h"
#include "engine/render/texture.h"

namespace {

struct RecordFixture : testing::Test {
    ParameterRecord record{};
    void SetUp() override {
        std::memset(&record, 0xA5, sizeof record);
        gParams = &record;
    }
    void TearDown() override {
        // Frees any paper texture a test left in surfTexture before gParams is cleared.
        DropPaperTexture();
        gParams = nullptr;
    }
};

const ParameterKey& keyOf(const char* text) {
    // Packs four characters with the first one in the top byte, so "NInk" becomes 0x4E496E6B, the
    // same value as keys[0].
    const uint32_t code = (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                          (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
    return *findParameterKey(code);
}
// getFloatField returns a double; it is narrowed to float so defaults such as 45 compare exactly
// with float fields.
float floatOf(const ParameterRecord& r, const char* key) { return float(getFloatField(r, keyOf(key))); }
int64_t intOf(const ParameterRecord& r, const char* key) { return getIntegerField(r, keyOf(key)); }

}  // namespace

TEST_F(RecordFixture, ResetLoadsEveryDefault) {
    ResetParameters();
    EXPECT_EQ(record.NInk, 2);
    EXPECT_EQ(record.L2Ex, 0);
    EXPECT_EQ(record.paperSwitch, 1);
    EXPECT_STREQ(record.PrNm, "Solid");
    EXPECT_EQ(record.PrCr, 0x00FFFFFFu);
    // Each removed-color slot defaults to 0xFF, that is -1 as an int8_t.
    for (int8_t slot : record.removedColors) EXPECT_EQ(uint8_t(slot), 0xFF);
    for (int32_t v : record.PaletteColorADD) EXPECT_EQ(v, 0);
    // Reserved fields are not the defaults' business.
    EXPECT_EQ(uint32_t(record.reserved[0]), 0xA5A5A5A5u);
    EXPECT_EQ(uint32_t(record.reservedTail), 0xA5A5A5A5u);

    // Every keyed field, both layers: (key, value). Layer two differs in Ang and Wdt only.
    const struct {
        const char* key;
        double value;
    } floats[] = {
        {"PrSl", 100}, {"PrIn", 50},  {"PrCz", 0},   {"IkOp", 0},   {"EmDp", 0},   {"EmAl", 45},  {"EmBt", 45},
        {"Ang1", 30},  {"Ang2", 120}, {"Sps1", 15},  {"Ofs1", 20},  {"Wdt1", 8},   {"Wdt2", 20},  {"Tsh2", 0},
        {"Rlf1", 0},   {"Amp1", 10},  {"Frq2", 10},  {"Sft1", 0},   {"Cnr1", 0},   {"CnX2", 0},   {"CnY1", 0},
        {"Nis1", 0},   {"Dcn1", 0},   {"DcR2", 50},  {"DcS1", 0},   {"DcL1", 50},  {"LnI1", 0},   {"LnS2", 100},
        {"RgI1", 0},   {"RgS1", 50},  {"RgF2", 0},   {"Cvr1", 100}, {"CvS2", 100}, {"CvC1", 50},  {"EdW2", 50},
    };
    for (const auto& f : floats) EXPECT_EQ(floatOf(record, f.key), float(f.value)) << f.key;
    const struct {
        const char* key;
        int64_t value;
    } ints[] = {
        {"Gmt1", 1}, {"Gmt2", 1}, {"Inv1", 0}, {"Big2", 0}, {"Lkw1", 1}, {"Lkw2", 1}, {"RgP1", 0},
        {"RgZ2", 0}, {"CvI1", 0}, {"CvM2", 0}, {"CvR1", 0}, {"EdT2", 0}, {"Intf", 0}, {"ClSt", 0},
        {"PrSc", 0},
    };
    for (const auto& i : ints) EXPECT_EQ(intOf(record, i.key), i.value) << i.key;
}

TEST_F(RecordFixture, ResetKeepsALowerCaseSolidWhileItsTextureIsCached) {
    ResetParameters();
    std::strcpy(record.PrNm, "solid");
    surfTexture = new TMyTexture;
    ResetParameters();
    // A lower-case "solid" is kept while surfTexture is cached, and the texture is not freed.
    EXPECT_STREQ(record.PrNm, "solid");
    EXPECT_NE(surfTexture, nullptr);
}

TEST_F(RecordFixture, ResyncDropsTheTextureAndSetsTheInkCount) {
    ResetParameters();
    std::strcpy(record.PrNm, "Laid.png  ");
    surfTexture = new TMyTexture;
    const struct {
        uint8_t schema;
        int32_t inks;
        uint8_t expected;
    } cases[] = {{0, 3, 1}, {1, 3, 3}, {2, 1, 4}, {3, 2, 3}, {4, 4, 1}, {9, 2, 2}};
    for (const auto& c : cases) {
        record.ClSt = c.schema;
        record.NInk = c.inks;
        ResetPaletteAndTextures();
        EXPECT_EQ(_iNPal, c.expected) << int(c.schema);
        EXPECT_EQ(_PaletteCreated, 0);
        EXPECT_EQ(_NeedHistogram, 1);
    }
    // The resync also trims trailing spaces from the paper name and frees the cached texture.
    EXPECT_STREQ(record.PrNm, "Laid.png");
    EXPECT_EQ(surfTexture, nullptr);
}

TEST(ParameterKeys, VocabularyAndByteOrder) {
    const auto& keys = parameterKeys();
    ASSERT_EQ(keys.size(), 86u);
    EXPECT_EQ(keys[0].key, 0x4E496E6Bu);  // "NInk", first character most significant
    // keyFileChars gives the key's bytes lowest first, the order a file stores them in, so "NInk"
    // reads "knIN".
    EXPECT_EQ(keyFileChars(keys[0].key), "knIN");
    EXPECT_EQ(keyFileChars(makeKey("Gmt1")), "1tmG");
    EXPECT_STREQ(keys[13].comment, "Emboss Beta");
    EXPECT_STREQ(findParameterKey(makeKey("DcL2"))->comment, "DiscontinuousLenght 2");
    EXPECT_STREQ(findParameterKey(makeKey("Gmt1"))->comment, "Geometry 1");
    EXPECT_EQ(keys[14].key, makeKey("Gmt1"));
    // The layer-two keys sit 36 places after the matching layer-one keys, from Gmt1 at 14 to Gmt2
    // at 50; EdW2 is the last of the 86.
    EXPECT_EQ(keys[50].key, makeKey("Gmt2"));
    EXPECT_EQ(keys[85].key, makeKey("EdW2"));

    // Indexed keys stand in reading order in memory: palette offset 7 is "CP07".
    EXPECT_EQ(keyFileChars(indexedKey(kFamilyPaletteColor, 7)), "CP07");
    EXPECT_EQ(indexedKey(kFamilyPaletteColor, 7) & 0xFFFF, 0x5043u);
    EXPECT_EQ(indexedKeyIndex(kFamilyPaletteColor, indexedKey(kFamilyPaletteColor, 11)), 11);
    // An index is read only within its own family; a key from another family gives -1.
    EXPECT_EQ(indexedKeyIndex(kFamilyRemoved, indexedKey(kFamilyPaletteColor, 3)), -1);

    // Field offsets agree with the record.
    ParameterRecord r{};
    r.layer[1].EdW = 33;
    r.layer[0].CvR = 0xDEADBEEF;
    r.layer[1].Inv = -1;
    EXPECT_EQ(getFloatField(r, *findParameterKey(makeKey("EdW2"))), 33.0);
    // CvR1 holding 0xDEADBEEF reads back as a positive value, while Inv2's -1 keeps its sign.
    EXPECT_EQ(getIntegerField(r, *findParameterKey(makeKey("CvR1"))), 0xDEADBEEF);
    EXPECT_EQ(getIntegerField(r, *findParameterKey(makeKey("Inv2"))), -1);
}

TEST(ParameterKeys, ValuesFromOutsideStayInRange) {
    ParameterRecord r{};
    auto key = [](const char* k) { return keyOf(k); };
    // Out-of-range integers are clamped: ink count 200 to 4, Gmt 255 to 46, EdT -4 to 0, Lkw 7 to
    // 1.
    storeIntegerFromOutside(r, key("NInk"), 200);
    storeIntegerFromOutside(r, key("Gmt1"), 255);
    storeIntegerFromOutside(r, key("EdT2"), -4);
    storeIntegerFromOutside(r, key("Lkw1"), 7);
    EXPECT_EQ(r.NInk, 4);
    EXPECT_EQ(r.layer[0].Gmt, 46);
    EXPECT_EQ(r.layer[1].EdT, 0);
    EXPECT_EQ(r.layer[0].Lkw, 1);

    r.layer[0].Sps = 15;
    // NaN and infinity are refused with false and leave the field as it was; a finite 1e30 is
    // clamped to 200.
    EXPECT_FALSE(storeFloatFromOutside(r, key("Sps1"), std::nan("")));
    EXPECT_FALSE(storeFloatFromOutside(r, key("Sps1"), INFINITY));
    EXPECT_EQ(r.layer[0].Sps, 15);
    EXPECT_TRUE(storeFloatFromOutside(r, key("Sps1"), 1e30));
    EXPECT_EQ(r.layer[0].Sps, 200);

    // 300 bytes: cut to 64; a two-byte character across the cut is dropped whole.
    std::string name(63, 'a');
    // The two bytes of this character would sit at bytes 63 and 64, so it does not fit and the
    // name ends after the 63 'a's.
    name += "\xC3\xA9";
    name += std::string(300, 'b');
    storePaperNameFromOutside(r, name.data(), name.size());
    EXPECT_EQ(std::strlen(r.PrNm), 63u);
    // The length is given explicitly, so the source needs no terminator.
    storePaperNameFromOutside(r, "Laid.png", 8);
    EXPECT_STREQ(r.PrNm, "Laid.png");
}

TEST(ParameterKeys, ALiveRecordIsKeptInRangeBeforeARender) {
    ParameterRecord saved{}, r{};
    gParams = &saved;
    ResetParameters();
    r = saved;
    r.layer[0].Sps = std::nanf("");
    r.layer[1].Wdt = INFINITY;
    r.EmDp = -INFINITY;
    r.layer[0].Gmt = 200;
    r.NInk = -3;
    r.PaletteColorADD[4] = 100000;
    std::memset(r.PrNm, 'x', sizeof r.PrNm);
    r.layer[1].Ang = 33;  // in range: untouched
    // NaN and infinite floats go back to their defaults (Sps 15, Wdt 20, EmDp 0), and out-of-range
    // integers are clamped to their limits. An unterminated paper name is cut to fit its buffer
    // with a terminator. Values already in range are left unchanged.
    KeepRecordInRange(r);
    EXPECT_EQ(r.layer[0].Sps, 15);
    EXPECT_EQ(r.layer[1].Wdt, 20);
    EXPECT_EQ(r.EmDp, 0);
    EXPECT_EQ(r.layer[0].Gmt, 46);
    EXPECT_EQ(r.NInk, 1);
    EXPECT_EQ(r.PaletteColorADD[4], kPaletteOffsetLimit);
    EXPECT_EQ(std::strlen(r.PrNm), sizeof r.PrNm - 1);
    EXPECT_EQ(r.layer[1].Ang, 33);
    DropPaperTexture();
    gParams = nullptr;
}
