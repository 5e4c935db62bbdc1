// The staged `quillmark` program driving the staged plug-in: the selector and handle protocol seen
// through --trace, the dialog road on an unsupported mode, a plug-in moved elsewhere, modes and
// depths kept from input to output, a PNG's profile and resolution kept, the same engraving on any
// number of threads, bad input, and outputs of formats that cannot hold the picture or are never
// written, refused before the work.
#include <FreeImage.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/render/vector_isa.h"
#include "env_guard.h"
#include "hostapp/image_file.h"
#include "hostile_images.h"
#include "test_paths.h"

using namespace quillmark;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing in these runs may wait for a user.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        dir = qmtest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // A small picture with some structure, written in the shape asked for.
    fs::path makeImage(const std::string& name, int16 mode, int16 planes, int32 depth, bool alpha) {
        Document doc = makeDocument(24, 16, mode, planes, depth, alpha);
        // Samples are spread over 0 to max and wrapped with % (max + 1), so 8-bit pictures use
        // 0..255 and 16-bit ones 0..32768. For example, 8-bit at x = 1, y = 0, p = 0 gives 10 *
        // 255 / 400 = 6, and 16-bit at x = 23, y = 15, p = 3 gives 485 * 32768 / 400 = 39731,
        // wrapped to 6962.
        const uint32 max = depth == 16 ? 32768 : 255;
        for (int32 y = 0; y < doc.height; ++y)
            for (int32 x = 0; x < doc.width; ++x)
                for (int p = 0; p < planes; ++p)
                    doc.setSample(x, y, p, uint16((uint32(x * 10 + y * 7 + p * 50) * max / 400) % (max + 1)));
        std::string error;
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value; a failed write is reported and the path is still returned, so the test goes on
        // and fails later on the missing file.
        EXPECT_TRUE(writeImageFile(dir / name, doc, error)) << error;
        return dir / name;
    }

    qmtest::CommandResult quillmark(const std::vector<std::string>& args) {
        return qmtest::runProgram(qmtest::hostProgram(), args);
    }

    // One JSON object per line; a line that is not valid JSON makes json::parse throw. A missing
    // file gives an empty list, the same as an empty trace, and the refusal checks below rely on
    // that.
    static std::vector<json> readTrace(const fs::path& path) {
        std::vector<json> events;
        std::ifstream f(path);
        for (std::string line; std::getline(f, line);) events.push_back(json::parse(line));
        return events;
    }

    // The events from the start of a selector call to its end, both included.
    static std::vector<json> selectorSpan(const std::vector<json>& events, int selector) {
        std::vector<json> span;
        bool inside = false;
        for (const json& e : events) {
            // The span opens at the selectorBegin event of the asked selector and closes at the
            // first "selector" event after it. It is empty if that selector never began, and runs
            // to the end of the trace if no closing event follows.
            if (e["call"] == "selectorBegin" && e["selector"] == selector) inside = true;
            if (inside) span.push_back(e);
            if (inside && e["call"] == "selector") break;
        }
        return span;
    }

    fs::path dir;
};

// User and system time of the finished programs this test started.
double childCpuSeconds() {
    rusage usage{};
    // Only children that have ended and been waited for are counted, so the difference taken
    // around a run measures that run once it has been reaped.
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool isHandleEvent(const json& e) {
    // The six calls that create, lock, unlock, size or dispose of a handle; About is checked
    // against these.
    const std::string call = e["call"];
    return call == "newHandle" || call == "lockHandle" || call == "unlockHandle" || call == "disposeHandle" ||
           call == "getHandleSize" || call == "setHandleSize";
}

}  // namespace

TEST_F(HostProgram, TraceShowsTheSelectorAndHandleProtocol) {
    const fs::path in = makeImage("in.png", plugInModeRGBColor, 3, 8, false);
    const auto r = quillmark({in.string(), "-o", (dir / "out.png").string(), "--trace", (dir / "t.jsonl").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "out.png"));
    const std::vector<json> events = readTrace(dir / "t.jsonl");

    // Only the handles allocated while the Parameters selector runs are collected, in the order
    // they were made.
    std::vector<int> sizes;
    for (const json& e : selectorSpan(events, filterSelectorParameters))
        if (e["call"] == "newHandle") sizes.push_back(e["size"]);
    EXPECT_EQ(sizes, (std::vector<int>{532, 20}));

    // Each closing selector event must report result 0 and no handle still locked. In Continue,
    // the in, out and mask rectangles must all be empty, which means the plug-in asks for no more
    // data.
    std::vector<int> selectors;
    for (const json& e : events) {
        if (e["call"] != "selector") continue;
        selectors.push_back(e["selector"]);
        EXPECT_EQ(e["result"], 0) << e.dump();
        EXPECT_EQ(e["lockedHandles"], 0) << e.dump();
        if (e["selector"] == filterSelectorContinue) {
            for (const char* rect : {"inRect", "outRect", "maskRect"}) EXPECT_EQ(e[rect], json({0, 0, 0, 0})) << rect;
        }
    }
    // The selectors must end in exactly this order, once each.
    EXPECT_EQ(selectors, (std::vector<int>{1, 2, 3, 4, 5}));

    // Counts successful suite acquisitions against releases per suite name. Every release must
    // succeed, and each name must end at zero. No "unreleasedSuite" event may appear.
    std::map<std::string, int> held;
    for (const json& e : events) {
        if (e["call"] == "acquireSuite" && e["result"] == 0) ++held[e["name"]];
        if (e["call"] == "releaseSuite") {
            EXPECT_EQ(e["result"], 0) << e.dump();
            --held[e["name"]];
        }
        EXPECT_NE(e["call"], "unreleasedSuite");
    }
    for (const auto& [name, count] : held) EXPECT_EQ(count, 0) << name;

    // The whole picture went through advanceState in Start.
    bool fetched = false;
    // The picture from makeImage is 24 wide and 16 high, so a buffer ending at 16 and 24 covers
    // all of it in a single advanceState during Start.
    for (const json& e : selectorSpan(events, filterSelectorStart))
        fetched = fetched || (e["call"] == "advanceState" && e["result"] == 0 && e["inBuffer"] == json({0, 0, 16, 24}));
    EXPECT_TRUE(fetched);

    // A separate run with only --about, traced to its own file. The About selector may run, but it
    // must not touch any handle.
    const auto about = quillmark({"--about", "--trace", (dir / "about.jsonl").string()});
    EXPECT_EQ(about.status, 0) << about.err;
    const std::vector<json> aboutSpan = selectorSpan(readTrace(dir / "about.jsonl"), filterSelectorAbout);
    ASSERT_FALSE(aboutSpan.empty());
    for (const json& e : aboutSpan) EXPECT_FALSE(isHandleEvent(e)) << e.dump();
}

TEST_F(HostProgram, GreyImageOnTheDialogRoadIsRefusedAndNothingIsWritten) {
    const fs::path in = makeImage("grey.png", plugInModeGrayScale, 1, 8, false);
    // Grey is the mode the dialog refuses. The run must exit with status 1, show the plug-in's
    // message and the host's cancel report, and leave no output file.
    const auto r = quillmark({in.string(), "-o", (dir / "out.png").string(), "--dialog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("This Mode is Not Supported by the Plug-in"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quillmark: the filter ended with result -128 (user cancelled)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(HostProgram, PlugInCopiedWithItsDataFolderRunsFromTheCopy) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    // The plug-in and its QuillmarkIII data folder are copied side by side. The run succeeds only
    // if the plug-in finds its data next to wherever it was loaded from.
    fs::copy_file(qmtest::pluginFile(), elsewhere / "QuillmarkIII.plugin");
    fs::copy(qmtest::pluginFile().parent_path() / "QuillmarkIII", elsewhere / "QuillmarkIII", fs::copy_options::recursive);
    const fs::path in = makeImage("in.png", plugInModeRGBColor, 3, 8, false);
    const auto r = quillmark({in.string(), "-o", (dir / "out.png").string(), "--plugin",
                              (elsewhere / "QuillmarkIII.plugin").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.png"));
}

TEST_F(HostProgram, OutputKeepsTheModeAndDepthOfTheInput) {
    struct Case {
        const char* name;
        int16 mode, planes;
        int32 depth;
        bool alpha;
    };
    // Each case pairs an extension with a mode, planes, depth and alpha. The output goes to
    // out-<name>, so it keeps the input's format.
    const Case cases[] = {
        {"rgb.png", plugInModeRGBColor, 3, 8, false},   {"rgba.tif", plugInModeRGBColor, 4, 8, true},
        {"rgb16.tif", plugInModeRGB48, 3, 16, false},   {"cmyk.tif", plugInModeCMYKColor, 4, 8, false},
        {"cmyk16.tif", plugInModeCMYK64, 4, 16, false}, {"grey.png", plugInModeGrayScale, 1, 8, false},
    };
    for (const Case& c : cases) {
        const fs::path in = makeImage(c.name, c.mode, c.planes, c.depth, c.alpha);
        const fs::path out = dir / (std::string("out-") + c.name);
        const auto r = quillmark({in.string(), "-o", out.string()});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // TIFF_CMYK loads CMYK TIFFs as CMYK rather than converting them to RGB, so input and
        // output are compared as stored.
        FIBITMAP* a = FreeImage_Load(FreeImage_GetFileType(in.c_str()), in.c_str(), TIFF_CMYK);
        FIBITMAP* b = FreeImage_Load(FreeImage_GetFileType(out.c_str()), out.c_str(), TIFF_CMYK);
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_EQ(FreeImage_GetImageType(a), FreeImage_GetImageType(b)) << c.name;
        EXPECT_EQ(FreeImage_GetBPP(a), FreeImage_GetBPP(b)) << c.name;
        // FreeImage names 32-bit colour types by their content; CMYK is a flag, grey a palette.
        EXPECT_EQ(FreeImage_GetICCProfile(a)->flags & FIICC_COLOR_IS_CMYK,
                  FreeImage_GetICCProfile(b)->flags & FIICC_COLOR_IS_CMYK) << c.name;
        // At 8 bits a pixel the colour type tells a grey picture from a palette one. Wider
        // pictures are told apart by image type, bits and the CMYK flag above.
        if (FreeImage_GetBPP(a) == 8) {
            EXPECT_EQ(FreeImage_GetColorType(a), FreeImage_GetColorType(b)) << c.name;
        }
        // The size must survive: makeImage always draws 24 x 16.
        EXPECT_EQ(FreeImage_GetWidth(b), 24u);
        EXPECT_EQ(FreeImage_GetHeight(b), 16u);
        FreeImage_Unload(a);
        FreeImage_Unload(b);
    }
    // The render passes an image of a mode it does not draw through unchanged.
    Document in, out;
    std::string error;
    // The grey case's input and output are read back with the host's own reader and compared byte
    // for byte.
    ASSERT_TRUE(readImageFile(dir / "grey.png", in, error));
    ASSERT_TRUE(readImageFile(dir / "out-grey.png", out, error));
    EXPECT_EQ(in.bytes, out.bytes);
}

// A PNG's colour profile and resolution arrive in the engraving, written as PNG or as TIFF.
TEST_F(HostProgram, APngsProfileAndResolutionArriveInTheOutput) {
    // A monitor's RGB profile as libpng checks it: its header, one private tag of noise.
    std::string profile(128 + 4 + 12 + 256, '\0');
    // Writes v big-endian into four bytes starting at `at`.
    const auto number = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) profile[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    // The profile's first four bytes hold its whole length, 128 + 4 + 12 + 256 = 400.
    number(0, uint32_t(profile.size()));
    profile[8] = 4;
    profile.replace(12, 12, "mntrRGB XYZ ");
    profile.replace(36, 4, "acsp");
    number(68, 0xF6D6);  // the D50 illuminant
    number(72, 0x10000);
    number(76, 0xD32D);
    number(128, 1);
    profile.replace(132, 4, "zzzz");
    number(136, 144);
    number(140, 256);
    // Fills the private tag's 256 data bytes with a pattern computed from each byte's position.
    for (size_t i = 144; i < profile.size(); ++i) profile[i] = char(i * 7919 >> 3);

    const fs::path in = makeImage("in.png", plugInModeRGBColor, 3, 8, false);
    Document doc;
    std::string error;
    ASSERT_TRUE(readImageFile(in, doc, error)) << error;
    doc.iccProfile.assign(profile.begin(), profile.end());
    // The same resolution on both axes is written back into in.png, replacing the plain picture
    // with one that carries the profile.
    doc.dotsPerMeterX = doc.dotsPerMeterY = 11811;
    ASSERT_TRUE(writeImageFile(in, doc, error)) << error;
    const fs::path png = dir / "out.png", tif = dir / "out.tif";
    // One input, engraved twice, once to each output format.
    for (const fs::path& out : {png, tif}) {
        const auto r = quillmark({in.string(), "-o", out.string()});
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
    }
    Document engraved;
    // The PNG output is read with the host's reader, which keeps the profile. The profile must
    // come back byte for byte, with the resolution.
    ASSERT_TRUE(readImageFile(png, engraved, error)) << error;
    EXPECT_EQ(std::string(engraved.iccProfile.begin(), engraved.iccProfile.end()), profile);
    EXPECT_EQ(engraved.dotsPerMeterX, 11811u);
    // The image library's PNG reader leaves profiles out; its TIFF reader keeps them.
    FIBITMAP* t = FreeImage_Load(FIF_TIFF, tif.c_str(), 0);
    ASSERT_TRUE(t);
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(t);
    // The TIFF output, read by FreeImage, must hold the same profile bytes and resolution.
    EXPECT_EQ(std::string(static_cast<const char*>(icc->data), icc->size), profile);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(t), 11811u);
    FreeImage_Unload(t);
}

TEST_F(HostProgram, TheEngravingIsTheSameOnAnyNumberOfThreads) {
    // Above 8 MiB of samples and written by FreeImage, so that the run takes the road of large
    // pictures (a restart).
    Document doc = makeDocument(1800, 1600, plugInModeRGBColor, 3, 8, false);
    // 1800 * 1600 * 3 = 8,640,000 bytes of samples, above 8 MiB (8,388,608).
    for (int32 y = 0; y < doc.height; ++y)
        for (int32 x = 0; x < doc.width; ++x)
            for (int p = 0; p < 3; ++p) doc.setSample(x, y, p, uint16((x * (p + 1) + y * 3 + ((x * y) >> 7)) & 0xFF));
    std::string error;
    ASSERT_TRUE(writeImageFile(dir / "in.png", doc, error)) << error;

    std::vector<Document> outputs;
    // The first run is capped at one thread and the second uses the program's default. Each writes
    // out.png, which is read back before the next run overwrites it.
    for (const std::vector<std::string>& threads : {std::vector<std::string>{"--threads", "1"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = {(dir / "in.png").string(), "-o", (dir / "out.png").string()};
        args.insert(args.end(), threads.begin(), threads.end());
        const auto r = quillmark(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(readImageFile(dir / "out.png", outputs.emplace_back(), error)) << error;
    }
    // The engraving must change the picture, or the equality below would prove nothing.
    EXPECT_NE(outputs[0].bytes, doc.bytes);
    EXPECT_EQ(outputs[0].bytes, outputs[1].bytes);
}

TEST_F(HostProgram, WithoutTheColourSpaceSuiteTheFilterStillRuns) {
    const fs::path in = makeImage("cmyk.tif", plugInModeCMYKColor, 4, 8, false);
    const auto r = quillmark({in.string(), "-o", (dir / "out.tif").string(), "--no-colorspace-suite", "--trace",
                              (dir / "t.jsonl").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const json& e : readTrace(dir / "t.jsonl"))
        if (e["call"] == "acquireSuite" && e["name"] == "Photoshop ColorSpace Suite for Plug-ins") {
            EXPECT_NE(e["result"], 0);
        }
}

TEST_F(HostProgram, BadInputGetsAClearMessageAndNoOutput) {
    std::ofstream(dir / "garbage.png") << "not a picture at all";
    const fs::path cmyk = makeImage("cmyk.tif", plugInModeCMYKColor, 4, 8, false);
    const fs::path rgb = makeImage("rgb.png", plugInModeRGBColor, 3, 8, false);
    std::ofstream(dir / "broken.plugin") << "no library";
    // A real library without the entry point: FreeImage's own.
    Dl_info info{};
    // dladdr finds the path of the shared library that holds FreeImage_GetVersion. It is loadable,
    // but it lacks the plug-in's entry point.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&FreeImage_GetVersion), &info), 0);
    // Small files claiming a huge picture, and a picture wider than a JPEG file can hold.
    const hostile::StatedMemory memory(dir / "meminfo", hostile::StatedMemory::kib(uint64_t(16) << 30));
    hostile::writeFile(dir / "huge.gif", hostile::gifClaiming(1, 1, 65535, 65535));
    hostile::writeFile(dir / "huge.png", hostile::pngClaiming(65535, 65535));
    const Document wide = makeDocument(65535, 1, plugInModeRGBColor, 3, 8, false);
    std::string error;
    ASSERT_TRUE(writeImageFile(dir / "wide.png", wide, error)) << error;
    const fs::path out = dir / "out.png", jpeg = dir / "out.jpg";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
        // Only cases with this flag must finish within 5 CPU seconds.
        bool refusedFromTheHeader = false;  // within a second or two of work, whatever the file claims
    };
    // Status 1 marks input, output or plug-in problems found at run time. Status 2 marks bad
    // command lines and an output directory that does not exist.
    const Case cases[] = {
        {{(dir / "huge.gif").string(), "-o", out.string()}, 1, "huge.gif: the picture is 65535 x 65535 pixels", true},
        {{(dir / "huge.png").string(), "-o", out.string()}, 1, "huge.png: the picture is 65535 x 65535 pixels", true},
        {{(dir / "wide.png").string(), "-o", jpeg.string(), "--trace", (dir / "trace.txt").string()},
         1,
         "out.jpg: the JPEG format holds at most 65500 pixels a side, and the picture is 65535 x 1 pixels"},
        {{(dir / "missing.png").string(), "-o", out.string()}, 1, "missing.png: no such file"},
        {{(dir / "garbage.png").string(), "-o", out.string()}, 1, "garbage.png: not an image file quillmark reads"},
        {{rgb.string(), "-o", out.string(), "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{rgb.string()}, 2, "no output file"},
        {{cmyk.string(), "-o", out.string()}, 1, "the PNG format cannot hold 8-bit CMYK images"},
        {{rgb.string(), "-o", out.string(), "--plugin", (dir / "none.plugin").string()}, 1, "no plug-in at"},
        {{rgb.string(), "-o", out.string(), "--plugin", (dir / "broken.plugin").string()}, 1, "cannot load the plug-in"},
        {{rgb.string(), "-o", out.string(), "--plugin", info.dli_fname}, 1, "has no entry point PluginMainCocoa"},
        {{rgb.string(), "-o", (dir / "no-such-dir" / "out.png").string()}, 2, "no-such-dir: No such file or directory"},
    };
    // Every case must exit with its status, start standard error with "quillmark: ", include its
    // message, and leave neither out.png nor out.jpg behind.
    for (const Case& c : cases) {
        // The processor time the run took, which a loaded machine does not stretch as it does the wall clock.
        const double before = childCpuSeconds();
        const auto r = quillmark(c.args);
        if (c.refusedFromTheHeader) {
            EXPECT_LT(childCpuSeconds() - before, 5.0) << c.says;
        }
        EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("quillmark: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.says;
        EXPECT_FALSE(fs::exists(jpeg)) << c.says;
    }
    // The picture too wide for JPEG was refused before the filter was called.
    EXPECT_TRUE(readTrace(dir / "trace.txt").empty());
    // The help text goes to standard output and must name every option and the QUILLMARK_MAX_ISA
    // setting.
    const auto help = quillmark({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"-o", "--dialog", "--plugin", "--trace", "--pick-color", "--no-colorspace-suite", "--about",
                               "--version", "QUILLMARK_MAX_ISA"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(HostProgram, OutputNamesOfNoFormatOrOfOneNeverWrittenAreRefusedBeforeTheInputIsRead) {
    // A 12-megapixel picture: reading and engraving it would take seconds.
    std::string error;
    ASSERT_TRUE(writeImageFile(dir / "large.png", makeDocument(4000, 3000, plugInModeRGBColor, 3, 8, false), error))
        << error;
    // large.png exists so that any run which read or engraved it would use far more than the
    // second allowed below.
    const std::string large = (dir / "large.png").string(), jxr = (dir / "out.jxr").string();
    const std::string instead = "; write a PNG or TIFF file (.png, .tif)";
    const std::string noExtension =
        ": the name has no extension to tell the image format; use one such as .png, .jpg, .tif, .bmp or .tga";
    struct Case {
        std::string input, output, says;
    };
    // Each output name is refused from its extension alone. The exact message ends with the advice
    // in `instead`, or the text in `noExtension`.
    const Case cases[] = {
        {large, jxr, "-o " + jxr + ": quillmark cannot write JPEG-XR files" + instead},
        {large, "/dev/stdout", "-o /dev/stdout" + noExtension},
        {large, (dir / "out.pbm").string(),
         "-o " + (dir / "out.pbm").string() +
             ": quillmark cannot write PBM files: the format holds black-and-white images only (1 bit a pixel)" +
             instead},
        // The input is not looked at: one that is not there goes unmentioned.
        {(dir / "missing.png").string(), jxr, "-o " + jxr + ": quillmark cannot write JPEG-XR files" + instead},
    };
    // Each case must take under one CPU second, exit with status 2 and print exactly its message.
    // It must create neither the trace file nor out.jxr.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const double before = childCpuSeconds();
        const auto r = quillmark({c.input, "-o", c.output, "--trace", (dir / "t.jsonl").string()});
        EXPECT_LT(childCpuSeconds() - before, 1.0);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quillmark: " + c.says + "\n");
        EXPECT_FALSE(fs::exists(dir / "t.jsonl"));
        EXPECT_FALSE(fs::exists(jxr));
    }
}

TEST_F(HostProgram, APgmOutputHoldsGreyAndAColourPictureIsRefusedBeforeTheFilterRuns) {
    const fs::path grey = makeImage("grey.png", plugInModeGrayScale, 1, 8, false);
    const fs::path rgb = makeImage("rgb.png", plugInModeRGBColor, 3, 8, false);
    auto r = quillmark({grey.string(), "-o", (dir / "grey.pgm").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // A binary PGM starts with the two bytes "P5".
    std::ifstream written(dir / "grey.pgm", std::ios::binary);
    std::string magic(2, '\0');
    written.read(magic.data(), 2);
    EXPECT_EQ(magic, "P5");

    // An RGB picture named .pgm gets status 1, not 2: the refusal depends on the input's mode, so
    // the input is read. The empty trace shows the filter never ran.
    r = quillmark({rgb.string(), "-o", (dir / "rgb.pgm").string(), "--trace", (dir / "t.jsonl").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillmark: " + (dir / "rgb.pgm").string() +
                         ": the PGM format cannot hold 8-bit RGB images: it holds grey images only; write a PNG or "
                         "TIFF file (.png, .tif)\n");
    EXPECT_TRUE(readTrace(dir / "t.jsonl").empty());
    EXPECT_FALSE(fs::exists(dir / "rgb.pgm"));
}

TEST_F(HostProgram, VersionNamesTheVectorRoadThatTheCapLeaves) {
    // The plug-in's road: the processor's own, or the narrower one QUILLMARK_MAX_ISA names (in any
    // letter case); a value that names no road is said on standard error and caps nothing.
    const VectorIsa own = processorVectorIsa();
    // `road` is what --version must report for the cap. std::min picks the narrower of the named
    // road and the processor's own. For example, on a processor whose own road is Avx2, "avx512"
    // gives Avx2, equal to own, so no "(capped...)" part is expected.
    struct Case {
        const char* cap;
        VectorIsa road;
        bool refused;
    } cases[] = {{nullptr, own, false},
                 {"sse2", VectorIsa::Baseline, false},
                 {"AVX2", std::min(VectorIsa::Avx2, own), false},
                 {"avx512", std::min(VectorIsa::Avx512, own), false},
                 {"avx512vbmi", own, false},
                 {"avx1024", own, true}};
    for (const Case& c : cases) {
        // The guard sets QUILLMARK_MAX_ISA only for this case. The null row checks the report
        // without a cap.
        const qmtest::EnvGuard cap(kVectorIsaSetting, c.cap);
        const auto r = quillmark({"--version"});
        const std::string what = c.cap ? c.cap : "no cap";
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_EQ(r.out.rfind("quillmark ", 0), 0u) << r.out;
        std::string road = std::string("vector road: ") + vectorIsaName(c.road);
        if (c.road != own) road += std::string(" (capped; the processor has ") + vectorIsaName(own) + ")";
        EXPECT_NE(r.out.find(road + "\n"), std::string::npos) << what << ": " << r.out;
        // Only the avx1024 case must print the warning; every other case must not.
        EXPECT_EQ(r.err.find("QUILLMARK_MAX_ISA=avx1024 names no vector road") != std::string::npos, c.refused)
            << what << ": " << r.err;
    }
    // --version still loads the plug-in, so a missing plug-in gives status 1 and the usual
    // message.
    const auto missing = quillmark({"--version", "--plugin", (dir / "none.plugin").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no plug-in at"), std::string::npos) << missing.err;
}
