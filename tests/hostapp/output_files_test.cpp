// What becomes of the files a user names for writing, through the real quillmark: on a full disk
// every output ends with status 1 and leaves the old file as it was; a link is followed and stays a
// link, a FIFO or a device is written in place, a folder is refused; no output may be the input or
// another output; a registry that cannot be read is left alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>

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

    fs::path makeDocument(const std::string& name) {
        orafixture::Layer layer{"Picture", "data/picture.png", 0, 0, true,
                                orafixture::layerImage(160, 120, [](int x, int y, int p) {
                                    return p == 3 ? 255 : (x * 7 + y * 11 * (p + 1)) % 256;
                                })};
        EXPECT_TRUE(orafixture::writeZip(dir / name, orafixture::documentEntries(160, 120, {layer})));
        return dir / name;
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
    };
    // Each case: the old file in place, the disk filled, a page given back, then the run.
    std::string script = "D=\"$1\"; L=\"$2\"; OLD=\"$3\"\nmount -t tmpfs -o size=1m tmpfs \"$D\" || exit 77\n";
    for (const Case& c : cases) {
        script += "rm -rf \"$D\"/* \"$D\"/.[!.]*; cp \"$OLD\" \"$D/" + c.target + "\"\n";
        // The trace is written in place, into the page its old file gives back.
        script += "dd if=/dev/zero of=\"$D/filler\" bs=4096 2>/dev/null\n";
        if (std::string(c.name) != "trace") script += "truncate -s -4096 \"$D/filler\"\n";
        script += c.args + " 2>\"$L/" + c.name + "\"; status=$?\n";
        script += "if cmp -s \"$OLD\" \"$D/" + c.target + "\"; then same=same; else same=changed; fi\n";
        script += "echo \"" + std::string(c.name) + " $status $same $(ls -A \"$D\" | grep '^\\.' | tr '\\n' ' ')\"\n";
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
    const std::string i = in.string(), d = dir.string();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;  // a part of the message; empty for none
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
        {"--trace at a FIFO nobody reads", {i, "-o", d + "/o.png", "--trace", d + "/fifo"}, 1,
         "fifo: no program reads from this pipe"},
        {"--record at a FIFO nobody reads", {i, "-o", d + "/o.png", "--record", d + "/fifo"}, 1,
         "fifo: no program reads from this pipe"},
        {"-o at a FIFO nobody reads", {i, "-o", d + "/fifo.png"}, 1, "fifo.png: no program reads from this pipe"},
        {"--record at a device", {i, "-o", d + "/o.png", "--record", "/dev/null"}, 0, ""},
        {"--trace at a device", {i, "-o", d + "/o2.png", "--trace", "/dev/null"}, 0, ""},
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
        if (c.status == 2 || std::string(c.name) == "--trace at a FIFO nobody reads") {
            EXPECT_LT(run.seconds, 5.0);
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

    // No right to read it: the registry may be sound, so it is neither renamed nor replaced.
    const fs::path locked = dir / "locked.json";
    writeText(locked, "{\"format\": \"quillmark registry\", \"entries\": {}}");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    std::vector<std::string> args = {in.string(), "-o", (dir / "b.png").string(), "--registry", locked.string()};
    if (geteuid() == 0) {
        // Root reads anything; without the right to pass over permissions it reads as a user does.
        args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", qmtest::hostProgram().string()});
        r = qmtest::runProgram("/usr/bin/setpriv", args);
    } else {
        r = quillmark(args);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("locked.json: cannot read the file: Permission denied; the settings are neither read nor saved"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir / "b.png"));
    EXPECT_FALSE(fs::exists(dir / "locked.json.damaged"));
    chmod(locked.c_str(), 0600);
    EXPECT_EQ(readBytes(locked), "{\"format\": \"quillmark registry\", \"entries\": {}}");

    // A folder that is not there is refused and not made.
    r = quillmark({in.string(), "-o", (dir / "c.png").string(), "--registry", (dir / "newdir/").string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("names a folder, not a file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "newdir"));
    EXPECT_FALSE(fs::exists(dir / "c.png"));
}
