#include "cli.h"

#include <omp.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <string_view>

#include "action_file.h"
#include "engine/platform/output_file.h"
#include "filter_host.h"
#include "host_codes.h"
#include "image_file.h"
#include "ora_document.h"
#include "plugin_loader.h"
#include "preset_import.h"
#include "tiff_strips.h"

namespace quillmark {

namespace {

namespace fs = std::filesystem;

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

constexpr int kMostThreads = 1024;

bool parseColor(const std::string& text, std::array<int16, 3>& rgb) {
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (size_t i = 0; i < 3; ++i) {
        int v = -1;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || v < 0 || v > 255) return false;
        rgb[i] = int16(v);
        p = next;
        if (i < 2) {
            if (p == end || *p != ',') return false;
            ++p;
        }
    }
    return p == end;
}

bool parseThreads(const std::string& text, int& threads) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), threads);
    return ec == std::errc() && end == text.data() + text.size() && threads >= 1 && threads <= kMostThreads;
}

template <std::string CommandLine::*field>
bool storeText(CommandLine& line, const std::string& value, std::string&) {
    line.*field = value;
    return true;
}

template <bool CommandLine::*field, bool set>
bool storeFlag(CommandLine& line, const std::string&, std::string&) {
    line.*field = set;
    return true;
}

bool storeTarget(CommandLine& line, const std::string& value, std::string& error) {
    if (value.empty()) {
        error = "--target needs a layer name";
        return false;
    }
    line.target = value;
    return true;
}

bool storeThreads(CommandLine& line, const std::string& value, std::string& error) {
    if (parseThreads(value, line.threads)) return true;
    error = "--threads wants a whole number from 1 to " + std::to_string(kMostThreads) + ", not '" + value + "'";
    return false;
}

bool storePickColor(CommandLine& line, const std::string& value, std::string& error) {
    std::array<int16, 3> rgb{};
    if (!parseColor(value, rgb)) {
        error = "--pick-color wants R,G,B with each value 0..255, not '" + value + "'";
        return false;
    }
    line.pickColor = rgb;
    return true;
}

// One row an option: the parser finds it by its names and stores it through `store`; --help prints
// its names, its value's name and its lines, in the order of the rows.
struct OptionRow {
    std::string_view shortName;  // empty: none
    std::string_view longName;
    std::string_view valueName;  // empty: a flag, which takes no value
    // Stores the value (empty for a flag) into the command line; false with a one-line reason.
    bool (*store)(CommandLine& line, const std::string& value, std::string& error);
    std::string_view help;  // its lines, each after the first indented to kHelpColumn when printed
};

constexpr size_t kHelpColumn = 25;

constexpr OptionRow kOptions[] = {
    {"-o", "--output", "OUTPUT", storeText<&CommandLine::output>,
     "the file to write. Its extension names the format: png, jpg/jpeg,\n"
     "tif/tiff, bmp, tga, gif, webp, pgm, ... A name without one, or a format\n"
     "never written (jxr, pbm, ...), is refused before the input is read. The\n"
     "image keeps its mode, depth and transparency (a 16-bit or CMYK TIFF\n"
     "stays 16-bit or CMYK); a format that cannot hold them, or the picture's\n"
     "size (JPEG: at most 65500 pixels a side), is refused before the filter\n"
     "runs."},
    {"", "--dialog", "", storeFlag<&CommandLine::dialog, true>,
     "show the filter's dialog. Without it the filter runs without asking.\n"
     "The dialog needs a display; without one it is not shown."},
    {"", "--plugin", "PATH", storeText<&CommandLine::plugin>,
     "load the plug-in from PATH (a QuillmarkIII.plugin file with its\n"
     "QuillmarkIII data folder beside it). By default quillmark loads the one\n"
     "installed beside it: <program dir>/../lib/quillmark/QuillmarkIII.plugin"},
    {"", "--trace", "FILE", storeText<&CommandLine::trace>,
     "write every call between host and plug-in to FILE, one JSON object a line"},
    {"", "--pick-color", "R,G,B", storePickColor,
     "the colour the host's colour picker answers with (each 0..255). Without\n"
     "it the picker is a colour dialog when a display is there, and is\n"
     "cancelled otherwise."},
    {"", "--no-colorspace-suite", "", storeFlag<&CommandLine::colorSpaceSuite, false>,
     "do not offer the plug-in the host's colour-space suite"},
    {"", "--record", "FILE", storeText<&CommandLine::record>,
     "save the settings the filter used as an action file (JSON) that --play\n"
     "can repeat"},
    {"", "--play", "FILE", storeText<&CommandLine::play>,
     "run with the settings of an action file made by --record, without the\n"
     "dialog (with --dialog the dialog opens on them)"},
    {"", "--preset", "FILE", storeText<&CommandLine::preset>,
     "run with the settings of a preset file (.qm3pst), like --play"},
    {"", "--target", "NAME", storeTarget,
     "the layer of a layered document (.ora) to engrave; by default the topmost.\n"
     "The filter works on that layer alone and sees the layers beneath it.\n"
     "An .ora OUTPUT is the document with that layer replaced; any other\n"
     "OUTPUT holds the engraved layer alone."},
    {"", "--threads", "N", storeThreads,
     "run the filter on N threads (1..1024). By default it uses every core\n"
     "the program may run on (or OMP_NUM_THREADS when that is set). The\n"
     "engraving is the same whatever the number."},
    {"", "--registry", "FILE", storeText<&CommandLine::registry>,
     "keep the filter's last-used settings in FILE (a regular file, made when\n"
     "missing, or a link to one; a folder or a pipe is refused). By default\n"
     "they are kept in $XDG_CONFIG_HOME/quillmark/registry.json\n"
     "(~/.config/quillmark/ when XDG_CONFIG_HOME is not set), and a run without\n"
     "--play or --preset starts from them"},
    {"", "--about", "", storeFlag<&CommandLine::about, true>, "show the plug-in's About window and exit"},
    {"", "--version", "", storeFlag<&CommandLine::version, true>,
     "show the program's version, the plug-in it loads and the vector\n"
     "instructions the filter uses on this processor, and exit. The\n"
     "environment variable QUILLMARK_MAX_ISA (sse2, avx2, avx512 or\n"
     "avx512vbmi) keeps the filter to that set or a narrower one."},
    {"-h", "--help", "", storeFlag<&CommandLine::help, true>, "show this text and exit"},
};

const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& row : kOptions)
        if (name == row.longName || (!row.shortName.empty() && name == row.shortName)) return &row;
    return nullptr;
}

constexpr std::string_view kUsageHead = R"(Usage: quillmark INPUT -o OUTPUT [options]
       quillmark --about [--plugin PATH]
       quillmark --version [--plugin PATH]
       quillmark --help

Turns the picture INPUT into an engraving with the QuillmarkIII filter plug-in and writes it to
OUTPUT. quillmark is the plug-in's host: it loads the plug-in, hands it the image and calls it the
way an image editor does.

Options:
)";

constexpr std::string_view kUsageTail = R"(
Input: PNG, JPEG, TIFF (RGB, CMYK, grey; 8 or 16 bits per channel; with or without
transparency), BMP, TGA, GIF, and layered documents in OpenRaster files (.ora); files of other
formats are refused unread. A picture whose run would not fit in the memory available is refused
before it is read. A picture is read only when every pixel comes from the file's data: a damaged
one (its data ends before its picture does, or is corrupt) is refused where its reader meets the
damage, naming the part that is missing.

Output: each format is written only in the shapes its files hold (a PGM file grey, a PPM file
RGB; JPEG takes an indexed picture as its colours), and an ICC profile only with pixels of its
colour space. TIFF files are written with PackBits compression and PNG files at the fastest zlib
level, so that writing costs little; JPEG files at quality 95 without chroma subsampling.

Windows need a user: with no display (neither DISPLAY nor WAYLAND_DISPLAY set, a display that
does not answer within 2 seconds, or QT_QPA_PLATFORM=offscreen or minimal) nothing waits for
one. A progress bar is drawn on standard error when it is a terminal.

Files are written as the shell's > writes them, and whole: to a temporary file beside the one
named, renamed over it only when complete, with its owner, mode and attributes (a link is followed
and stays a link); a file that cannot be renamed over is written in place once the whole content is
made and its room on the disk reserved. /dev/stdout, /dev/stderr and /dev/fd/N are written where
the shell pointed them (appending after >>); a FIFO or a device is written in place. A file that
cannot be written (no such folder, no permission, a FIFO nobody reads) is refused before any work.
A run that cannot write a whole file says why and leaves the old one as it was, as does a run ended
by Ctrl-C, SIGTERM or SIGHUP (status 128 + the signal). No output may be the input or another
output.

Exit status: 0 when OUTPUT was written; 1 when the filter or the host failed (the message names the
filter's result code, e.g. -128 for user cancelled) and OUTPUT was not written; 2 for a wrong
command line.
)";

// Every MiB of samples makes the run touch several MiB of fresh memory (the document, the original
// kept for the input buffers, the file written), at about 3 ms a MiB in small pages. From this
// size on that is well above the cost of starting the program again.
constexpr uint64_t kHugePageSamples = uint64_t(8) << 20;
// A layered document's layers are stored compressed: its file size stands for its samples.
constexpr uintmax_t kHugePageLayeredFile = uintmax_t(4) << 20;

// The host's own buffers ask for huge pages themselves (document.h), as the plug-in's planes do,
// and pictures are decoded in the decode process, whose allocator asks for them too: what is left
// behind malloc in this process is FreeImage writing the output (and an OpenRaster document's
// layers as PNG). A TIFF output is written by the host into its own buffers (tiff_strips.h), so
// a run that writes one needs no restart, nor does one that reads a common TIFF; starting again
// would cost more than the few small-page buffers left.
bool restartPays(const std::string& input, const std::string& output) {
    const std::string extension = fs::path(output).extension().string();
    if (strcasecmp(extension.c_str(), ".tif") == 0 || strcasecmp(extension.c_str(), ".tiff") == 0) return false;
    if (!isOpenRasterFile(input))
        return declaredSampleBytes(input) >= kHugePageSamples && !tiffStripsCanRead(input);
    std::error_code ec;
    const uintmax_t size = fs::file_size(input, ec);
    return !ec && size >= kHugePageLayeredFile;
}

// glibc reads its malloc settings only when a program starts: a run on a large picture starts once
// more with transparent huge pages asked for behind malloc, for the host and the plug-in alike.
// A setting the user made is kept; when the restart fails the run goes on as it is.
void restartWithHugePages(const std::string& input, const std::string& output, char** argv) {
    const char* given = std::getenv("GLIBC_TUNABLES");
    std::string tunables = given ? given : "";
    if (tunables.find("glibc.malloc.hugetlb") != std::string::npos || !restartPays(input, output)) return;
    // The program's file by name: under valgrind /proc/self/exe is valgrind's own, while reading
    // the link gives the program.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    tunables += (tunables.empty() ? "" : ":") + std::string("glibc.malloc.hugetlb=1");
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
    std::fflush(nullptr);
    // A signal that comes while the program starts again waits for the new one's handler.
    holdEndingSignals();
    execv(self.c_str(), argv);
    endRunOnSignals();
}

// One line per failure: the message's control characters (a newline or an escape sequence in a
// file name) are shown escaped, not acted on.
int fail(const std::string& message, int status = kExitFailed) {
    std::fprintf(stderr, "quillmark: %s\n", printable(message).c_str());
    return status;
}

// --version: the program, the plug-in it would load and the vector road the plug-in takes.
int printVersion(const CommandLine& line) {
    std::printf("quillmark %s\n", QM_VERSION);
    const fs::path pluginPath = line.plugin.empty() ? defaultPluginPath() : fs::path(line.plugin);
    std::string error;
    const std::string road = pluginVectorRoad(pluginPath, error);
    if (road.empty()) return fail(error);
    std::printf("plug-in: %s\nvector road: %s\n", pluginPath.c_str(), road.c_str());
    return kExitOk;
}

// An output named on the command line and where it leads.
struct NamedOutput {
    const char* option;
    OutputPlace place;
};

// Every path the run writes, examined before anything is opened for writing: what cannot be
// written is refused (a missing folder, no permission, a descriptor that is not open, ...), and so
// is a path that leads to the input or to another of them when that is one regular file, since
// writing it would destroy what the run reads or writes. A device, a FIFO or a pipe may take
// several outputs, and so may one file through descriptors the program was given, which are
// written at their offset.
bool checkOutputPaths(const CommandLine& line, std::vector<NamedOutput>& outputs, std::string& error) {
    outputs.clear();
    for (const auto& [option, path] : {std::pair<const char*, const std::string*>{"-o", &line.output},
                                       {"--record", &line.record},
                                       {"--trace", &line.trace},
                                       {"--registry", &line.registry}}) {
        if (path->empty()) continue;
        NamedOutput out{option, {}};
        std::string why = whyNotOutput(*path, out.place);
        // The registry is read as well as written: it must be a file that can be replaced whole.
        const bool registry = path == &line.registry;
        if (why.empty() && registry) why = whyNotRegistryPlace(out.place);
        if (!why.empty()) {
            error = option + std::string(" ") + *path + ": " + why;
            if (registry && out.place.exists && !S_ISREG(out.place.mode))
                error += "; name a registry file (it is made when missing)";
            return false;
        }
        outputs.push_back(std::move(out));
    }
    const std::optional<OutputPlace> input =
        line.input.empty() ? std::nullopt : std::optional<OutputPlace>(placeOfInput(line.input));
    const auto named = [](const NamedOutput& out) { return out.option + std::string(" ") + out.place.path.string(); };
    for (size_t i = 0; i < outputs.size(); ++i) {
        const OutputPlace& out = outputs[i].place;
        if (input && sameFile(out, *input)) {
            error = named(outputs[i]) + ": that is the input picture, " + line.input + "; name another file";
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            const OutputPlace& other = outputs[j].place;
            if (sameFile(other, out) &&
                !(other.kind == OutputKind::Descriptor && out.kind == OutputKind::Descriptor)) {
                error = named(outputs[j]) + " and " + named(outputs[i]) + " are the same file; name a file for each";
                return false;
            }
        }
    }
    return true;
}

// The FIFOs and devices among the outputs, opened without waiting and kept for their writes: a
// FIFO with no reader, or /dev/tty without a terminal, is refused before any work.
bool holdStreams(const std::vector<NamedOutput>& outputs, std::string& error) {
    for (const NamedOutput& out : outputs)
        if (out.place.kind == OutputKind::Stream && !holdStream(out.place, error)) {
            error = out.option + std::string(" ") + error;
            return false;
        }
    return true;
}

int reportOutcome(const RunOutcome& outcome) {
    if (!outcome.hostError.empty()) return fail(outcome.hostError);
    if (outcome.result != noErr)
        return fail("the filter ended with result " + std::to_string(outcome.result) + " (" +
                    resultName(outcome.result) + ")");
    return kExitOk;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
    line = CommandLine{};
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> attached;  // --option=value
        if (!optionsEnded && arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!line.input.empty()) {
                error = "more than one input image given ('" + line.input + "' and '" + arg + "')";
                return false;
            }
            line.input = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionRow* option = findOption(arg);
        if (!option) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        std::string value;
        if (option->valueName.empty()) {
            if (attached) {
                error = "the option " + arg + " takes no value";
                return false;
            }
        } else if (attached) {
            value = *attached;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "the option " + arg + " needs a value";
            return false;
        }
        if (!option->store(line, value, error)) return false;
    }
    if (line.help || line.version || line.about) return true;
    if (!line.play.empty() && !line.preset.empty()) {
        error = "--play and --preset cannot be used together";
        return false;
    }
    if (line.input.empty()) {
        error = "no input image given";
        return false;
    }
    if (line.output.empty()) {
        error = "no output file given (-o OUTPUT)";
        return false;
    }
    if (!isOpenRasterFile(line.input)) {
        if (!line.target.empty()) {
            error = "--target picks a layer of a layered document (.ora); " + line.input + " has none";
            return false;
        }
        if (isOpenRasterFile(line.output)) {
            error = "an OpenRaster output (.ora) needs an OpenRaster input";
            return false;
        }
    }
    return true;
}

std::string usageText() {
    std::string text(kUsageHead);
    for (const OptionRow& row : kOptions) {
        std::string names = "  ";
        if (!row.shortName.empty()) names.append(row.shortName).append(", ");
        names.append(row.longName);
        if (!row.valueName.empty()) names.append(" ").append(row.valueName);
        names.resize(std::max(names.size() + 2, kHelpColumn), ' ');
        text += names;
        for (size_t start = 0; start < row.help.size();) {
            const size_t end = std::min(row.help.find('\n', start), row.help.size());
            if (start > 0) text.append(kHelpColumn, ' ');
            text.append(row.help.substr(start, end - start)).append("\n");
            start = end + 1;
        }
    }
    text += kUsageTail;
    return text;
}

}  // namespace quillmark

int runQuillmark(int argc, char** argv) {
    using namespace quillmark;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine line;
    std::string error;
    if (!parseCommandLine(args, line, error)) {
        fail(error);
        std::fputs("Try 'quillmark --help'.\n", stderr);
        return kExitUsage;
    }
    // A name whose format is never written is refused before anything is read.
    if (!line.output.empty() && !isOpenRasterFile(line.output))
        if (const std::string why = whyCannotWriteFormat(line.output); !why.empty())
            return fail("-o " + line.output + ": " + why, kExitUsage);
    if (line.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (line.version) return printVersion(line);
    // Ended by a signal, the run leaves no temporary file behind.
    endRunOnSignals();
    std::vector<NamedOutput> outputs;
    if (!checkOutputPaths(line, outputs, error)) return fail(error, kExitUsage);
    // A reader that goes away is a failed write with its reason, not the end of the program.
    signal(SIGPIPE, SIG_IGN);
    if (!line.about) restartWithHugePages(line.input, line.output, argv);
    // Opened once the program is not started again: a FIFO closed and opened again would show its
    // reader an end.
    if (!holdStreams(outputs, error)) return fail(error, kExitUsage);
    // The plug-in runs on this thread and shares the process's OpenMP runtime.
    if (line.threads > 0) omp_set_num_threads(line.threads);

    TraceLog trace;
    if (!line.trace.empty() && !trace.open(line.trace, error)) return fail(error);

    // The plug-in and the libraries it needs load while the picture is read.
    const fs::path pluginPath = line.plugin.empty() ? defaultPluginPath() : fs::path(line.plugin);
    std::string pluginError;
    std::future<PluginEntryProc> loading =
        std::async(std::launch::async, [&] { return loadPlugin(pluginPath, pluginError); });

    Document document;
    LayeredDocument layers;
    const bool layered = isOpenRasterFile(line.input);
    std::optional<Descriptor> play;
    if (!line.about) {
        if (layered) {
            if (!readOpenRaster(line.input, layers, error, isOpenRasterFile(line.output)) ||
                !chooseTargetLayer(layers, line.target, error))
                return fail(error);
            try {
                document = layerOnCanvas(layers, layers.target);
            } catch (const std::bad_alloc&) {
                return fail(line.input + ": the document is too large to hold in memory");
            }
        } else if (!readImageFile(line.input, document, error)) {
            return fail(error);
        }
        // A document's layers are written as PNG images of the canvas's size.
        if (const std::string why = isOpenRasterFile(line.output)
                                        ? whySizeDoesNotFit(FIF_PNG, document.width, document.height, 4)
                                        : whyCannotWrite(line.output, document);
            !why.empty())
            return fail(line.output + ": " + why);
        if (!line.play.empty() || !line.preset.empty()) {
            Descriptor step;
            const bool read = line.play.empty() ? readPresetFile(line.preset, step, error)
                                                : readActionFile(line.play, step, error);
            if (!read) return fail(error);
            play = std::move(step);
        }
    }

    const PluginEntryProc entry = loading.get();
    if (!entry) return fail(pluginError);

    RegistryStore registry(line.registry.empty() ? defaultRegistryFile() : fs::path(line.registry));
    if (!line.about) registry.load();

    HostOptions options;
    options.registry = &registry;
    options.play = std::move(play);
    options.layers = layered ? &layers : nullptr;
    options.showDialog = line.dialog;
    options.colorSpaceSuite = line.colorSpaceSuite;
    options.pickedColor = line.pickColor;
    ProgressBar progress(isatty(STDERR_FILENO) == 1);

    RunOutcome outcome;
    {
        FilterHost host(entry, document, options, trace, progress);
        outcome = line.about ? host.runAbout() : host.runFilter();
    }
    progress.clear();
    if (const int status = reportOutcome(outcome); status != kExitOk || line.about) return status;

    const bool written = isOpenRasterFile(line.output) ? writeOpenRaster(line.output, layers, document, error)
                                                       : writeImageFile(line.output, document, error);
    if (!written) return fail(error);
    if (!line.record.empty()) {
        if (!outcome.recorded) return fail("the filter recorded no settings; " + line.record + " was not written");
        if (!writeActionFile(line.record, *outcome.recorded, error)) return fail(error);
    }
    return kExitOk;
}
