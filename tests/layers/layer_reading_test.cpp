/*
 * Checks how the host side reads layers, using a fake host and a fake layer set. It covers how
 * many channels the document reports, how ReadLayer fills an APixmap's planes from a layer's
 * channel list, and how layer visibility and the target name are asked of the host. Each test
 * builds its document through the Document helper, which installs the fake layers and enters a
 * host call before any reading function runs. Results are checked through pixel samples, the
 * host's result code, the read events the fake layers log, and the counts of suites, descriptors
 * and references still held afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fake_host.h"
#include "fake_layers.h"
#include "host/layer_reading.h"
#include "host/pixmap.h"

using qmtest::FakeHost;
using qmtest::FakeLayer;
using qmtest::FakeLayers;

namespace {

// Every fake plane holds kW * kH = 15 samples, stored row by row.
constexpr int32_t kW = 5, kH = 3;

// Sample i is base + i, so the value at (x, y) is base + y * kW + x; with base 40, pixel (4, 2)
// holds 40 + 14 = 54.
std::vector<uint16_t> ramp(uint16_t base) {
    std::vector<uint16_t> v(size_t(kW * kH));
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(base + i);
    return v;
}

// Channel c starts its ramp at 40 * (c + 1), giving 40, 80, 120, 160 and 200 for five channels;
// the transparency plane, when asked for, is a flat 255.
FakeLayer layer(const std::string& name, int channels, bool transparency, bool visible = true) {
    FakeLayer l;
    l.name = name;
    l.visible = visible;
    for (int c = 0; c < channels; ++c) l.channels.push_back(ramp(uint16_t(40 * (c + 1))));
    if (transparency) l.transparency = std::vector<uint16_t>(size_t(kW * kH), 255);
    return l;
}

// An RGB document with transparency: "Back" (hidden), "Ink" (the target, five channels at most).
struct Document {
    // The host image is 5 x 3 RGB with four planes at depth 8, and the hidden "Back" is added
    // before "Ink", so it comes first in the layer list. portsSuite chooses whether the fake
    // offers the channel-ports suite or leaves reading to readPixelsProc.
    explicit Document(bool portsSuite = true, int inkChannels = 3) : layers(host) {
        host.setImage(kW, kH, plugInModeRGBColor, 4, 8, {});
        layers.addLayer(layer("Back", 3, false, false));
        layers.addLayer(layer("Ink", inkChannels, true));
        layers.target = "Ink";
        layers.offerChannelPortsSuite = portsSuite;
        layers.install();
        qmtest::enterCall(host);
    }
    // The layer descriptors follow the order of addLayer, so the one after "Back" is "Ink", and
    // its composite channel list is what the tests read.
    ReadChannelDesc* inkChannels() { return layers.document.layersDescriptor->next->compositeChannelsList; }
    // Counts the logged events that begin with "read" (rfind at position 0 is a prefix test); each
    // channel read logs one.
    size_t reads() const {
        return size_t(std::count_if(layers.events.begin(), layers.events.end(), [](auto& e) { return e.rfind("read", 0) == 0; }));
    }
    FakeHost host;
    FakeLayers layers;
};

uint32_t at(const APixmap& pix, int plane, int x, int y) { return pix.Sample(plane, x, y); }

// A pixmap without memory counts as all zero; otherwise every byte of every plane, border
// included, must be zero.
bool allZero(APixmap& pix) {
    if (!pix.HasMemory()) return true;
    const size_t n = size_t(pix.Planes()) * pix.ChannelSize();
    return std::all_of(pix.Memory(), pix.Memory() + n, [](unsigned char b) { return b == 0; });
}

}  // namespace

TEST(LayerReading, NumberOfChannelsCountsTheCompositeThenTheAlphaChannels) {
    Document doc;
    // Three: the composite channels of "Ink", with no alpha channels set.
    EXPECT_EQ(NumberOfChannels(&doc.host.record), 3);
    ReadChannelDesc* composite = doc.layers.document.targetCompositeChannels;
    doc.layers.document.targetCompositeChannels = nullptr;
    EXPECT_EQ(NumberOfChannels(&doc.host.record), 0);
    // The alpha list is pointed at the second entry of the composite list, so only its two
    // remaining channels are counted.
    doc.layers.document.alphaChannels = composite->next;
    EXPECT_EQ(NumberOfChannels(&doc.host.record), 2);
    // Four matches the plane count handed to setImage.
    doc.host.record.documentInfo = nullptr;
    EXPECT_EQ(NumberOfChannels(&doc.host.record), 4) << "without document information: the host's planes";
}

TEST(LayerReading, ReadsChannelsIntoPlanesInListOrderThroughEitherRoad) {
    for (bool suite : {true, false}) {
        SCOPED_TRACE(suite ? "channel-ports suite" : "readPixelsProc");
        Document doc(suite);
        // Four planes with a one-pixel border; "Ink" has only three channels, so plane 3 must stay
        // zero.
        APixmap pix(plugInModeRGBColor, VRect{0, 0, kH, kW}, 4, 8, 1);
        ASSERT_TRUE(ReadLayer(doc.inkChannels(), &pix));
        EXPECT_EQ(doc.host.result, noErr);
        for (int p = 0; p < 3; ++p) {
            // Plane p starts its ramp at 40 * (p + 1), and pixel (4, 2) is 14 samples further on.
            EXPECT_EQ(at(pix, p, 0, 0), 40 * (p + 1));
            EXPECT_EQ(at(pix, p, 4, 2), 40 * (p + 1) + 14);
        }
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) EXPECT_EQ(at(pix, 3, x, y), 0);
        // Either road must release each suite it acquired.
        EXPECT_EQ(doc.host.acquiredSuites(), 0);
    }
}

TEST(LayerReading, ReadsNoMoreChannelsThanThePixmapHasPlanes) {
    // Five channels against four planes: reading stops at four, and plane 3 holds the fourth
    // channel, whose ramp starts at 160, so pixel (1, 0) is 161.
    Document doc(true, 5);
    APixmap pix(plugInModeRGBColor, VRect{0, 0, kH, kW}, 4, 8);
    ASSERT_TRUE(ReadLayer(doc.inkChannels(), &pix));
    EXPECT_EQ(doc.reads(), 4u);
    EXPECT_EQ(at(pix, 3, 1, 0), 161);
}

TEST(LayerReading, AnEarlierErrorReadsNothing) {
    Document doc;
    // A result already set before the call makes ReadLayer succeed without reading and leaves the
    // code as it was.
    doc.host.result = userCanceledErr;
    APixmap pix(plugInModeRGBColor, VRect{0, 0, kH, kW}, 4, 8);
    EXPECT_TRUE(ReadLayer(doc.inkChannels(), &pix));
    EXPECT_EQ(doc.reads(), 0u);
    EXPECT_TRUE(allZero(pix));
    EXPECT_EQ(doc.host.result, userCanceledErr);
}

TEST(LayerReading, FailuresAreReportedAsFailures) {
    struct Case {
        const char* what;
        bool refuse;
        OSErr readError;
        OSErr expected;
    };
    // A declined channel becomes errPlugInHostInsufficient, while a failing read's own error, -5,
    // is passed on.
    for (const Case& c : {Case{"the host declines the channel", true, noErr, errPlugInHostInsufficient},
                          Case{"the read fails", false, -5, -5}}) {
        SCOPED_TRACE(c.what);
        Document doc;
        if (c.refuse) doc.layers.refuseRead("Ink");
        if (c.readError) doc.layers.failRead("Ink", c.readError);
        APixmap pix(plugInModeRGBColor, VRect{0, 0, kH, kW}, 4, 8);
        EXPECT_FALSE(ReadLayer(doc.inkChannels(), &pix));
        EXPECT_EQ(doc.host.result, c.expected);
        EXPECT_LE(doc.reads(), 1u) << "reading stops at the first failure";
        EXPECT_EQ(doc.host.acquiredSuites(), 0);
    }

    Document doc;
    // Zero height leaves the pixmap without memory, which ReadLayer reports as memFullErr.
    APixmap noMemory(plugInModeRGBColor, VRect{0, 0, 0, kW}, 4, 8);
    EXPECT_FALSE(ReadLayer(doc.inkChannels(), &noMemory));
    EXPECT_EQ(doc.host.result, memFullErr);

    // A pixmap smaller than the filter rectangle would be overrun by the host.
    doc.host.result = noErr;
    APixmap small(plugInModeRGBColor, VRect{0, 0, kH, kW - 1}, 4, 8);
    EXPECT_FALSE(ReadLayer(doc.inkChannels(), &small));
    EXPECT_EQ(doc.reads(), 0u);
    // A null channel list is refused as well.
    EXPECT_FALSE(ReadLayer(nullptr, &small));
}

TEST(LayerReading, TheFloatCoordinateMovesTheWholeReadRectangle) {
    Document doc;
    // Rect runs top, left, bottom, right and Point runs vertical then horizontal, so the 3 x 2
    // read starts at x = 2, y = 1, and pixmap pixel (0, 0) holds 40 + 5 + 2 = 47.
    doc.host.record.filterRect = Rect{0, 0, 2, 3};
    doc.host.record.floatCoord = Point{1, 2};
    APixmap pix(plugInModeRGBColor, VRect{0, 0, 2, 3}, 3, 8);
    ASSERT_TRUE(ReadLayer(doc.inkChannels(), &pix));
    // Pixmap pixel (0, 0) is document pixel (2, 1); (2, 1) is (4, 2).
    EXPECT_EQ(at(pix, 0, 0, 0), 40 + 1 * kW + 2);
    EXPECT_EQ(at(pix, 0, 2, 1), 40 + 2 * kW + 4);
}

TEST(LayerReading, VisibilityAndTargetNameComeFromTheActionSuites) {
    Document doc;
    ReadLayerDesc* back = doc.layers.document.layersDescriptor;
    EXPECT_FALSE(LayerIsVisible(back));
    // "Back" was added hidden and "Ink" visible.
    EXPECT_TRUE(LayerIsVisible(back->next));
    std::unique_ptr<char[]> name(TargetLayerName());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name.get(), "Ink");

    // A layer the host does not know, and a host without a target, cannot be asked.
    ReadLayerDesc stranger = *back;
    stranger.name = "Stranger";
    EXPECT_FALSE(LayerIsVisible(&stranger));
    doc.layers.target.clear();
    EXPECT_EQ(TargetLayerName(), nullptr);

    // Every descriptor, reference and suite acquired while asking must have been released.
    EXPECT_EQ(doc.layers.liveDescriptors(), 0);
    EXPECT_EQ(doc.layers.liveReferences(), 0);
    EXPECT_EQ(doc.host.acquiredSuites(), 0);
}

TEST(LayerReading, WithoutActionSuitesEveryLayerIsHiddenAndThereIsNoTarget) {
    FakeHost host;
    host.setImage(kW, kH, plugInModeRGBColor, 4, 8, {});
    FakeLayers layers(host);
    layers.addLayer(layer("Ink", 3, true));
    layers.target = "Ink";
    // With the action suites withheld, visibility reads false even for this visible layer, no
    // target name comes back, and nothing stays acquired.
    layers.offerActionSuites = false;
    layers.install();
    qmtest::enterCall(host);
    EXPECT_FALSE(LayerIsVisible(layers.document.layersDescriptor));
    EXPECT_EQ(TargetLayerName(), nullptr);
    EXPECT_EQ(host.acquiredSuites(), 0);
}
