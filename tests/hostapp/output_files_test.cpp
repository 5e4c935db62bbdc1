// What becomes of the files a user names for writing, through the real quillmark: they behave as
// under the shell's own `>` and `>>`. On a full disk every output ends with status 1 and leaves the
// old file as it was; a link is followed and stays a link, a FIFO or a device is written in place,
// a descriptor the shell handed over is written where it points; whatever cannot be written is
// refused before any work; a replaced file keeps its owner, mode and attributes, and one that
// cannot be renamed over is written in place; a signal leaves no temporary file; no output may be
// the input or another output; a registry that cannot be read is left alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "ora_fixture.h"
#include "staged_runs.h"

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Names in `folder` that start with a dot: what a write left behind.
std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    return names;
}

// quillmark started and left running, its output thrown away; waitFor gives its exit status, or
// -1 when a signal ended it.
pid_t startQuillmark(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // The signals the test sends reach the program as a terminal's would, whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> all = {qmtest::hostProgram().string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isPng(const std::string& bytes) { return bytes.substr(0, 4) == "\x89PNG"; }

// The program's arguments run by nobody, without root's right to pass over permissions.
std::vector<std::string> asNobody(std::vector<std::string> args) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", qmtest::hostProgram().string()});
    return args;
}

class OutputFiles : public stagedruns::StagedRun {
protected:
    // A picture large enough that each format's file outgrows a page.
    fs::path makeLargerPicture(const std::string& name) {
        quillmark::Document doc = quillmark::makeDocument(160, 120, plugInModeRGBColor, 3, 8, false);
        for (int32 y = 0; y < doc.height; ++y)
            for (int32 x = 0; x < doc.width; ++x)
                for (int p = 0; p < 3; ++p) doc.setSample(x, y, p, uint16((x * 13 + y * 29 * (p + 1) + x * y) % 256));
        std::string error;
        EXPECT_TRUE(quillmark::writeImageFile(dir / name, doc, error)) << error;
        return dir / name;
    }

    // A picture of `width` × `height`, large enough that its run can be caught in the middle.
    fs::path makePictureOfSize(const std::string& name, int32 width, int32 height) {
        quillmark::Document doc = quillmark::makeDocument(width, height, plugInModeRGBColor, 3, 8, false);
        for (int32 y = 0; y < doc.height; ++y)
            for (int32 x = 0; x < doc.width; ++x)
                for (int p = 0; p < 3; ++p) doc.setSample(x, y, p, uint16((x / 7 + y / 5 * (p + 1)) % 256));
        std::string error;
        EXPECT_TRUE(quillmark::writeImageFile(dir / name, doc, error)) << error;
        return dir / name;
    }

    fs::path makeDocument(const std::string& name) {
        orafixture::Layer layer{"Picture", "data/picture.png", 0, 0, true,
                                orafixture::layerImage(160, 120, [](int x, int y, int p) {
                                    return p == 3 ? 255 : (x * 7 + y * 11 * (p + 1)) % 256;
                                })};
        EXPECT_TRUE(orafixture::writeZip(dir / name, orafixture::documentEntries(160, 120, {layer})));
        return dir / name;
    }

    // A script for /bin/sh, with the program as $Q, the test's folder as $D and a picture as $I.
    qmtest::CommandResult shell(const std::string& script, const fs::path& picture) {
        return qmtest::runProgram("/bin/sh", {"-c", "Q=\"$1\"; D=\"$2\"; I=\"$3\"\n" + script, "sh",
                                              qmtest::hostProgram().string(), dir.string(), picture.string()});
    }

    // quillmark, timed, and stopped after a minute: a run that hangs ends with status 124.
    struct TimedRun {
        qmtest::CommandResult result;
        double seconds = 0;
    };
    TimedRun timed(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"60", qmtest::hostProgram().string()};
        all.insert(all.end(), args.begin(), args.end());
        const auto start = std::chrono::steady_clock::now();
        TimedRun run{qmtest::runProgram("/usr/bin/timeout", all), 0};
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return run;
    }
};

}  // namespace

// A tmpfs of the test's own, nearly full: each output is begun and cannot be finished.
TEST_F(OutputFiles, OnAFullDiskEveryOutputEndsWithStatusOneAndTheOldFileStaysAsItWas) {
    const fs::path in = makeLargerPicture("in.png"), document = makeDocument("in.ora");
    const fs::path disk = dir / "disk", logs = dir / "logs", elsewhere = dir / "elsewhere";
    fs::create_directories(disk);
    fs::create_directories(logs);
    fs::create_directories(elsewhere);
    const std::string old = "the picture the user had before, which must survive\n";
    writeText(dir / "old", old);
    struct Case {
        const char* name;
        std::string target;  // the file on the full disk
        std::string args;    // the rest of the command line, for the shell
        std::string setup = {};  // shell lines run before the disk is filled
    };
    const std::string q = qmtest::hostProgram().string();
    const std::vector<Case> cases = {
        {"png", "out.png", q + " " + in.string() + " -o \"$D/out.png\""},
        {"jpeg", "out.jpg", q + " " + in.string() + " -o \"$D/out.jpg\""},
        {"tiff", "out.tif", q + " " + in.string() + " -o \"$D/out.tif\""},
        {"bmp", "out.bmp", q + " " + in.string() + " -o \"$D/out.bmp\""},
        {"tga", "out.tga", q + " " + in.string() + " -o \"$D/out.tga\""},
        {"psd", "out.psd", q + " " + in.string() + " -o \"$D/out.psd\""},
        {"ora", "out.ora", q + " " + document.string() + " -o \"$D/out.ora\""},
        {"record", "steps.json",
         q + " " + in.string() + " -o " + (elsewhere / "a.png").string() + " --record \"$D/steps.json\""},
        {"trace", "trace.jsonl",
         q + " " + in.string() + " -o " + (elsewhere / "c.png").string() + " --trace \"$D/trace.jsonl\""},
        // A file mounted on its own cannot be renamed over: it is written in place, and its room
        // is asked for before any old byte changes.
        {"bound", "bound.json",
         q + " " + in.string() + " -o " + (elsewhere / "d.png").string() + " --record \"$D/bound.json\"",
         "cp \"$OLD\" \"$D/source.json\"; mount --bind \"$D/source.json\" \"$D/bound.json\""},
    };
    // Each case: the old file in place, the disk filled, a page given back, then the run.
    std::string script = "D=\"$1\"; L=\"$2\"; OLD=\"$3\"\nmount -t tmpfs -o size=1m tmpfs \"$D\" || exit 77\n";
    for (const Case& c : cases) {
        script += "rm -rf \"$D\"/* \"$D\"/.[!.]*; cp \"$OLD\" \"$D/" + c.target + "\"\n";
        script += c.setup + "\n";
        // The trace is written in place, into the page its old file gives back.
        script += "dd if=/dev/zero of=\"$D/filler\" bs=4096 2>/dev/null\n";
        if (std::string(c.name) != "trace" && std::string(c.name) != "bound")
            script += "truncate -s -4096 \"$D/filler\"\n";
        script += c.args + " 2>\"$L/" + c.name + "\"; status=$?\n";
        script += "if cmp -s \"$OLD\" \"$D/" + c.target + "\"; then same=same; else same=changed; fi\n";
        script += "echo \"" + std::string(c.name) + " $status $same $(ls -A \"$D\" | grep '^\\.' | tr '\\n' ' ')\"\n";
        script += "umount \"$D/" + c.target + "\" 2>/dev/null\n";
    }
    const std::vector<std::string> tail = {"sh", "-c", script, "sh", disk.string(), logs.string(), (dir / "old").string()};
    std::vector<std::string> args = {"--mount", "--propagation", "private"};
    args.insert(args.end(), tail.begin(), tail.end());
    qmtest::CommandResult r = qmtest::runProgram("/usr/bin/unshare", args);
    if (r.status != 0) {
        // Without root, a user namespace of the test's own may still allow the mount.
        args.insert(args.begin(), "--map-root-user");
        r = qmtest::runProgram("/usr/bin/unshare", args);
    }
    if (r.status != 0) GTEST_SKIP() << "no tmpfs of the test's own can be made here: " << r.err;

    // Each line: the case, its status, whether the old file is as it was, and what else starts with a dot.
    struct Outcome {
        int status = -1;
        std::string old, leftovers;
    };
    std::map<std::string, Outcome> outcomes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        Outcome o;
        words >> name >> o.status >> o.old;
        std::getline(words, o.leftovers);
        outcomes[name] = o;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = readBytes(logs / c.name);
        ASSERT_TRUE(outcomes.count(c.name)) << r.out;
        const Outcome& o = outcomes[c.name];
        EXPECT_EQ(o.status, 1) << err;
        // The trace is a log, written in place as it goes; what fails is the run, which writes no picture.
        EXPECT_EQ(o.old, std::string(c.name) == "trace" ? "changed" : "same") << err;
        EXPECT_EQ(o.leftovers.find('.'), std::string::npos) << "left behind: " << o.leftovers;
        EXPECT_NE(err.find(c.target + ": cannot write"), std::string::npos) << err;
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(elsewhere / "c.png")) << "a run whose trace failed wrote its picture";
}

TEST_F(OutputFiles, WhatAPathNamesDecidesHowItIsWrittenAndNothingIsSwappedForAnotherKind) {
    const fs::path in = makePicture("in.png");
    const std::string picture = readBytes(in);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "folder.png");
    writeText(dir / "target.json", "old");
    writeText(dir / "target.png", "old");
    writeText(dir / "target.jsonl", "old");
    fs::create_symlink("target.json", dir / "link.json");
    fs::create_symlink("target.png", dir / "link.png");
    fs::create_symlink("target.jsonl", dir / "link.jsonl");
    fs::create_symlink("made-by-the-run.json", dir / "dangling.json");
    fs::create_symlink("in.png", dir / "in-link.png");
    fs::create_symlink("nowhere/trace.jsonl", dir / "lost.jsonl");
    const std::string i = in.string(), d = dir.string();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;  // a part of the message; empty for none
    };
    const Case cases[] = {
        {"-o at the input", {i, "-o", i}, 2, "that is the input picture"},
        {"--trace at the input", {i, "-o", d + "/o.png", "--trace", i}, 2, "that is the input picture"},
        {"--record at the input through a link", {i, "-o", d + "/o.png", "--record", d + "/in-link.png"}, 2,
         "that is the input picture"},
        {"--registry at the input", {i, "-o", d + "/o.png", "--registry", i}, 2, "that is the input picture"},
        {"--record at -o", {i, "-o", d + "/o.png", "--record", d + "/o.png"}, 2, "are the same file"},
        {"--trace at --record through a link", {i, "-o", d + "/o.png", "--record", d + "/target.json", "--trace",
                                                d + "/link.json"}, 2, "are the same file"},
        {"-o at a folder", {i, "-o", d + "/folder.png"}, 2, "folder.png: a folder, not a file"},
        {"--record at a folder", {i, "-o", d + "/o.png", "--record", d + "/folder"}, 2, "a folder, not a file"},
        {"--trace at a folder", {i, "-o", d + "/o.png", "--trace", d + "/folder"}, 2, "a folder, not a file"},
        {"--trace at a path ending in /", {i, "-o", d + "/o.png", "--trace", d + "/new/"}, 2, "names a folder"},
        {"--trace at a FIFO nobody reads", {i, "-o", d + "/o.png", "--trace", d + "/fifo"}, 2,
         "--trace " + d + "/fifo: no program reads from this pipe"},
        {"--record at a FIFO nobody reads", {i, "-o", d + "/o.png", "--record", d + "/fifo"}, 2,
         "fifo: no program reads from this pipe"},
        {"-o at a FIFO nobody reads", {i, "-o", d + "/fifo.png"}, 2, "fifo.png: no program reads from this pipe"},
        {"-o into no folder", {i, "-o", d + "/nodir/x.png"}, 2, "nodir: No such file or directory"},
        {"--registry into a file, not a folder", {i, "-o", d + "/o.png", "--registry", d + "/target.json/r.json"}, 2,
         "target.json: Not a directory"},
        {"--trace through a link into no folder", {i, "-o", d + "/o.png", "--trace", d + "/lost.jsonl"}, 2,
         "nowhere: No such file or directory"},
        {"a descriptor not open", {i, "-o", d + "/o.png", "--record", "/dev/fd/97"}, 2, "descriptor 97 is not open"},
        // A name's newline and escape sequence would split the message and act on the terminal.
        {"a name with control characters", {i, "-o", d + "/o.png", "--record", d + "/a\nb\x1b[31m/x.json"}, 2,
         "/a\\nb\\x1b[31m: No such file or directory"},
        {"--record at a device", {i, "-o", d + "/o.png", "--record", "/dev/null"}, 0, ""},
        {"--trace at a device", {i, "-o", d + "/o2.png", "--trace", "/dev/null"}, 0, ""},
        {"one device for two outputs", {i, "-o", d + "/o5.png", "--record", "/dev/null", "--trace", "/dev/null"}, 0, ""},
        {"through links", {i, "-o", d + "/link.png", "--record", d + "/link.json", "--trace", d + "/link.jsonl"}, 0, ""},
        {"through a link to nothing", {i, "-o", d + "/o3.png", "--record", d + "/dangling.json"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimedRun run = timed(c.args);
        EXPECT_EQ(run.result.status, c.status) << run.result.err;
        EXPECT_NE(run.result.err.find(c.says), std::string::npos) << run.result.err;
        // Refused before the picture is read: at once, however loaded the machine. (The other runs
        // engrave first; the time limit on every run shows they do not hang.)
        if (c.status == 2) {
            EXPECT_LT(run.seconds, 5.0);
            EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1) << run.result.err;
        }
        EXPECT_NE(run.result.status, 124) << "it hung";
        if (c.status == 2) {
            EXPECT_FALSE(fs::exists(dir / "o.png"));
        }
        EXPECT_EQ(readBytes(in), picture) << "the input changed";
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        EXPECT_FALSE(fs::exists(dir / "new"));
        EXPECT_FALSE(fs::exists(dir / "nodir"));
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        EXPECT_TRUE(hiddenFiles(dir).empty());
    }
    // Links stay links; what they lead to holds the new content.
    for (const char* link : {"link.json", "link.png", "link.jsonl", "dangling.json", "in-link.png"})
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_NE(readBytes(dir / "target.json").find("quillmark action"), std::string::npos);
    EXPECT_NE(readBytes(dir / "target.jsonl").find("selectorBegin"), std::string::npos);
    EXPECT_EQ(readBytes(dir / "target.png").substr(1, 3), "PNG");
    EXPECT_NE(readBytes(dir / "made-by-the-run.json").find("quillmark action"), std::string::npos);

    // A FIFO that is read gets the whole file.
    const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const TimedRun run = timed({i, "-o", d + "/o4.png", "--record", d + "/fifo"});
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(n));
    close(reader);
    EXPECT_NE(received.find("quillmark action"), std::string::npos) << received;
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

TEST_F(OutputFiles, ARegistryThroughALinkIsSavedWhereItLeadsAndOneThatCannotBeReadIsLeftAlone) {
    const fs::path in = makePicture("in.png");
    // A dotfiles manager's set-up: the registry is a link into a folder of its own.
    fs::create_directories(dir / "dotfiles");
    fs::create_symlink(dir / "dotfiles" / "registry.json", dir / "registry.json");
    auto r = quillmark({in.string(), "-o", (dir / "a.png").string(), "--registry", (dir / "registry.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "registry.json"));
    EXPECT_NE(readBytes(dir / "dotfiles" / "registry.json").find("quillmark registry"), std::string::npos);
    EXPECT_TRUE(hiddenFiles(dir / "dotfiles").empty());

    // Root reads and writes anything; without the right to pass over permissions it does as a user does.
    const auto runWith = [&](const fs::path& registry, const fs::path& out) {
        std::vector<std::string> args = {in.string(), "-o", out.string(), "--registry", registry.string()};
        if (geteuid() != 0) return quillmark(args);
        args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", qmtest::hostProgram().string()});
        return qmtest::runProgram("/usr/bin/setpriv", args);
    };
    // No right to read it: the registry may be sound, so it is neither renamed nor replaced.
    const fs::path locked = dir / "locked.json";
    writeText(locked, "{\"format\": \"quillmark registry\", \"entries\": {}}");
    ASSERT_EQ(chmod(locked.c_str(), 0200), 0);
    r = runWith(locked, dir / "b.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("locked.json: cannot read the file: Permission denied; the settings are neither read nor saved"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir / "b.png"));
    EXPECT_FALSE(fs::exists(dir / "locked.json.damaged"));
    // No right to write it: refused as `>` refuses it.
    ASSERT_EQ(chmod(locked.c_str(), 0400), 0);
    r = runWith(locked, dir / "b2.png");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--registry " + locked.string() + ": Permission denied"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "b2.png"));
    chmod(locked.c_str(), 0600);
    EXPECT_EQ(readBytes(locked), "{\"format\": \"quillmark registry\", \"entries\": {}}");

    // Runs at once that each found the registry damaged (their pictures take long enough to engrave
    // that all have read it before the first saves): the first keeps the damaged file aside and
    // writes a sound one, which the others leave where it is.
    const fs::path larger = makePictureOfSize("larger.png", 1000, 750);
    const std::string damaged = "{\"entries\": 7";
    writeText(dir / "shared.json", damaged);
    std::vector<pid_t> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(startQuillmark({larger.string(), "-o", (dir / ("s" + std::to_string(i) + ".png")).string(),
                                       "--registry", (dir / "shared.json").string()}));
    for (pid_t run : runs) EXPECT_EQ(waitFor(run), 0);
    EXPECT_EQ(readBytes(dir / "shared.json.damaged"), damaged);
    EXPECT_FALSE(fs::exists(dir / "shared.json.damaged.1"));
    EXPECT_NE(readBytes(dir / "shared.json").find("quillmark registry"), std::string::npos);

    // A folder that is not there is refused and not made.
    r = quillmark({in.string(), "-o", (dir / "c.png").string(), "--registry", (dir / "newdir/").string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("names a folder, not a file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "newdir"));
    EXPECT_FALSE(fs::exists(dir / "c.png"));
}

// Through the shell, as a user writes it: what the shell opened is written at its offset, after
// what was there, and never emptied.
TEST_F(OutputFiles, ADescriptorTheShellHandedOverIsWrittenWhereItPoints) {
    const fs::path in = makePicture("in.png");
    fs::create_symlink("/dev/stdout", dir / "to-stdout.png");
    fs::create_symlink("/dev/full", dir / "full.png");
    struct Case {
        const char* name;
        std::string script;
        int status;
        std::string begins, ends, holds;  // the log's start and end; a part of the log or the message
    };
    const Case cases[] = {
        {"--record /dev/stdout >>", R"(echo earlier > "$D/log"; "$Q" "$I" -o "$D/a.png" --record /dev/stdout >> "$D/log")",
         0, "earlier\n{\n", "}\n", "quillmark action"},
        {"a group's >", R"(( echo a; "$Q" "$I" -o "$D/a.png" --record /dev/stdout; echo b ) > "$D/log")", 0, "a\n{\n",
         "}\nb\n", "quillmark action"},
        {"/proc/self/fd/1 >>", R"(echo earlier > "$D/log"; "$Q" "$I" -o "$D/a.png" --record /proc/self/fd/1 >> "$D/log")",
         0, "earlier\n{\n", "}\n", "quillmark action"},
        {"--trace /dev/stderr 2>>", R"(echo earlier > "$D/log"; "$Q" "$I" -o "$D/a.png" --trace /dev/stderr 2>> "$D/log")",
         0, "earlier\n{\"call\":\"selectorBegin\"", "\n", "advanceState"},
        // The last line, the failure, comes after the trace and writes over none of it.
        {"--trace /dev/stderr 2> and a failure", R"("$Q" "$I" -o "$D/full.png" --trace /dev/stderr 2> "$D/log")", 1,
         "{\"call\":\"selectorBegin\"", "full.png: cannot write the file: No space left on device\n", "advanceState"},
        {"-o through a link to /dev/stdout", R"(echo earlier > "$D/log"; "$Q" "$I" -o "$D/to-stdout.png" >> "$D/log")", 0,
         "earlier\n\x89PNG", "", "IEND"},
        {"two outputs through one descriptor",
         R"("$Q" "$I" -o "$D/a.png" --trace /dev/stdout --record /dev/fd/1 > "$D/log")", 0,
         "{\"call\":\"selectorBegin\"", "}\n", "quillmark action"},
        {"a file by name and through a descriptor",
         R"(echo earlier > "$D/log"; "$Q" "$I" -o "$D/a.png" --record "$D/log" --trace /dev/stdout >> "$D/log")", 2,
         "earlier\n", "earlier\n", "are the same file"},
        {"a descriptor open for reading", R"("$Q" "$I" -o "$D/a.png" --record /dev/fd/5 5< "$I")", 2, "", "",
         "--record /dev/fd/5: descriptor 5 is not open for writing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "log");
        const qmtest::CommandResult r = shell(c.script, in);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string log = readBytes(dir / "log");
        EXPECT_EQ(log.substr(0, c.begins.size()), c.begins) << log.substr(0, 200);
        EXPECT_TRUE(log.size() >= c.ends.size() && log.compare(log.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << log.substr(log.size() > 200 ? log.size() - 200 : 0);
        EXPECT_NE((log + r.err).find(c.holds), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / "to-stdout.png"));
        EXPECT_TRUE(hiddenFiles(dir).empty());
    }
}

// What the user may not write is refused as `>` refuses it; a file the user may write is written,
// in place where it cannot be renamed over; a replaced file keeps what the old one had.
TEST_F(OutputFiles, PermissionsAreThoseOfTheShellAndAReplacedFileKeepsItsOwnerModeAndAttributes) {
    if (geteuid() != 0) GTEST_SKIP() << "the files of other users need root to be made";
    const fs::path in = makePicture("in.png");
    constexpr uid_t kNobody = 65534;

    // Root writing over a user's files: owner, group, mode (set-user bit included) and an
    // extended attribute stay.
    for (const mode_t mode : {mode_t(0600), mode_t(04755)}) {
        SCOPED_TRACE(mode);
        const fs::path file = dir / "theirs.png";
        writeText(file, "old");
        ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        const bool attributes = setxattr(file.c_str(), "user.tag", "kept", 4, 0) == 0;
        const auto r = quillmark({in.string(), "-o", file.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st{};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_TRUE(isPng(readBytes(file)));
        if (attributes) {
            char value[16] = {};
            EXPECT_EQ(getxattr(file.c_str(), "user.tag", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
    }

    // Nobody writing: root's folder, root's sticky folder, root's files.
    fs::create_directories(dir / "roots" / "sticky");
    ASSERT_EQ(chmod((dir / "roots" / "sticky").c_str(), 01777), 0);
    fs::create_directories(dir / "nobodys");
    ASSERT_EQ(chown((dir / "nobodys").c_str(), kNobody, kNobody), 0);
    struct Case {
        const char* name;
        fs::path file;
        mode_t mode;  // root's file; 0: none
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"a file it may write in a folder it may not", dir / "roots" / "open.png", 0666, 0, ""},
        {"another's file in a sticky folder", dir / "roots" / "sticky" / "open.png", 0666, 0, ""},
        {"a file it may only read", dir / "nobodys" / "readonly.png", 0444, 2, "readonly.png: Permission denied"},
        {"root's file in its own folder", dir / "nobodys" / "roots.png", 0644, 2, "roots.png: Permission denied"},
        {"a new file in a folder it may not write", dir / "roots" / "new.png", 0, 2, "new.png: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode != 0) {
            writeText(c.file, "old");
            ASSERT_EQ(chmod(c.file.c_str(), c.mode), 0);
        }
        if (std::string(c.name) == "a file it may only read") {
            ASSERT_EQ(chown(c.file.c_str(), kNobody, kNobody), 0);
        }
        struct stat before{};
        stat(c.file.c_str(), &before);
        const auto r = qmtest::runProgram(
            "/usr/bin/setpriv",
            asNobody({in.string(), "-o", c.file.string(), "--registry", (dir / "nobodys" / "registry.json").string()}));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.status == 0) {
            // Written over, as the shell writes: the same file, still root's, with its mode.
            struct stat after{};
            ASSERT_EQ(stat(c.file.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, 0u);
            EXPECT_EQ(after.st_mode & 07777, c.mode);
            EXPECT_TRUE(isPng(readBytes(c.file)));
        } else if (c.mode != 0) {
            EXPECT_EQ(readBytes(c.file), "old");
        } else {
            EXPECT_FALSE(fs::exists(c.file));
        }
        EXPECT_TRUE(hiddenFiles(c.file.parent_path()).empty());
    }
}

// A name of 255 bytes, the most a name may have, and a file deeper than the longest path the system
// takes, reached one folder at a time: written as `>` writes them.
TEST_F(OutputFiles, TheLongestNameAndAPathBeyondTheLongestAreWritten) {
    const fs::path in = makePicture("in.png");
    const fs::path longest = dir / (std::string(251, 'n') + ".png");
    for (const char* when : {"new", "existing"}) {
        SCOPED_TRACE(when);
        const auto r = quillmark({in.string(), "-o", longest.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(isPng(readBytes(longest)));
        EXPECT_TRUE(hiddenFiles(dir).empty());
    }
    const std::string folder(200, 'f');
    const qmtest::CommandResult r = shell(
        "cd \"$D\" && for i in $(seq 24); do mkdir " + folder + " && cd -P " + folder + " || exit 9; done\n"
        "echo old > out.png; \"$Q\" \"$I\" -o out.png; echo \"$? $(head -c 4 out.png | tail -c 3) $(ls -A | tr '\\n' ' ')\"\n"
        "cd \"$D\" && rm -rf " + folder,
        in);
    EXPECT_EQ(r.out, "0 PNG out.png \n") << r.err;
}

// SIGINT and SIGTERM while the filter runs and while a file is written: the run ends with status
// 128 + the signal, no temporary file is left and the old picture is as it was.
TEST_F(OutputFiles, ASignalEndsTheRunWithItsStatusAndLeavesNoTemporaryFile) {
    const fs::path in = makePictureOfSize("in.png", 2000, 1500);
    const fs::path out = dir / "out.png", trace = dir / "trace.jsonl";
    const std::string old = "the picture the user had before\n";
    const auto hasTemporary = [&] {
        const std::vector<std::string> hidden = hiddenFiles(dir);
        return std::any_of(hidden.begin(), hidden.end(), [](const std::string& n) { return n.rfind(".qm-", 0) == 0; });
    };
    const auto traced = [&] { return readBytes(trace).find("selectorBegin") != std::string::npos; };
    struct Moment {
        const char* name;
        std::function<bool()> reached;
    };
    const Moment moments[] = {{"while the filter runs", traced}, {"while a file is written", hasTemporary}};
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " " + moment.name);
            writeText(out, old);
            fs::remove(trace);
            const pid_t run = startQuillmark({in.string(), "-o", out.string(), "--trace", trace.string(), "--record",
                                              (dir / "steps.json").string(), "--registry", (dir / "registry.json").string()});
            ASSERT_GT(run, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!moment.reached() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            EXPECT_TRUE(moment.reached()) << "the run was not caught " << moment.name;
            kill(run, signal);
            EXPECT_EQ(waitFor(run), 128 + signal);
            EXPECT_TRUE(hiddenFiles(dir).empty());
            EXPECT_EQ(readBytes(out), old);
        }
    }
}

// Whatever cannot be written is refused before the picture is read: a 12 MP picture is refused as
// fast as a small one.
TEST_F(OutputFiles, AnOutputThatCannotBeWrittenIsRefusedBeforeALargePictureIsRead) {
    const fs::path in = makePictureOfSize("in.png", 4000, 3000);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeText(dir / "trace.jsonl", "the trace of the last run\n");
    const std::vector<std::string> cases[] = {
        {"-o", (dir / "nodir" / "x.png").string(), "--trace", (dir / "trace.jsonl").string()},
        {"-o", (dir / "a.png").string(), "--trace", (dir / "trace.jsonl").string(), "--record", (dir / "fifo").string()},
    };
    for (const std::vector<std::string>& c : cases) {
        SCOPED_TRACE(c[1]);
        std::vector<std::string> args = {in.string()};
        args.insert(args.end(), c.begin(), c.end());
        const TimedRun run = timed(args);
        EXPECT_EQ(run.result.status, 2) << run.result.err;
        EXPECT_LT(run.seconds, 1.0 * stagedruns::kSlowdown);
        EXPECT_EQ(readBytes(dir / "trace.jsonl"), "the trace of the last run\n");
        EXPECT_FALSE(fs::exists(dir / "a.png"));
    }
}
