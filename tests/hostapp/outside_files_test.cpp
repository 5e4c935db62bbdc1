// Files from outside that must not abort the host or exhaust the machine: JSON numbers beyond the
// double range in action files, the registry and recorded steps; image headers claiming a huge
// picture, refused from the header alone; the memory a picture's run needs against what the
// machine has available.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>

#include "hostapp/action_file.h"
#include "hostapp/image_file.h"
#include "hostapp/memory_budget.h"
#include "hostapp/registry_store.h"
#include "hostile_images.h"
#include "test_paths.h"

using namespace quillmark;
namespace fs = std::filesystem;

namespace {

// The largest single allocation since the last reset, where the sanitizer's allocator tells it
// (GCC ships no header for its hooks).
std::atomic<size_t> gLargestAllocation{0};
#if defined(__SANITIZE_ADDRESS__)
// Declared by hand to match the sanitizer allocator's hook installer; the code counts a non-zero
// return as hooks installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
// Raises the recorded maximum without a lock: on a failed exchange `seen` is reloaded, and the
// loop ends once the stored value is at least `size`. For example, with 10 stored, a 25-byte
// allocation stores 25 and a later 5-byte one leaves it.
void noteAllocation(const volatile void*, size_t size) {
    size_t seen = gLargestAllocation.load();
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
}
// Frees do not matter for the maximum; the installer takes both hooks.
void noteFree(const volatile void*) {}
bool watchAllocations() {
    // A static local, so the hooks are installed once per process and later calls return the first
    // outcome.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    return installed;
}
#else
// Without AddressSanitizer no allocation is watched, and the tests skip every check on allocation
// size.
bool watchAllocations() { return false; }
#endif

// Processor time rather than the wall clock, which a loaded machine stretches.
double cpuSecondsSince(std::clock_t start) { return double(std::clock() - start) / CLOCKS_PER_SEC; }

// Pastes the number text into the JSON unchanged, so the reader under test sees its exact digits
// in a version-1 action file with a single Ang1 key.
std::string actionWith(const std::string& value) {
    return R"({"format": "quillmark action", "version": 1, "keys": [{"key": "Ang1", "value": )" + value + "}]}";
}
// The same single entry, placed under the registry entry "k".
std::string registryWith(const std::string& value) {
    return R"({"format": "quillmark registry", "entries": {"k": [{"key": "Ang1", "value": )" + value + "}]}}";
}

}  // namespace

// Every number goes through three readers (action file, registry and recorded step), which must
// agree on what they take and what they refuse.
TEST(JsonReader, NumbersBeyondTheDoubleRangeAreAReasonEverywhereAndTheRangesEdgesAreTaken) {
    const std::string digits400(400, '9');
    struct Case {
        const char* name;
        std::string number;
        std::optional<double> taken;  // the value read, when the number is within range
    };
    // The first five cases lie beyond the double range and must be refused. The last three sit at
    // its edges and are taken, including 1e-400, which underflows to 0.0 rather than being
    // refused.
    const Case cases[] = {
        {"above the largest double", "1e309", {}},
        {"below the lowest double", "-1e400", {}},
        {"a 400-digit integer", digits400, {}},
        {"a negative 400-digit integer", "-" + digits400, {}},
        {"an exponent beyond any integer", "1e99999999999999999999", {}},
        {"the largest double", "1.7976931348623157e308", 1.7976931348623157e308},
        {"the smallest subnormal", "4.9e-324", 4.9e-324},
        {"an underflow to zero", "1e-400", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Descriptor d;
        std::vector<std::string> warnings;
        std::string error;
        const bool action = readActionText(actionWith(c.number), d, warnings, error);
        std::map<std::string, Descriptor> entries;
        std::string registryError;
        const bool registry = readRegistryText(registryWith(c.number), entries, warnings, registryError);
        Descriptor step;
        const bool recorded = descriptorFromText(R"([{"key": "Ang1", "value": )" + c.number + "}]", step);
        // Within range, all three readers succeed and build the same descriptor. The registry's
        // "k" entry and the recorded step are compared against the action file's result.
        if (c.taken) {
            ASSERT_TRUE(action && registry && recorded) << error << registryError;
            double v = -1;
            ASSERT_TRUE(valueAsFloat(d.items.at(0).second, v));
            EXPECT_EQ(v, *c.taken);
            EXPECT_EQ(entries.at("k"), d);
            EXPECT_EQ(step, d);
            continue;
        }
        // Out of range, all three refuse, and the registry yields no entries at all.
        EXPECT_FALSE(action);
        EXPECT_FALSE(registry);
        EXPECT_FALSE(recorded);
        EXPECT_TRUE(entries.empty());
        // Only the action and registry readers give a reason; the recorded-step reader reports
        // only success or failure.
        for (const std::string& why : {error, registryError}) {
            EXPECT_NE(why.find("lies outside the range of numbers"), std::string::npos) << why;
            // The reason quotes the number, cut to its first 12 characters. The 400-digit case
            // shows "'999999999999", and the whole reason stays under 120 characters rather than
            // echoing every digit.
            EXPECT_NE(why.find("'" + c.number.substr(0, 12)), std::string::npos) << why;
            EXPECT_LT(why.size(), 120u) << why;
        }
    }
    // Other failures of the library keep their plain reason.
    Descriptor d;
    std::vector<std::string> warnings;
    std::string error;
    // A JSON string holding an unpaired surrogate escape: a library failure that is not about
    // range, so its plain reason with a byte offset is kept.
    EXPECT_FALSE(readActionText("{\"keys\": [\"\\ud800\"]}", d, warnings, error));
    EXPECT_EQ(error, "not valid JSON (at byte 18)");
}

TEST(DeclaredSize, SmallFilesClaimingAHugePictureAreRefusedAtOnceWithoutALargeAllocation) {
    const fs::path dir = qmtest::scratchDir("declared-huge");
    // The headers are judged against 16 GiB stated as available in a meminfo file inside the
    // scratch folder.
    const hostile::StatedMemory memory(dir / "meminfo", hostile::StatedMemory::kib(uint64_t(16) << 30));
    struct Case {
        const char* file;
        std::string bytes;
    };
    // Each header claims 65535 x 65535, over 4.29 billion pixels, as the expected error text
    // shows. The two GIFs carry the claim in different header fields.
    const Case cases[] = {
        {"screen.gif", hostile::gifClaiming(65535, 65535, 65535, 65535)},
        {"descriptor.gif", hostile::gifClaiming(1, 1, 65535, 65535)},
        {"claim.png", hostile::pngClaiming(65535, 65535)},
        {"claim.tif", hostile::tiffClaiming(65535, 65535)},
    };
    // A 20 MiB probe proves the hook really records allocations; otherwise the later check for
    // under 16 MiB would pass without proving anything.
    const bool watched = watchAllocations();
    if (watched) {
        const std::vector<char> probe(size_t(20) << 20, 1);
        ASSERT_GE(gLargestAllocation.load(), probe.size());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        hostile::writeFile(dir / c.file, c.bytes);
        // Each file stays under 1 KiB, so the refusal must come from the header alone.
        ASSERT_LT(c.bytes.size(), 1024u);
        // Reset before each read so that only this read's largest allocation is compared.
        gLargestAllocation = 0;
        const std::clock_t start = std::clock();
        Document doc;
        std::string error;
        EXPECT_FALSE(readImageFile(dir / c.file, doc, error));
        // Processor time under a second shows nothing was decoded or filled.
        EXPECT_LT(cpuSecondsSince(start), 1.0);
        EXPECT_NE(error.find("the picture is 65535 x 65535 pixels and needs about"), std::string::npos) << error;
        EXPECT_NE(error.find("16 GiB are available"), std::string::npos) << error;
        if (watched) {
            EXPECT_LT(gLargestAllocation.load(), size_t(16) << 20);
        }
        // A refused read leaves the document empty.
        EXPECT_EQ(doc.width, 0);
    }
}

TEST(DeclaredSize, APictureIsReadExactlyWhenItsRunFitsTheMemoryAvailable) {
    const fs::path dir = qmtest::scratchDir("declared-fits");
    // Three channels of 16 bits make 6 bytes a pixel.
    Document picture = makeDocument(300, 200, plugInModeRGB48, 3, 16, false);
    std::string error;
    ASSERT_TRUE(writeImageFile(dir / "deep.png", picture, error)) << error;
    // The need for 60000 pixels at 6 bytes must exceed twice the raw 360000 bytes (720000), so the
    // margin comes from pictureMemoryNeed, not from the pixels alone.
    const uint64_t need = pictureMemoryNeed(300 * 200, 6);
    ASSERT_GT(need, uint64_t(300 * 200 * 6 * 2));
    struct Case {
        const char* name;
        std::string meminfo;
        bool read;
    };
    // The meminfo file holds whole KiB: need + 1023 rounds down to at least need, and need - 1024
    // falls one KiB short. When there is no MemAvailable line, or it is in another unit, the
    // figure is unknown and the read goes ahead.
    const Case cases[] = {
        {"what it needs", hostile::StatedMemory::kib(need + 1023), true},
        {"a KiB less", hostile::StatedMemory::kib(need - 1024), false},
        {"no figure", "MemTotal: 1024 kB\n", true},
        {"a figure in another unit", "MemAvailable: 1 MB\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hostile::StatedMemory memory(dir / "meminfo", c.meminfo);
        Document doc;
        error.clear();
        EXPECT_EQ(readImageFile(dir / "deep.png", doc, error), c.read) << error;
        EXPECT_EQ(doc.width, c.read ? 300 : 0);
        if (!c.read) {
            // The available figure is need - 1024 rounded down to whole KiB. For example, a need
            // of 1000000 gives 998976, shown as 998400.
            EXPECT_EQ(error, (dir / "deep.png").string() + ": the picture is 300 x 200 pixels and needs about " +
                                 byteCount(need) + " of memory; " + byteCount((need - 1024) / 1024 * 1024) +
                                 " are available");
        }
    }
}

TEST(DeclaredSize, FormatsWhoseSizeCannotBeReadFirstAreRefusedUnread) {
    const fs::path dir = qmtest::scratchDir("declared-unread");
    // An SGI header of 20000 x 20000 x 3 samples: its reader would fill gigabytes from nothing.
    std::string sgi;
    // Three big-endian 32-bit words, each packing two 16-bit header fields, then 500 zero bytes of
    // padding.
    for (uint32_t v : {474u << 16 | 1u, 3u << 16 | 20000u, 20000u << 16 | 3u}) hostile::putBE(sgi, v, 4);
    hostile::writeFile(dir / "claim.sgi", sgi + std::string(500, '\0'));
    Document doc;
    std::string error;
    const std::clock_t start = std::clock();
    EXPECT_FALSE(readImageFile(dir / "claim.sgi", doc, error));
    EXPECT_LT(cpuSecondsSince(start), 1.0);
    // Refused as a format it does not read, before any size is taken from the header, so no memory
    // is filled.
    EXPECT_NE(error.find("claim.sgi: not an image file quillmark reads; it reads PNG, JPEG"), std::string::npos) << error;
}

TEST(MemoryBudget, MemAvailableIsReadFromMeminfoAndPiecesAreTakenUntilTheyNoLongerFit) {
    // The kB figure is multiplied by 1024: 1536 kB gives 1572864 bytes. A missing line, a
    // non-numeric figure or one too big for 64 bits gives 0.
    EXPECT_EQ(memAvailableOf("MemTotal:  2048 kB\nMemFree: 1 kB\nMemAvailable:    1536 kB\n"), 1536u * 1024);
    EXPECT_EQ(memAvailableOf("MemTotal:  2048 kB\n"), 0u);
    EXPECT_EQ(memAvailableOf("MemAvailable: lots\n"), 0u);
    EXPECT_EQ(memAvailableOf("MemAvailable: 99999999999999999999 kB\n"), 0u);

    // A true second argument takes the piece: 600 leaves 400. With false the budget is only asked,
    // so 400 fits exactly, 401 does not, and 400 remains.
    MemoryBudget budget(1000);
    EXPECT_TRUE(budget.fits(600, true));
    EXPECT_TRUE(budget.fits(400, false));
    EXPECT_FALSE(budget.fits(401, false));
    EXPECT_EQ(budget.remaining(), 400u);
    // A budget of 0 counts as unknown and lets any size through.
    MemoryBudget unknown(0);
    EXPECT_TRUE(unknown.fits(UINT64_MAX, true));

    std::string error;
    MemoryBudget plenty(UINT64_MAX);
    // One pixel past the side limit is refused even with unlimited memory, and the reason names
    // the limit rather than memory.
    EXPECT_FALSE(acceptPictureSize(kMaxPictureSide + 1, 1, 0, "the picture", plenty, false, error));
    EXPECT_EQ(error, "the picture is " + std::to_string(kMaxPictureSide + 1) + " x 1 pixels; quillmark takes at most " +
                         std::to_string(kMaxPictureSide) + " pixels a side");
    // The need saturates at UINT64_MAX instead of wrapping around.
    EXPECT_EQ(pictureMemoryNeed(UINT64_MAX / 2, 8), UINT64_MAX);
    // Below 1024 the count is given in bytes. 3 << 19 is 1572864, shown as 1.5 MiB; whole numbers
    // drop the fraction, as in 118 GiB.
    EXPECT_EQ(byteCount(1023), "1023 bytes");
    EXPECT_EQ(byteCount(uint64_t(3) << 19), "1.5 MiB");
    EXPECT_EQ(byteCount(uint64_t(118) << 30), "118 GiB");
}
