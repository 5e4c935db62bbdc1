// Hostile inputs through the real quillmark, as a hostile user would hand them over: files of
// formats quillmark does not decode, files whose decoder crashes, writes past its buffers or
// asserts, tiny files claiming huge pictures on a machine that states much memory, damaged files
// whose data covers a fraction of the picture their header claims (and papers of that kind),
// papers that are FIFOs or claim huge pictures, decode programs that spin, crash, make forbidden
// calls, grab memory or lie in their reply, and a damaged layer under a real X server. Each run
// must end within its processor time, which a busy machine does not stretch as it does the clock,
// with its status and message, no signal, no sanitizer report and no output written; the tiny
// claims within 256 MB for the whole process tree. Files of the quirks real cameras and editors
// write are read as before, and a host killed during a decode takes its decode process with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "decode/decode_client.h"
#include "hostile_images.h"
#include "jpeg_files.h"
#include "ora_fixture.h"
#include "ora_fixture.h"
#include "test_paths.h"
#include "x_session.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace quillmark;
using hostile::putBE;
using hostile::putLE;

namespace {

// A run of a program with some variables changed (a null value removes one), killed when it
// outlives `limitSeconds`. Each run keeps its settings in a fresh folder of its own: a case that
// plays a paper must not hand it to the next case.
struct ProgramRun {
    int status = -1;  // exit status; -1 when a signal ended it
    int signal = 0;
    bool killed = false;  // it outlived its time
    std::string err;
    double seconds = 0;           // by the clock
    double processorSeconds = 0;  // of the program and everything it waited for
    long peakKiB = 0;  // the largest resident size of the program and everything it waited for
};

ProgramRun runWith(const fs::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& variables, double limitSeconds) {
    static int runs = 0;
    std::map<std::string, std::optional<std::string>> changed = {
        {"XDG_CONFIG_HOME", qmtest::scratchDir("config-" + std::to_string(runs++)).string()}};
    for (const auto& [name, value] : variables) changed[name] = value;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changed.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changed)
        if (value) env.push_back(name + "=" + *value);
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings(args);
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    ProgramRun run;
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipeFds[1], 2);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return run;
    }
    for (char buffer[4096];;) {
        const double left = limitSeconds - elapsed();
        if (left <= 0) {
            run.killed = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.err.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = elapsed();
    run.peakKiB = usage.ru_maxrss;
    run.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// --- tiny hand-made files ---

// A 16-bit RGBA PNG header claiming width x height, with a few bytes of (stored, empty) data.
std::string deepPngClaiming(uint32_t width, uint32_t height) {
    std::string png = hostile::pngClaiming(width, height);
    png[8 + 8 + 8] = 16;  // bit depth
    png[8 + 8 + 9] = 6;   // colour type: RGBA
    const std::string ihdr = png.substr(8 + 4, 4 + 13);
    std::string crc;
    putBE(crc, hostile::crc32(ihdr), 4);
    png.replace(8 + 8 + 13, 4, crc);
    return png;
}

// A progressive JPEG of three components claiming width x height: its tables, its frame and a
// first DC scan with a few bytes of data.
std::string progressiveJpegClaiming(uint16_t width, uint16_t height) {
    std::string j = "\xFF\xD8";
    j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    j += std::string("\xFF\xC2\x00\x11\x08", 5);
    putBE(j, height, 2);
    putBE(j, width, 2);
    j += std::string("\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 10);
    // One DC code of one bit, for category 0.
    j += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    j += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 14);
    j += std::string(64, '\0');
    return j + "\xFF\xD9";
}

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

// A little-endian TIFF of one directory; `value` of an entry may be kDataAt, the offset of `data`.
constexpr uint32_t kDataAt = 0xFFFFFFFF;
std::string tiffOf(std::vector<TiffEntry> entries, const std::string& data) {
    std::string t = "II*";
    t += '\0';
    putLE(t, 8, 4);
    const uint32_t dataAt = uint32_t(8 + 2 + 12 * entries.size() + 4);
    putLE(t, uint32_t(entries.size()), 2);
    for (const TiffEntry& e : entries) {
        putLE(t, e.tag, 2);
        putLE(t, e.type, 2);
        putLE(t, e.count, 4);
        putLE(t, e.value == kDataAt ? dataAt : e.value, 4);
    }
    putLE(t, 0, 4);
    return t + data;
}

// Tiles of 16 x 16 two-sample pixels on a 32 x 32 RGB picture, which has fewer samples than
// colours: FreeImage's tile reader wrote past its buffer.
std::string tiledTwoSampleTiff() {
    const uint32_t tileBytes = 16 * 16 * 2;
    const uint32_t tablesAt = 8 + 2 + 12 * 11 + 4, pixelsAt = tablesAt + 32;
    std::string tables;
    for (uint32_t i = 0; i < 4; ++i) putLE(tables, pixelsAt + i * tileBytes, 4);
    for (uint32_t i = 0; i < 4; ++i) putLE(tables, tileBytes, 4);
    std::string pixels;
    for (uint32_t i = 0; i < 4 * tileBytes; ++i) pixels += char(i * 7);
    return tiffOf({{256, 3, 1, 32}, {257, 3, 1, 32}, {258, 3, 2, 8 | 8 << 16}, {259, 3, 1, 1}, {262, 3, 1, 2},
                   {277, 3, 1, 2}, {284, 3, 1, 1}, {322, 3, 1, 16}, {323, 3, 1, 16},
                   {324, 4, 4, tablesAt}, {325, 4, 4, tablesAt + 16}},
                  tables + pixels);
}

// A fax (G4) picture in separate planes, its 16 white rows coded whole: FreeImage asserted.
std::string planarG4Tiff() {
    const std::string strip("\xFF\xFF\x00\x10\x01\x00\x10\x01", 8);
    return tiffOf({{256, 3, 1, 64}, {257, 3, 1, 16}, {258, 3, 1, 1}, {259, 3, 1, 4}, {262, 3, 1, 0},
                   {273, 4, 1, kDataAt}, {277, 3, 1, 1}, {279, 4, 1, uint32_t(strip.size())}, {284, 3, 1, 2}},
                  strip);
}

std::string truncatedPsd() {
    std::string psd = "8BPS";
    putBE(psd, 1, 2);
    psd += std::string(6, '\0');
    putBE(psd, 3, 2);
    putBE(psd, 64, 4);
    putBE(psd, 0xFFFFFFFF, 4);
    return psd;
}

std::string icon() {
    std::string ico;
    putLE(ico, 0, 2);
    putLE(ico, 1, 2);
    putLE(ico, 1, 2);
    ico += std::string("\x10\x10\x00\x00\x01\x00\x20\x00", 8);
    putLE(ico, 0xFFFFFF, 4);
    putLE(ico, 22, 4);
    return ico + std::string(40, '\x7F');
}

std::string pcxWide() {
    std::string pcx("\x0A\x05\x01\x08", 4);
    putLE(pcx, 0, 2);
    putLE(pcx, 0, 2);
    putLE(pcx, 0xFFFF, 2);
    putLE(pcx, 4, 2);
    pcx.resize(128, '\0');
    return pcx + std::string(32, '\xC1');
}

// A JPEG of width x height made by libjpeg, pixel (x, y) of colour c given by `pixel`: Huffman- or
// arithmetic-coded, sequential or in libjpeg's standard progression.
std::string encodedJpeg(int width, int height, bool arithmetic, bool progressive, const jpegfiles::Pattern& pixel) {
    return jpegfiles::encoded(width, height, {.progressive = progressive, .arithmetic = arithmetic}, pixel);
}

using jpegfiles::noise;

// The JPEG with its frame header claiming width x height, and `padding` bytes of comment before it.
std::string jpegClaiming(std::string jpeg, uint16_t width, uint16_t height, size_t padding = 0) {
    for (size_t at = 2; at + 9 < jpeg.size();) {
        const auto marker = uint8_t(jpeg[at + 1]);
        const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            std::string size;
            putBE(size, height, 2);
            putBE(size, width, 2);
            jpeg.replace(at + 5, 4, size);
            break;
        }
        at += 2 + length;
    }
    for (size_t left = padding; left > 0;) {
        const size_t n = std::min<size_t>(left, 65000);
        std::string comment = "\xFF\xFE";
        putBE(comment, uint32_t(n + 2), 2);
        jpeg.insert(2, comment + std::string(n, 'c'));
        left -= n;
    }
    return jpeg;
}

// An 8-bit RGB PNG of width x height whose image data, a whole zlib stream of stored blocks, holds
// only its first `rows` rows.
std::string pngOfRows(uint32_t width, uint32_t height, uint32_t rows) {
    std::string raw;
    for (uint32_t y = 0; y < rows; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < 3 * width; ++x) raw += char(x * 13 + y);
    }
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z += char(at + n == raw.size() ? 1 : 0);
        putLE(z, uint32_t(n), 2);
        putLE(z, uint32_t(~n & 0xFFFF), 2);
        z += raw.substr(at, n);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    putBE(z, b << 16 | a, 4);
    std::string png = "\x89PNG\r\n\x1a\n", ihdr;
    putBE(ihdr, width, 4);
    putBE(ihdr, height, 4);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    hostile::pngChunk(png, "IHDR", ihdr);
    hostile::pngChunk(png, "IDAT", z);
    hostile::pngChunk(png, "IEND", "");
    return png;
}

// A run-length TGA of width x height, 24-bit, whose data is `packets` raw packets of 128 pixels.
std::string tgaOfPackets(uint16_t width, uint16_t height, size_t packets) {
    std::string tga(18, '\0');
    tga[2] = 10;
    tga[12] = char(width & 0xFF), tga[13] = char(width >> 8);
    tga[14] = char(height & 0xFF), tga[15] = char(height >> 8);
    tga[16] = 24;
    for (size_t p = 0; p < packets; ++p) tga += '\x7F' + std::string(3 * 128, char(p));
    return tga;
}

// A plain 24-bit BMP header of width x height, the file as long as its pixels but all a hole.
void writeSparseBmp(const fs::path& path, int32_t width, int32_t height) {
    const uint64_t pixels = uint64_t((width * 24 + 31) / 32 * 4) * uint64_t(height);
    hostile::writeFile(path, hostile::bmpHeader(uint32_t(width), uint32_t(height), 24, 0, 54, uint32_t(54 + pixels)));
    fs::resize_file(path, 54 + pixels);
}

// The staged plug-in and its data folder copied to `dir`, so that a test can put papers in it.
fs::path pluginCopy(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(qmtest::pluginFile(), dir / "QuillmarkIII.plugin");
    fs::copy(qmtest::pluginFile().parent_path() / "QuillmarkIII", dir / "QuillmarkIII", fs::copy_options::recursive);
    return dir / "QuillmarkIII.plugin";
}

// An action file that sets the paper.
fs::path paperAction(const fs::path& dir, const std::string& paper) {
    const fs::path path = dir / ("paper-" + std::to_string(std::hash<std::string>{}(paper)) + ".json");
    std::ofstream(path) << R"({"format": "quillmark action", "version": 1, "keys": [{"key": "PrNm", "type": "string", )"
                        << "\"value\": \"" << paper << "\"}]}";
    return path;
}

fs::path fakeDecoder(const std::string& behaviour) {
    return fs::path(QM_FAKE_DECODERS_DIR) / ("fake_decoder_" + behaviour);
}

class HostileInputs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = qmtest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A 96 x 72 picture to engrave where the input is not the hostile part.
        Document doc = makeDocument(96, 72, plugInModeRGBColor, 3, 8, false);
        for (int32 y = 0; y < doc.height; ++y)
            for (int32 x = 0; x < doc.width; ++x)
                for (int p = 0; p < 3; ++p) doc.setSample(x, y, p, uint16((x * 5 + y * 3 * (p + 1)) % 256));
        std::string error;
        ASSERT_TRUE(writeImageFile(dir / "picture.png", doc, error)) << error;
        // A large machine: 1 TiB available.
        hostile::writeFile(dir / "meminfo", hostile::StatedMemory::kib(uint64_t(1) << 40));
    }

    fs::path dir;
};

}  // namespace

TEST_F(HostileInputs, EachEndsInItsTimeWithItsMessageAndNoSignal) {
    const fs::path plugin = pluginCopy(dir / "plugins");
    const fs::path papers = plugin.parent_path() / "QuillmarkIII" / "Papers";
    ASSERT_EQ(mkfifo((papers / "Fifo.png").c_str(), 0644), 0);
    hostile::writeFile(papers / "Claim.jpg", progressiveJpegClaiming(4000, 4000));
    hostile::writeFile(papers / "Huge.jpg", progressiveJpegClaiming(16000, 16000));
    fs::create_symlink("/etc/hostname", papers / "Outside.png");
    // Damaged papers of 4000 x 4000, each kind's data covering a corner of it, and a paper past the
    // papers' cap whose pixels are a hole in its file. Arithmetic-coded data may end before its scan
    // does, so such a file is damaged only without its end marker.
    const std::string arithmetic = encodedJpeg(16, 16, true, false, noise);
    const std::string unendedArithmetic = arithmetic.substr(0, arithmetic.size() - 2);
    hostile::writeFile(papers / "Arithmetic.jpg", jpegClaiming(unendedArithmetic, 4000, 4000));
    hostile::writeFile(papers / "Zeros.gif", hostile::gifOfZeros(4000, 4000, 25000));
    hostile::writeFile(papers / "Runs.bmp", hostile::bmpEndingAtOnce(4000, 4000));
    hostile::writeFile(papers / "Clears.tif", hostile::tiffStrip(4000, 4000, 8, 5, hostile::lzwClearCodes(16000)));
    // Eight strips of 8 rows of 64 RGB pixels, of which the strip table lists the first (with the
    // bytes of all eight, which the header takes for the picture's).
    hostile::writeFile(papers / "Table.tif",
                       tiffOf({{256, 3, 1, 64}, {257, 3, 1, 64}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
                               {273, 4, 1, kDataAt}, {277, 3, 1, 3}, {278, 3, 1, 8}, {279, 4, 1, 64 * 64 * 3}},
                              std::string(64 * 64 * 3, '\x40')));
    writeSparseBmp(papers / "Sparse.bmp", 16384, 16384);
    std::string picturePng;
    {
        std::ifstream in(dir / "picture.png", std::ios::binary);
        picturePng.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A document of three layers, all decoded in one run of the decode program.
    {
        const auto flat = [](int, int, int p) { return p == 3 ? 255 : 90; };
        std::vector<orafixture::Layer> layers;
        for (const char* name : {"Paper", "Ink", "Varnish"})
            layers.push_back({name, std::string("data/") + name + ".png", 0, 0, true, orafixture::layerImage(8, 8, flat)});
        ASSERT_TRUE(orafixture::writeZip(dir / "layers.ora", orafixture::documentEntries(8, 8, layers)));
    }

    struct Case {
        const char* name;
        std::string file;   // the input's name; made from `bytes` unless it is the picture
        std::string bytes;
        std::vector<std::string> extra;  // arguments after the output
        std::map<std::string, std::optional<std::string>> variables;
        int status;
        const char* says;
        double seconds;          // of processor time at most; a wait that uses none ends in the run's kill
        bool tinyClaim = false;  // within 256 MB for the whole process tree
    };
    const std::map<std::string, std::optional<std::string>> largeMachine = {
        {kMemInfoVariable, (dir / "meminfo").string()}};
    const std::string unread = "it reads PNG, JPEG, TIFF, BMP, TGA, GIF and OpenRaster files";
    // The arguments that render the picture on one of the papers above.
    const auto playPaper = [&](const char* paper) {
        return std::vector<std::string>{"--plugin", plugin.string(), "--play", paperAction(dir, paper).string()};
    };
    const char* damaged = "the file is damaged (premature end of data)";
    const auto withDecoder = [](const std::string& behaviour) {
        return std::map<std::string, std::optional<std::string>>{{kDecoderVariable, fakeDecoder(behaviour).string()}};
    };
    const std::vector<Case> cases = {
        {"a truncated PSD", "layers.psd", truncatedPsd(), {}, {}, 1, "not an image file quillmark reads", 10},
        {"an icon", "icon.ico", icon(), {}, {}, 1, "not an image file quillmark reads", 10},
        {"a PCX of 65536 columns", "wide.pcx", pcxWide(), {}, {}, 1, "not an image file quillmark reads", 10},
        {"an 8-byte EXR", "spin.exr", std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8), {}, {}, 1,
         "not an image file quillmark reads", 10},
        {"a tiled two-sample TIFF", "tiled.tif", tiledTwoSampleTiff(), {}, {}, 1,
         "tiled.tif: cannot read the TIFF image, the file may be damaged (the TIFF image has 2 samples a pixel, "
         "fewer than its 3 colours)",
         10},
        // Read whole: a grey picture, which the filter passes through after its alert.
        {"a planar G4 TIFF", "fax.tif", planarG4Tiff(), {}, {}, 0, "Plugin Alert: Wrong Image mode!", 10},
        {"a 69-byte 16-bit PNG claiming 22000 x 22000", "claim.png", deepPngClaiming(22000, 22000), {}, largeMachine,
         1, "too little for a picture of 22000 x 22000 pixels", 2, true},
        {"a progressive JPEG claiming 20000 x 20000", "claim.jpg", progressiveJpegClaiming(20000, 20000), {},
         largeMachine, 1, "too little for a picture of 20000 x 20000 pixels", 2, true},
        {"a paper claiming 4000 x 4000", "picture.png", "", playPaper("Claim.jpg"), largeMachine, 0,
         "Plugin Alert: JPEG Format is unsupported\nThe image file is incomplete", 5, true},
        {"a paper claiming 16000 x 16000", "picture.png", "", playPaper("Huge.jpg"), largeMachine, 0,
         "Plugin Alert: JPEG Format is unsupported\nThe image is too large", 5, true},
        {"a paper of 16384 x 16384 whose pixels are a hole", "picture.png", "",
         playPaper("Sparse.bmp"), largeMachine, 0,
         "Plugin Alert: BMP Format is unsupported\nThe image is too large", 5, true},
        {"a damaged paper: an arithmetic JPEG of a few hundred bytes", "picture.png", "",
         playPaper("Arithmetic.jpg"), largeMachine, 0,
         "Plugin Alert: JPEG Format is unsupported\nThe image file is damaged (premature end of data)", 5, true},
        {"a damaged paper: a GIF of zeros", "picture.png", "", playPaper("Zeros.gif"), largeMachine, 0,
         "Plugin Alert: GIF Format is unsupported\nThe image file is damaged (premature end of data)", 5, true},
        {"a damaged paper: a run-length BMP that ends at once", "picture.png", "",
         playPaper("Runs.bmp"), largeMachine, 0,
         "Plugin Alert: BMP Format is unsupported\nThe image file is damaged (premature end of data)", 5, true},
        {"a damaged paper: an LZW TIFF of clear codes", "picture.png", "", playPaper("Clears.tif"), largeMachine, 0,
         "Plugin Alert: TIFF Format is unsupported\nThe image file is damaged (premature end of data)", 5, true},
        {"a damaged paper: a TIFF whose strip table lists one strip of eight", "picture.png", "",
         playPaper("Table.tif"), largeMachine, 0,
         "Plugin Alert: TIFF Format is unsupported\nThe image file is damaged (premature end of data)", 5, true},
        // Damaged files whose headers hold: the data covers a corner of the picture, or ends at once.
        {"an arithmetic JPEG of a few hundred bytes claiming 20000 x 20000", "arithmetic.jpg",
         jpegClaiming(unendedArithmetic, 20000, 20000), {}, largeMachine, 1, damaged, 5, true},
        {"an arithmetic progressive JPEG of 60 empty scans claiming 20000 x 20000", "empty.jpg",
         hostile::emptyScansJpeg(20000, 20000, 60), {}, largeMachine, 1, damaged, 5, true},
        {"a Huffman JPEG cut at its coding's floor, claiming 20000 x 20000", "floor.jpg",
         jpegClaiming(encodedJpeg(64, 64, false, false, noise), 20000, 20000, 196000), {}, largeMachine, 1, damaged,
         5, true},
        {"an LZW TIFF of 60 KB of clear codes claiming 8000 x 8000", "clears.tif",
         hostile::tiffStrip(8000, 8000, 8, 5, hostile::lzwClearCodes(60000)), {}, largeMachine, 1, damaged, 5, true},
        {"a G4 TIFF of 40 bytes claiming 20000 x 20000", "fax.tif",
         hostile::tiffStrip(20000, 20000, 1, 4, std::string(40, '\0')), {}, largeMachine, 1, damaged, 5, true},
        {"a run-length BMP that ends at once claiming 20000 x 20000", "runs.bmp", hostile::bmpEndingAtOnce(20000, 20000),
         {}, largeMachine, 1, damaged, 5, true},
        {"a GIF of 25 KB of zeros claiming 20000 x 20000", "zeros.gif", hostile::gifOfZeros(20000, 20000, 25000), {},
         largeMachine, 1, damaged, 5, true},
        {"a PNG whose image data holds 20 of its 20000 rows", "rows.png", pngOfRows(20000, 20000, 20), {}, largeMachine,
         1, damaged, 5, true},
        {"a PNG cut in half", "cut.png", picturePng.substr(0, picturePng.size() / 2), {}, largeMachine, 1, damaged, 5,
         true},
        {"a run-length TGA whose packets end early", "packets.tga", tgaOfPackets(1000, 1000, 90), {}, largeMachine, 1,
         damaged, 5, true},
        {"a progressive JPEG of 400 scans", "scans.jpg", hostile::emptyScansJpeg(2000, 2000, 400), {}, largeMachine, 1,
         "scans.jpg: the JPEG image has more than 100 scans", 5, true},
        {"a TGA whose header is damaged", "broken.tga", "this is no TARGA header at all", {}, {}, 1,
         "broken.tga: the file is damaged (its TARGA header cannot be read)", 5},
        {"a paper that is a FIFO", "picture.png", "", playPaper("Fifo.png"), {}, 0, "failed to open file", 5},
        {"a paper linked out of the paper folder", "picture.png", "", playPaper("Outside.png"), {}, 0,
         "failed to open file", 10},
        {"a decoder that spins", "picture.png", "", {}, withDecoder("spin"), 1,
         "picture.png: could not be read: the decoder stopped (signal 24: it used up its processor time)", 10},
        {"a decoder that crashes", "picture.png", "", {}, withDecoder("crash"), 1,
         "picture.png: could not be read: the decoder stopped (signal 11)", 10},
        {"a decoder that crashes on a document's last layer", "layers.ora", "", {}, withDecoder("crash"), 1,
         "layer 'Paper' (data/Paper.png): could not be read: the decoder stopped (signal 11)", 10},
        {"a decoder that opens a file", "picture.png", "", {}, withDecoder("forbidden_call"), 1,
         "picture.png: could not be read: the decoder stopped (signal 31: it made a call it may not make)", 10},
        {"a decoder that asks for more memory than its limit", "picture.png", "", {}, withDecoder("greedy"), 1,
         "(no memory beyond the limit)", 10},
        {"a decoder that claims a larger picture", "picture.png", "", {}, withDecoder("malformed_reply"), 1,
         "picture.png: could not be read: the decoder's reply is malformed", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir / c.file;
        if (!c.bytes.empty()) hostile::writeFile(input, c.bytes);
        const fs::path output = dir / "out.png";
        std::vector<std::string> args = {input.string(), "-o", output.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun r = runWith(qmtest::hostProgram(), args, c.variables, 60);
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_LT(r.processorSeconds, c.seconds) << "processor seconds, in " << r.seconds << " s by the clock";
        if (c.says == std::string("not an image file quillmark reads")) {
            EXPECT_NE(r.err.find(unread), std::string::npos) << r.err;
        }
        if (c.tinyClaim) {
            EXPECT_LT(r.peakKiB, 256 * 1024) << "KiB";
        }
        EXPECT_EQ(fs::exists(output), c.status == 0);
        fs::remove(output);
    }
}

TEST_F(HostileInputs, RealWorldQuirksAreReadAsBefore) {
    // What cameras and editors write beside whole pictures: warnings about extra or unknown data are
    // no damage, and a scan whose data ends early is legal where it codes a flat part.
    const auto flatBelow = [](int x, int y, int k) { return y < 128 ? noise(x, y, k) : 255; };
    const std::string jpeg = encodedJpeg(96, 72, false, false, noise);
    std::string extraneous = jpeg;
    extraneous.insert(extraneous.size() - 2, "\x12\x34\x56");
    std::string picturePng;
    {
        std::ifstream in(dir / "picture.png", std::ios::binary);
        picturePng.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string badChunk;
    hostile::pngChunk(badChunk, "tEXt", std::string("Comment\0made by hand", 20));
    badChunk[badChunk.size() - 1] ^= 1;
    std::string pixels;
    for (int i = 0; i < 40 * 30 * 3; ++i) pixels += char(noise(i, 0, 0));
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
    };
    const Case cases[] = {
        {"extraneous bytes before a JPEG's end marker", "extraneous.jpg", extraneous},
        {"a JPEG without its end marker", "unended.jpg", jpeg.substr(0, jpeg.size() - 2)},
        {"a progressive JPEG", "progressive.jpg", encodedJpeg(96, 72, false, true, noise)},
        {"an arithmetic JPEG whose lower half is flat", "flat.jpg", encodedJpeg(256, 256, true, false, flatBelow)},
        {"an arithmetic progressive JPEG", "arithmetic.jpg", encodedJpeg(96, 72, true, true, noise)},
        {"a TIFF with an unknown tag", "tagged.tif",
         tiffOf({{256, 3, 1, 40}, {257, 3, 1, 30}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, kDataAt},
                 {277, 3, 1, 3}, {278, 3, 1, 30}, {279, 4, 1, uint32_t(pixels.size())}, {65000, 4, 1, 7}},
                pixels)},
        {"a PNG with a damaged ancillary chunk", "chunk.png", picturePng.insert(8 + 25, badChunk)},
        {"a GIF whose data ends without its end code", "unended.gif", hostile::gifOfZeros(48, 40, 3200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostile::writeFile(dir / c.file, c.bytes);
        const fs::path output = dir / "out.png";
        const ProgramRun r = runWith(qmtest::hostProgram(), {(dir / c.file).string(), "-o", output.string()}, {}, 60);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(output));
        fs::remove(output);
    }
}

TEST_F(HostileInputs, AGreyTiffWithoutSamplesPerPixelPassesThroughUnchanged) {
    // As Pillow writes grey: no SamplesPerPixel tag. A grey ramp of 64 x 64, which the filter
    // passes through after its alert; once it became a picture with a transparency table made
    // from its pixels.
    std::string ramp;
    for (int i = 0; i < 64 * 64; ++i) ramp += char(i * 255 / (64 * 64 - 1));
    hostile::writeFile(dir / "ramp.tif", tiffOf({{256, 3, 1, 64}, {257, 3, 1, 64}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                                 {262, 3, 1, 1}, {273, 4, 1, kDataAt}, {278, 3, 1, 64},
                                                 {279, 4, 1, 64 * 64}},
                                                ramp));
    const fs::path output = dir / "out.tif";
    const ProgramRun r = runWith(qmtest::hostProgram(), {(dir / "ramp.tif").string(), "-o", output.string()}, {}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Plugin Alert: Wrong Image mode!"), std::string::npos) << r.err;
    Document out;
    std::string error;
    ASSERT_TRUE(readImageFile(output, out, error)) << error;
    EXPECT_EQ(out.mode, plugInModeGrayScale);
    EXPECT_FALSE(out.hasTransparency);
    EXPECT_TRUE(out.transparencyTable.empty());
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), ramp);
}

TEST(DecodeProcess, EndsWithTheHostThatStartedIt) {
    // A whole grey PNG of 16000 x 16000, a second or so of decoding; the host is killed while its
    // decode process runs. This test takes in the processes that lose their parent, so a decode
    // process that outlived the host would land here, running.
    const fs::path dir = qmtest::scratchDir("decode-orphan");
    std::string idat;
    {
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 9), Z_OK);
        const std::string row(16001, '\0');
        unsigned char out[1 << 16];
        for (int y = 0; y <= 16000; ++y) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
            z.avail_in = y < 16000 ? uInt(row.size()) : 0;
            const int flush = y < 16000 ? Z_NO_FLUSH : Z_FINISH;
            do {
                z.next_out = out;
                z.avail_out = sizeof out;
                deflate(&z, flush);
                idat.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    std::string png = "\x89PNG\r\n\x1a\n", ihdr;
    putBE(ihdr, 16000, 4);
    putBE(ihdr, 16000, 4);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    hostile::pngChunk(png, "IHDR", ihdr);
    hostile::pngChunk(png, "IDAT", idat);
    hostile::pngChunk(png, "IEND", "");
    hostile::writeFile(dir / "grey.png", png);
    hostile::writeFile(dir / "meminfo", hostile::StatedMemory::kib(uint64_t(1) << 40));

    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    const std::string meminfo = std::string(kMemInfoVariable) + "=" + (dir / "meminfo").string();
    std::vector<std::string> args = {qmtest::hostProgram().string(), (dir / "grey.png").string(), "-o",
                                     (dir / "out.png").string()};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {meminfo};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t host = -1;
    ASSERT_EQ(posix_spawn(&host, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);

    // The decode process, found among the children of the host's threads.
    const auto decodeChild = [&]() -> pid_t {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(host) + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child; children >> child;) {
                std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
                std::string name;
                if (std::getline(comm, name) && name.rfind("quillmark-deco", 0) == 0) return child;
            }
        }
        return -1;
    };
    pid_t decoder = -1;
    const auto start = std::chrono::steady_clock::now();
    while (decoder < 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        if ((decoder = decodeChild()) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Killed while it decodes: its 256 MB of rows take it a good part of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(decoder, 0) << "no decode process was seen";
    EXPECT_EQ(kill(decoder, 0), 0) << "the decode process ended before its host was killed";
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);

    int status = 0;
    pid_t reaped = 0;
    const auto killedAt = std::chrono::steady_clock::now();
    while ((reaped = waitpid(decoder, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - killedAt < std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(reaped, decoder) << "the decode process outlived its host by a second";
    if (reaped == decoder) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
        kill(decoder, SIGKILL);
        waitpid(decoder, nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

TEST_F(HostileInputs, TheDecodeProgramsAreFoundBesideTheHostAndInThePluginsDataFolder) {
    // No decode program named: the host takes the one beside it, the plug-in the one in its data
    // folder, for a shipped paper.
    const ProgramRun r = runWith(qmtest::hostProgram(),
                          {(dir / "picture.png").string(), "-o", (dir / "out.png").string(), "--play",
                           paperAction(dir, "Laid.png").string()},
                          {{kDecoderVariable, std::nullopt}}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Plugin Alert"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.png"));
    EXPECT_TRUE(fs::exists(qmtest::stageDir() / "bin" / kDecoderProgramName));
    EXPECT_TRUE(fs::exists(qmtest::pluginFile().parent_path() / "QuillmarkIII" / kDecoderProgramName));
}

TEST_F(HostileInputs, ADamagedLayerUnderAnXServerNeverRaisesTheFiltersAlert) {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
    // The end-to-end tests' X server, which does not reset when its last client leaves: one that
    // resets refuses or stalls the next run's connection meanwhile.
    e2e::XSession server;
    QString error;
    ASSERT_TRUE(server.start(QSize(800, 600), &error)) << error.toStdString();
    // The host reads the layers while the plug-in loads on another thread: the host's read error is
    // the host's message, never the filter's modal alert that a batch run would wait on.
    const Document layer = orafixture::layerImage(40, 30, [](int x, int y, int p) { return (x * 9 + y * 5 + p) % 256; });
    const std::string png = orafixture::png(layer);
    orafixture::Entries entries = {{"mimetype", "image/openraster"},
                                   {"stack.xml", orafixture::stackXml(40, 30, {{"Damaged", "data/layer.png", 0, 0, true, layer}})},
                                   {"data/layer.png", png.substr(0, png.size() / 2)}};
    ASSERT_TRUE(orafixture::writeZip(dir / "damaged.ora", entries));
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const ProgramRun r =
            runWith(qmtest::hostProgram(), {(dir / "damaged.ora").string(), "-o", (dir / "out.png").string()},
                    {{"DISPLAY", server.display().toStdString()},
                     {"QT_QPA_PLATFORM", std::nullopt},
                     {"WAYLAND_DISPLAY", std::nullopt}},
                    30);
        ASSERT_FALSE(r.killed) << "the run waited for a click";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("damaged.ora: layer 'Damaged' (data/layer.png): the file is damaged"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Plugin Alert"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

namespace {

// A BMP file header and 40-byte information header for width x height at `bits` a pixel with
// `compression`, and `data` bytes of pixels.
std::string bmpClaiming(int32_t width, int32_t height, uint16_t bits, uint32_t compression, size_t data) {
    std::string bmp = hostile::bmpHeader(uint32_t(width), uint32_t(height), bits, compression, 54, uint32_t(54 + data));
    if (bits == 8) bmp += std::string(1024, '\0');
    return bmp + std::string(data, '\x01');
}

// A TGA header for width x height of `type` (2 plain, 10 run-length) at 24 bits, and `data` bytes.
std::string tgaClaiming(uint16_t width, uint16_t height, uint8_t type, size_t data) {
    std::string tga(18, '\0');
    tga[2] = char(type);
    tga[12] = char(width & 0xFF), tga[13] = char(width >> 8);
    tga[14] = char(height & 0xFF), tga[15] = char(height >> 8);
    tga[16] = 24;
    return tga + std::string(data, '\x01');
}

// A TIFF of 8-bit RGB width x height in one strip of `data` bytes with `compression`.
std::string tiffCoded(uint32_t width, uint32_t height, uint16_t compression, uint32_t data) {
    return tiffOf({{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8}, {259, 3, 1, compression},
                   {262, 3, 1, 2}, {273, 4, 1, kDataAt}, {277, 3, 1, 3}, {278, 4, 1, height}, {279, 4, 1, data}},
                  std::string(data, '\x01'));
}

}  // namespace

TEST(DeclaredPictures, AFileTooSmallForThePictureItClaimsIsKnownFromItsHeader) {
    std::string arithmetic = progressiveJpegClaiming(20000, 20000);
    arithmetic[2 + 69 + 1] = '\xCA';  // the frame is arithmetic-coded, which has no floor
    struct Case {
        const char* name;
        std::string bytes;
        ImageFormat format;
        bool holds;
    };
    const Case cases[] = {
        {"16-bit PNG, 22000 x 22000", deepPngClaiming(22000, 22000), ImageFormat::Png, false},
        {"8-bit PNG, 40 x 1", hostile::pngClaiming(40, 1), ImageFormat::Png, true},
        {"progressive JPEG, 20000 x 20000", progressiveJpegClaiming(20000, 20000), ImageFormat::Jpeg, false},
        {"progressive JPEG, 64 x 64", progressiveJpegClaiming(64, 64), ImageFormat::Jpeg, true},
        {"arithmetic JPEG, 20000 x 20000", arithmetic, ImageFormat::Jpeg, true},
        {"GIF, 65535 x 65535", hostile::gifClaiming(65535, 65535, 65535, 65535), ImageFormat::Gif, false},
        {"GIF, 100 x 100", hostile::gifClaiming(100, 100, 100, 100), ImageFormat::Gif, true},
        {"plain BMP, 1000 x 1000", bmpClaiming(1000, 1000, 24, 0, 100), ImageFormat::Bmp, false},
        {"plain BMP, 10 x 10", bmpClaiming(10, -10, 24, 0, 320), ImageFormat::Bmp, true},
        {"run-length BMP, 1000 x 1000", bmpClaiming(1000, 1000, 8, 1, 100), ImageFormat::Bmp, true},
        {"plain TGA, 1000 x 1000", tgaClaiming(1000, 1000, 2, 100), ImageFormat::Targa, false},
        {"run-length TGA, 65535 x 65535", tgaClaiming(65535, 65535, 10, 100), ImageFormat::Targa, false},
        {"run-length TGA, 100 x 100", tgaClaiming(100, 100, 10, 400), ImageFormat::Targa, true},
        {"plain TIFF, 65535 x 65535", hostile::tiffClaiming(65535, 65535), ImageFormat::Tiff, false},
        {"LZW TIFF, 20000 x 20000", tiffCoded(20000, 20000, 5, 300), ImageFormat::Tiff, false},
        {"Deflate TIFF, 300 x 300", tiffCoded(300, 300, 8, 300), ImageFormat::Tiff, true},
        {"Zstandard TIFF, 20000 x 20000", tiffCoded(20000, 20000, 50000, 300), ImageFormat::Tiff, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteSource bytes{std::string_view(c.bytes)};
        const ImageFormat format = sniffImageFormat(bytes, c.format == ImageFormat::Targa ? "claim.tga" : "claim");
        ASSERT_EQ(format, c.format);
        ImageHeader header;
        ASSERT_TRUE(readImageHeader(format, bytes, header));
        EXPECT_EQ(header.holdsItsPicture(), c.holds) << header.dataBytes << " of " << header.leastDataBytes;
    }
    // A TGA goes by its name: the same bytes under another name are no picture.
    EXPECT_EQ(sniffImageFormat(ByteSource{std::string_view(tgaClaiming(10, 10, 2, 300))}, "claim.bin"),
              ImageFormat::Unknown);
}

TEST(DecodeProcess, OneThatOutlivesItsTimeByTheClockIsKilled) {
    // A decode program that sleeps: no processor time is used, only the clock runs.
    const fs::path dir = qmtest::scratchDir("decode-clock");
    const fs::path sleeper = dir / "sleeping-decoder";
    std::ofstream(sleeper) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(sleeper, fs::perms::owner_all);
    const std::string png = hostile::pngClaiming(4, 4);
    const int fd = memoryFileOf(png);
    ASSERT_GE(fd, 0);
    ImageHeader header;
    ASSERT_TRUE(readImageHeader(ImageFormat::Png, ByteSource{std::string_view(png)}, header));
    DecodeLimits limits = decodeLimitsFor(header, decodeprotocol::Mode::Document);
    limits.wallMilliseconds = 300;
    DecodedImage image;
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(decodeOutside(sleeper.string(), fd, ImageFormat::Png, decodeprotocol::Mode::Document, limits, image, why));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_EQ(why, "the decoder did not finish within 0.3 s");
    close(fd);
}
