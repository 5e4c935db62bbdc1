// Layered documents: OpenRaster files through the staged program (the target layer alone engraved,
// the other entries kept byte for byte, malformed and hostile archives refused), and the layer
// stack as the plug-in's own layer reader sees it through the host.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "engine/render/engine_state.h"
#include "host/bridge_state.h"
#include "host/input_step.h"
#include "host/pixmap.h"
#include "hostapp/filter_host.h"
#include "hostapp/host_codes.h"
#include "hostile_images.h"
#include "ora_fixture.h"
#include "staged_runs.h"

using namespace quillmark;
using namespace orafixture;
namespace fs = std::filesystem;

namespace {

constexpr int32 kWidth = 48, kHeight = 32;

using stagedruns::kSlowdown;

// Bottom first: an opaque background, a hidden layer, the sketch (with holes), a half-clear top.
std::vector<Layer> fixtureLayers() {
    return {
        {"Background", "data/bg.png", 0, 0, true,
         layerImage(kWidth, kHeight, [](int x, int y, int p) { return p == 3 ? 255 : (x * 5 + y * 3 * p) % 256; })},
        {"Hidden", "data/hidden.png", 3, 3, false,
         layerImage(10, 10, [](int, int, int p) { return p == 0 || p == 3 ? 255 : 0; })},
        {"Sketch", "data/sketch.png", 8, 6, true,
         layerImage(
             30, 20,
             [](int x, int y, int p) { return p == 3 ? ((x + y) % 5 ? 255 : 0) : (x * 9 + y * 13 + p * 70) % 256; })},
        {"Top", "data/top.png", 30, 15, true,
         layerImage(12, 12, [](int, int, int p) { return p == 2   ? 255
                                                         : p == 3 ? 128
                                                                  : 0; })},
    };
}

class LayeredDocuments : public stagedruns::StagedRun {
protected:
    fs::path document(const std::string& name, const Entries& entries) {
        EXPECT_TRUE(writeZip(dir / name, entries));
        return dir / name;
    }
};

const ReadEntry* findEntry(const std::vector<ReadEntry>& entries, const std::string& name) {
    for (const ReadEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

TEST_F(LayeredDocuments, OnlyTheTargetLayerIsEngravedAndTheOtherEntriesStayAsTheyWere) {
    const std::vector<Layer> layers = fixtureLayers();
    const fs::path in = document("doc.ora", documentEntries(kWidth, kHeight, layers));
    const std::vector<ReadEntry> before = readZip(in);
    for (const auto& [targetArgs, changed] :
         {std::pair{std::vector<std::string>{"--target", "Sketch"}, 2}, std::pair{std::vector<std::string>{}, 3}}) {
        const Layer& target = layers[size_t(changed)];
        SCOPED_TRACE(target.name);
        for (const char* out : {"out.ora", "layer.png"}) {
            std::vector<std::string> args = {in.string(), "-o", (dir / out).string(), "--registry",
                                             (dir / "r.json").string()};
            args.insert(args.end(), targetArgs.begin(), targetArgs.end());
            const auto r = quillmark(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::vector<ReadEntry> after = readZip(dir / "out.ora");
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front().name, "mimetype");
        EXPECT_EQ(after.front().method, ZIP_CM_STORE);
        EXPECT_EQ(after.front().bytes, "image/openraster");
        ASSERT_EQ(after.size(), before.size());
        for (const ReadEntry& old : before) {
            const ReadEntry* now = findEntry(after, old.name);
            ASSERT_NE(now, nullptr) << old.name;
            if (old.name == target.src || old.name == "stack.xml" || old.name == "mergedimage.png") continue;
            EXPECT_EQ(now->bytes, old.bytes) << old.name;
            EXPECT_EQ(now->stored, old.stored) << old.name;
        }

        // The target's entry holds the engraved layer over the whole canvas, as the PNG output does.
        Document engraved;
        std::string error;
        const auto anySize = [](const ImageHeader&, std::string&) { return true; };
        ASSERT_TRUE(readImageMemory(findEntry(after, target.src)->bytes, target.src, anySize, engraved, error))
            << error;
        const Document alone = readPicture(dir / "layer.png");
        EXPECT_EQ(engraved.width, kWidth);
        EXPECT_EQ(engraved.height, kHeight);
        EXPECT_EQ(engraved.bytes, alone.bytes);
        EXPECT_NE(engraved.bytes, layerImage(kWidth, kHeight, [](int, int, int) { return 0; }).bytes);
        const std::string stack = findEntry(after, "stack.xml")->bytes;
        EXPECT_NE(stack.find("name=\"" + target.name + "\" src=\"" + target.src + "\" x=\"0\" y=\"0\""),
                  std::string::npos)
            << stack;
        EXPECT_NE(stack.find("name=\"Hidden\" src=\"data/hidden.png\" x=\"3\" y=\"3\" visibility=\"hidden\""),
                  std::string::npos)
            << stack;
    }
}

TEST_F(LayeredDocuments, MalformedAndHostileDocumentsAreRefusedAndNothingIsWritten) {
    const std::vector<Layer> layers = fixtureLayers();
    const Entries good = documentEntries(kWidth, kHeight, layers);
    auto with = [&](const std::string& name, const std::string& bytes) {
        Entries e = good;
        for (auto& entry : e)
            if (entry.first == name) {
                entry.second = bytes;
                return e;
            }
        e.emplace_back(name, bytes);
        return e;
    };
    auto without = [&](const std::string& name) {
        Entries e = good;
        std::erase_if(e, [&](const auto& entry) { return entry.first == name; });
        return e;
    };
    std::vector<Layer> twins = layers;
    twins[0].name = twins[2].name = "Twin";
    const std::string nested =
        "<image w=\"8\" h=\"8\"><stack><stack><layer src=\"data/bg.png\"/></stack></stack></image>";
    const std::string opacity =
        "<image w=\"8\" h=\"8\"><stack><layer src=\"data/bg.png\" opacity=\"2\"/></stack></image>";
    const std::string hexOpacity =
        "<image w=\"8\" h=\"8\"><stack><layer src=\"data/bg.png\" opacity=\"0x1\"/></stack></image>";
    // A thousand layers showing one entry of 5 MiB: 5000 MiB to inflate, from a small archive.
    std::string shared = "<image w=\"8\" h=\"8\"><stack>";
    for (int i = 0; i < 1000; ++i) shared += "<layer src=\"data/shared.png\"/>";
    shared += "</stack></image>";
    Entries sharedEntry = with("stack.xml", shared);
    sharedEntry.emplace_back("data/shared.png", std::string(size_t(5) << 20, '\0'));
    std::ofstream(dir / "garbage.ora") << "this is no archive";
    const fs::path picture = makePicture("in.png");
    const std::string far = "<image w=\"8\" h=\"8\"><stack><layer src=\"data/bg.png\" x=\"2147483647\"/></stack></image>";
    const std::string sketch =
        std::find_if(good.begin(), good.end(), [](const auto& e) { return e.first == "data/sketch.png"; })->second;
    // Archives whose directory claims an entry of 4 GB or more, plainly or as ZIP64 without the
    // sizes: the claim is named, not libzip's "No such file".
    const auto claiming = [&](const char* name, uint32_t packed, uint32_t size) {
        const fs::path path = document(name, good);
        std::ifstream in(path, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        const size_t entry = bytes.rfind(std::string("PK\x01\x02", 4));
        for (int i = 0; i < 4; ++i) {
            bytes[entry + 20 + i] = char(packed >> (8 * i));
            bytes[entry + 24 + i] = char(size >> (8 * i));
        }
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    };

    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the input and the output
        int status;
        const char* says;
    };
    std::vector<std::pair<Case, Entries>> cases = {
        {{"no-stack", {}, 1, "it has no entry 'stack.xml'"}, without("stack.xml")},
        {{"wrong-mime", {}, 1, "its mimetype is 'image/png'"}, with("mimetype", "image/png")},
        {{"no-mime", {}, 1, "not an OpenRaster file"}, without("mimetype")},
        {{"bad-layer", {}, 1, "layer 'Sketch' (data/sketch.png): not an image"}, with("data/sketch.png", "not a png")},
        {{"cut-layer", {}, 1, "layer 'Sketch' (data/sketch.png): the file is damaged (premature end of data)"},
         with("data/sketch.png", sketch.substr(0, sketch.size() / 2))},
        {{"far-position", {}, 1, "has the position x=\"2147483647\", beyond the 1073741824 pixels"},
         with("stack.xml", far)},
        {{"dot-dot", {}, 1, "unsafe name '../x'"}, with("../x", "escape")},
        {{"absolute", {}, 1, "unsafe name '/abs.png'"}, with("/abs.png", "escape")},
        {{"src-outside", {}, 1, "names an image outside the archive: '../bg.png'"},
         with("stack.xml", "<image w=\"8\" h=\"8\"><stack><layer src=\"../bg.png\"/></stack></image>")},
        {{"huge-canvas", {}, 1, "a canvas of 100000 x 100000 pixels"},
         with("stack.xml", "<image w=\"100000\" h=\"100000\"><stack><layer src=\"data/bg.png\"/></stack></image>")},
        {{"huge-layer", {}, 1, "declares 60000 x 60000 pixels"},
         with("data/sketch.png", hostile::pngClaiming(60000, 60000))},
        {{"bad-xml", {}, 1, "its stack.xml is not valid XML"}, with("stack.xml", "<image w=\"8\"")},
        {{"nested", {}, 1, "layer groups"}, with("stack.xml", nested)},
        {{"opacity", {}, 1, "a number from 0 to 1"}, with("stack.xml", opacity)},
        {{"opacity-read-to-its-end", {}, 1, "has the opacity \"0x1\"; a number from 0 to 1"},
         with("stack.xml", hexOpacity)},
        {{"shared-entry", {}, 1, "its 1000 layers' images declare 5000 MiB together"}, sharedEntry},
        {{"no-such-target", {"--target", "Nope"}, 1, "no layer is named 'Nope'"}, good},
        {{"twins", {"--target", "Twin"}, 1, "2 layers are named 'Twin'"},
         with("stack.xml", stackXml(kWidth, kHeight, twins))},
        // With 1 GiB available: a canvas, or a layer on top of it, whose run needs more.
        {{"canvas-beyond-memory", {}, 1, "the canvas is 16000 x 16000 pixels and needs about"},
         with("stack.xml", stackXml(16000, 16000, layers))},
        {{"layer-beyond-memory", {}, 1, "layer 'Sketch' (data/sketch.png) is 12000 x 12000 pixels and needs about"},
         with("data/sketch.png", hostile::pngClaiming(12000, 12000))},
        // Layers are kept as PNG images of the canvas's size.
        {{"canvas-beyond-png", {}, 1, "the PNG format holds at most 1000000 pixels a side"},
         with("stack.xml", stackXml(1000001, 1, layers))},
    };
    const hostile::StatedMemory memory(dir / "meminfo", hostile::StatedMemory::kib(uint64_t(1) << 30));
    for (auto& [c, entries] : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = document(std::string(c.name) + ".ora", entries);
        for (const char* out : {"out.ora", "out.png"}) {
            std::vector<std::string> args = {in.string(), "-o", (dir / out).string(), "--registry",
                                             (dir / "r.json").string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            expectRefused(args, c.status, c.says, dir / out);
        }
    }
    EXPECT_FALSE(fs::exists(dir.parent_path() / "x"));
    EXPECT_FALSE(fs::exists("/abs.png"));

    const Case plain[] = {
        {"garbage", {(dir / "garbage.ora").string(), "-o", (dir / "out.png").string()}, 1, "not a zip archive"},
        {"four-gigabytes", {claiming("4g.ora", 100, 0xFFFFFFFE), "-o", (dir / "out.png").string()}, 1,
         "claims 4294967294 bytes, more than quillmark reads"},
        {"zip64", {claiming("zip64.ora", 0xFFFFFFFF, 0xFFFFFFFF), "-o", (dir / "out.png").string()}, 1,
         "claims a size of 4 GB or more (ZIP64)"},
        {"png-target", {picture.string(), "-o", (dir / "out.png").string(), "--target", "Sketch"}, 2, "has none"},
        {"png-to-ora", {picture.string(), "-o", (dir / "out.ora").string()}, 2, "needs an OpenRaster input"},
    };
    for (const Case& c : plain) expectRefused(c.args, c.status, c.says, c.args[2]);
}

TEST_F(LayeredDocuments, AMergedImageOfTooManyLayersOverTheCanvasIsRefusedBeforeAnyLayerIsRead) {
    // A thousand visible 1 x 1 layers over 1100 x 1000 pixels: making the merged image anew would
    // blend 1.1e9 layer pixels. Read for any other output, or without a merged image, it is taken.
    const std::vector<Layer> dots(
        1000, Layer{"Dot", "data/dot.png", 0, 0, true, layerImage(1, 1, [](int, int, int) { return 255; })});
    const Entries withoutMerged = {{"mimetype", "image/openraster"},
                                   {"stack.xml", stackXml(1100, 1000, dots)},
                                   {"data/dot.png", png(dots.front().pixels)}};
    Entries withMerged = withoutMerged;
    withMerged.emplace_back("mergedimage.png", png(dots.front().pixels));
    const fs::path merged = document("merged.ora", withMerged), plain = document("plain.ora", withoutMerged);

    expectRefused({merged.string(), "-o", (dir / "out.ora").string(), "--registry", (dir / "r.json").string()}, 1,
                  "its merged image would blend 1000 visible layers over 1100000 canvas pixels", dir / "out.ora");
    for (const auto& [file, writtenBack] : {std::pair{merged, false}, std::pair{plain, true}}) {
        LayeredDocument doc;
        std::string error;
        EXPECT_TRUE(readOpenRaster(file, doc, error, writtenBack)) << error;
        EXPECT_EQ(doc.layers.size(), dots.size());
    }
}

TEST_F(LayeredDocuments, BrokenArchivesAreRefusedNamingTheEntryAndWhy) {
    const Document pixels = layerImage(8, 8, [](int x, int y, int p) { return p == 3 ? 255 : x * 30 + y * p; });
    const std::string stack =
        "<image w=\"8\" h=\"8\"><stack><layer name=\"Only\" src=\"data/only.png\"/></stack></image>";
    const std::vector<RawEntry> good = {{"mimetype", "image/openraster"},
                                        {"stack.xml", stack},
                                        {"data/only.png", png(pixels)},
                                        {"notes.txt", "kept as it stands"}};
    // The document with one entry marked as compressed by `method` or as encrypted.
    const auto marked = [&](const std::string& name, uint16_t method, bool encrypted) {
        std::vector<RawEntry> entries = good;
        for (RawEntry& e : entries)
            if (e.name == name) e.method = method, e.encrypted = encrypted;
        return rawZip(entries);
    };
    std::vector<RawEntry> twice = good;
    twice.push_back(good[2]);
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
        bool pngTaken;  // refused only when written back as OpenRaster
    };
    const Case cases[] = {
        {"two entries of one name", rawZip(twice), "the archive holds two entries named 'data/only.png'", false},
        {"encrypted stack", marked("stack.xml", 0, true),
         "the entry 'stack.xml' is encrypted, and quillmark takes no password", false},
        {"encrypted layer", marked("data/only.png", 0, true), "the entry 'data/only.png' is encrypted", false},
        // Written back, an entry is carried over, which it cannot be without its password.
        {"encrypted entry carried over", marked("notes.txt", 0, true), "the entry 'notes.txt' is encrypted", true},
        {"Deflate64 layer", marked("data/only.png", ZIP_CM_DEFLATE64, false),
         "layer 'Only': the entry 'data/only.png' is compressed by method 9 (Deflate64), which quillmark cannot "
         "decompress",
         false},
        {"unknown method", marked("stack.xml", 77, false),
         "the entry 'stack.xml' is compressed by method 77, which quillmark cannot decompress", false},
    };
    // The archive as made, unbroken, is taken.
    writeText(dir / "good.ora", rawZip(good));
    for (const char* out : {"out.ora", "out.png"}) {
        const auto r = quillmark(
            {(dir / "good.ora").string(), "-o", (dir / out).string(), "--registry", (dir / "r.json").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        fs::remove(dir / out);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / "broken.ora";
        writeText(in, c.bytes);
        for (const char* out : {"out.ora", "out.png"}) {
            const std::vector<std::string> args = {in.string(), "-o", (dir / out).string(), "--registry",
                                                   (dir / "r.json").string()};
            if (c.pngTaken && std::string(out) == "out.png") {
                EXPECT_EQ(quillmark(args).status, 0);
                fs::remove(dir / out);
                continue;
            }
            expectRefused(args, 1, c.says, dir / out);
        }
    }
}

TEST_F(LayeredDocuments, TheMergedImageShowsTheVisibleLayersOverEachOtherOnAnyNumberOfThreads) {
    // Bottom first: a paper short of the canvas's last rows, a dark wash at 60 % hanging off the
    // top left, a hidden layer, a half-clear blue stamp hanging off the bottom right, and the
    // layer the filter engraves.
    constexpr int32 kW = 300, kH = 200;
    const std::vector<Layer> layers = {
        {"Paper", "data/paper.png", 0, 0, true,
         layerImage(kW, 180, [](int, int, int p) { return p == 3   ? 255
                                                          : p == 1 ? 200
                                                          : p == 0 ? 100
                                                                   : 0; })},
        {"Wash", "data/wash.png", -50, -40, true,
         layerImage(200, 150, [](int, int, int p) { return p == 3 ? 255 : 0; })},
        {"Hidden", "data/hidden.png", 10, 10, false, layerImage(100, 100, [](int, int, int) { return 255; })},
        {"Stamp", "data/stamp.png", 230, 150, true,
         layerImage(120, 90, [](int, int, int p) { return p == 2   ? 255
                                                          : p == 3 ? 128
                                                                   : 0; })},
        {"Ink", "data/ink.png", 170, 20, true,
         layerImage(80, 60, [](int x, int y, int p) { return p == 3 ? 255 : (x * 7 + y * 3 + p * 60) % 256; })},
    };
    std::string xml = stackXml(kW, kH, layers);
    const std::string wash = "name=\"Wash\"";
    xml.insert(xml.find(wash) + wash.size(), " opacity=\"0.6\"");
    Entries entries = documentEntries(kW, kH, layers);
    entries[1].second = xml;
    const fs::path in = document("doc.ora", entries);

    // An image of the document written back with `target` engraved.
    const auto written = [&](const std::string& target, const std::string& threads, const std::string& entry) {
        const fs::path out = dir / ("out-" + target + "-" + threads + ".ora");
        if (!fs::exists(out)) {
            const auto r = quillmark({in.string(), "-o", out.string(), "--registry", (dir / "r.json").string(),
                                      "--target", target, "--threads", threads});
            EXPECT_EQ(r.status, 0) << r.err;
        }
        Document image;
        std::string error;
        const auto anySize = [](const ImageHeader&, std::string&) { return true; };
        const std::vector<ReadEntry> entries = readZip(out);
        const ReadEntry* e = findEntry(entries, entry);
        EXPECT_TRUE(e && readImageMemory(e->bytes, entry, anySize, image, error)) << entry << ": " << error;
        return image;
    };
    const auto merged = [&](const std::string& target, const std::string& threads) {
        return written(target, threads, "mergedimage.png");
    };

    // Engraving the hidden layer leaves the merged image to the others: values worked out by hand.
    const Document shown = merged("Hidden", "8");
    ASSERT_EQ(shown.width, kW);
    ASSERT_EQ(shown.height, kH);
    ASSERT_EQ(shown.planes, 4);
    const struct {
        int32 x, y;
        std::array<uint16, 4> rgba;
    } points[] = {
        {0, 0, {40, 80, 0, 255}},         // the wash at 60 % over the paper
        {149, 109, {40, 80, 0, 255}},     // the wash's last pixel
        {20, 20, {40, 80, 0, 255}},       // the wash, over the hidden layer
        {150, 109, {100, 200, 0, 255}},   // the paper alone
        {149, 110, {100, 200, 0, 255}},   // the paper alone
        {230, 150, {50, 100, 128, 255}},  // the stamp over the paper
        {299, 179, {50, 100, 128, 255}},  // the stamp over the paper's last pixel
        {250, 199, {0, 0, 255, 128}},     // the stamp alone
        {229, 199, {0, 0, 0, 0}},         // nothing
        {100, 190, {0, 0, 0, 0}},         // nothing
    };
    for (const auto& p : points)
        for (int plane = 0; plane < 4; ++plane)
            EXPECT_EQ(shown.sample(p.x, p.y, plane), p.rgba[size_t(plane)]) << p.x << "," << p.y << " plane " << plane;

    // With the engraved layer shown, the bands the threads blend give the same image as one thread;
    // the engraved layer (canvas-sized, on top) shows as it is wherever it is opaque.
    const Document one = merged("Ink", "1"), eight = merged("Ink", "8");
    EXPECT_EQ(one.bytes, eight.bytes);
    const Document engraved = written("Ink", "8", "data/ink.png");
    ASSERT_EQ(engraved.width, kW);
    ASSERT_EQ(engraved.height, kH);
    // A PNG whose transparency is all opaque is written as plain RGB.
    const auto alpha = [](const Document& d, int32 x, int32 y) { return d.planes == 4 ? d.sample(x, y, 3) : 255; };
    size_t opaque = 0, differ = 0;
    for (int32 y = 0; y < kH; ++y)
        for (int32 x = 0; x < kW; ++x) {
            if (alpha(engraved, x, y) != 255) continue;
            ++opaque;
            bool same = alpha(eight, x, y) == 255;
            for (int p = 0; p < 3; ++p) same = same && eight.sample(x, y, p) == engraved.sample(x, y, p);
            differ += !same;
        }
    EXPECT_GT(opaque, 0u);
    EXPECT_EQ(differ, 0u);
}

TEST_F(LayeredDocuments, AThousandLayersOfOneImageAreWrittenBackMergedInTimeAndMemory) {
    // A document of a few kilobytes: a thousand layers, each showing the same small PNG of a
    // 512 x 512 red wash at half opacity, spread over a 1024 x 1024 canvas and over its edges. Each
    // layer once took a copy of the image (a gigabyte), and the merged image was blended on one
    // thread over the whole canvas for every layer (half a minute).
    constexpr int32 kSide = 1024, kWash = 512;
    const Document wash = layerImage(kWash, kWash, [](int, int, int p) { return p == 0 ? 200 : p == 3 ? 160 : 40; });
    std::vector<Layer> layers;
    for (int i = 0; i < 1000; ++i)
        layers.push_back(Layer{"Wash " + std::to_string(i), "data/wash.png", (i * 37) % kSide - kWash / 2,
                               (i * 91) % kSide - kWash / 2, true, Document()});
    std::string xml = stackXml(kSide, kSide, layers);
    for (size_t at = 0; (at = xml.find("<layer ", at)) != std::string::npos; at += 7)
        xml.insert(at + 7, "opacity=\"0.5\" ");
    const fs::path in = document("thousand.ora", {{"mimetype", "image/openraster"},
                                                  {"stack.xml", xml},
                                                  {"data/wash.png", png(wash)},
                                                  {"mergedimage.png", png(wash)},
                                                  {"Thumbnails/thumbnail.png", png(wash)}});
    ASSERT_LT(fs::file_size(in), 64 * 1024);

    const auto start = std::chrono::steady_clock::now();
    const auto r = quillmark(
        {in.string(), "-o", (dir / "out.ora").string(), "--registry", (dir / "r.json").string(), "--threads", "8"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("1000 layers over %d x %d written back: %.2f s, peak %ld MiB\n", kSide, kSide, seconds,
                usage.ru_maxrss / 1024);
    EXPECT_LT(seconds, kSlowdown * 10);
    // The canvas, the filter's planes, the merged image and one wash, not a wash a layer.
    EXPECT_LT(usage.ru_maxrss, kSlowdown * 512 * 1024) << "KiB";

    const std::vector<ReadEntry> written = readZip(dir / "out.ora");
    const ReadEntry* merged = findEntry(written, "mergedimage.png");
    ASSERT_NE(merged, nullptr);
    Document image;
    std::string error;
    const auto anySize = [](const ImageHeader&, std::string&) { return true; };
    ASSERT_TRUE(readImageMemory(merged->bytes, "merged", anySize, image, error)) << error;
    EXPECT_EQ(image.width, kSide);
    EXPECT_EQ(image.height, kSide);
}

namespace {

// What the plug-in's own layer reader made of the host's document.
struct LayerView {
    bool made = false;
    std::vector<uint32> preview, background;  // plane after plane
    int planes = 0;
    std::vector<uint8> fallbackRead;  // the target's red channel through readPixelsProc
    OSErr fallbackResult = -1;
    OSErr scaledResult = -1;
} gView;

std::vector<uint32> samplesOf(const APixmap* pix) {
    std::vector<uint32> v;
    if (!pix || !pix->HasMemory()) return v;
    for (int p = 0; p < pix->Planes(); ++p)
        for (int32 y = 0; y < pix->Height(); ++y)
            for (int32 x = 0; x < pix->Width(); ++x) v.push_back(pix->Sample(p, x, y));
    return v;
}

void layerReader(int16 selector, FilterRecord* fr, intptr_t*, int16* result) {
    *result = noErr;
    fr->bigDocumentData->PluginUsing32BitCoordinates = 1;
    if (selector != filterSelectorStart) return;
    gFilterRecord = fr;
    sSPBasic = fr->sSPBasic;
    gResult = result;
    gView.made = InitializeUnderlied();
    gView.preview = samplesOf(_PreviewPixmap);
    gView.background = samplesOf(_Background);
    gView.planes = _Background ? _Background->Planes() : 0;
    delete _PreviewPixmap;
    delete _Background;
    _PreviewPixmap = _Background = nullptr;

    const VRect all{0, 0, kHeight, kWidth};
    gView.fallbackRead.assign(size_t(kWidth) * kHeight, 0);
    const PixelMemoryDesc desc{gView.fallbackRead.data(), kWidth * 8, 8, 0, 8};
    const PSScaling same{all, all}, halved{all, VRect{0, 0, kHeight / 2, kWidth / 2}};
    VRect wrote{};
    ReadPixelsProc read = fr->channelPortProcs->readPixelsProc;
    gView.fallbackResult = read(fr->documentInfo->targetCompositeChannels->port, &same, &all, &desc, &wrote);
    gView.scaledResult = read(fr->documentInfo->targetCompositeChannels->port, &halved, &all, &desc, &wrote);
    gFilterRecord = nullptr;
    sSPBasic = nullptr;
    gResult = nullptr;
}

}  // namespace

TEST(LayerStack, ThePlugInReadsTheTargetAndTheVisibleLayersBeneathItThroughTheHost) {
    LayeredDocument doc;
    doc.width = kWidth;
    doc.height = kHeight;
    for (Layer& l : fixtureLayers())
        doc.layers.push_back(
            OraLayer{l.name, l.visible, 1.0, l.x, l.y, l.src, std::make_shared<const Document>(l.pixels)});
    std::string error;
    ASSERT_TRUE(chooseTargetLayer(doc, "Sketch", error)) << error;
    Document image = layerOnCanvas(doc, doc.target);

    const fs::path tracePath = qmtest::scratchDir("layer-stack") / "trace.jsonl";
    TraceLog trace;
    ASSERT_TRUE(trace.open(tracePath, error));
    ProgressBar progress(false);
    HostOptions options;
    options.layers = &doc;
    gView = LayerView{};
    {
        FilterHost host(layerReader, image, options, trace, progress);
        ASSERT_TRUE(host.runFilter().ok());
    }

    ASSERT_TRUE(gView.made);
    ASSERT_EQ(gView.planes, 4);
    // The background is the opaque bottom layer alone: the hidden layer is passed over.
    std::vector<uint32> background, preview;
    for (int p = 0; p < 4; ++p)
        for (int32 y = 0; y < kHeight; ++y)
            for (int32 x = 0; x < kWidth; ++x) {
                background.push_back(p == 3 ? 255 : canvasSample(doc, 0, p, x, y));
                preview.push_back(canvasSample(doc, 2, p, x, y));
            }
    EXPECT_EQ(gView.background, background);
    EXPECT_EQ(gView.preview, preview);
    EXPECT_EQ(gView.fallbackResult, noErr);
    EXPECT_EQ(std::vector<uint32>(gView.fallbackRead.begin(), gView.fallbackRead.end()),
              std::vector<uint32>(preview.begin(), preview.begin() + kWidth * kHeight));
    EXPECT_EQ(gView.scaledResult, hostParamErr);

    // Nothing of the host was left held.
    std::ifstream events(tracePath);
    const std::string text((std::istreambuf_iterator<char>(events)), {});
    EXPECT_EQ(text.find("unfreedDescriptors"), std::string::npos);
    EXPECT_EQ(text.find("unreleasedSuite"), std::string::npos);
    EXPECT_NE(text.find("\"asked\":\"visible Hidden\""), std::string::npos);
    EXPECT_EQ(text.find("\"asked\":\"visible Top\""), std::string::npos);
}
