// The command line and the handle table behind the handle procs.
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "hostapp/cli.h"
#include "hostapp/handle_table.h"

using namespace quillmark;

// The input sits between options, values come both as the next argument and after '=',
// --pick-color splits "12,200,77" into three int16 components, and --no-colorspace-suite is the
// one option here that turns its field off.
TEST(CommandLine, ReadsEveryOption) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--trace", "t.jsonl", "in.tif", "--dialog", "-o", "out.tif", "--plugin=/p/Q.plugin",
                                  "--pick-color", "12,200,77", "--no-colorspace-suite", "--threads", "3"},
                                 line, error))
        << error;
    EXPECT_EQ(line.input, "in.tif");
    EXPECT_EQ(line.output, "out.tif");
    EXPECT_EQ(line.trace, "t.jsonl");
    EXPECT_EQ(line.plugin, "/p/Q.plugin");
    EXPECT_TRUE(line.dialog);
    EXPECT_FALSE(line.colorSpaceSuite);
    ASSERT_TRUE(line.pickColor.has_value());
    EXPECT_EQ(*line.pickColor, (std::array<int16, 3>{12, 200, 77}));
    EXPECT_EQ(line.threads, 3);

    // The same CommandLine is parsed into again: --about alone is accepted with no input or
    // output, and so is --version together with a plugin.
    ASSERT_TRUE(parseCommandLine({"--about"}, line, error));
    EXPECT_TRUE(line.about);
    ASSERT_TRUE(parseCommandLine({"--version", "--plugin", "/p/Q.plugin"}, line, error)) << error;
    EXPECT_TRUE(line.version);
    EXPECT_EQ(line.plugin, "/p/Q.plugin");
    // After "--", an argument that starts with '-' is taken as the input, not as an option.
    ASSERT_TRUE(parseCommandLine({"-o", "out.png", "--", "-odd name.png"}, line, error));
    EXPECT_EQ(line.input, "-odd name.png");
}

// Each name of each option, with the field it fills: an option that lands in the wrong field, or
// takes a value it should not (or none it should), shows here. The layered input lets --target pass.
TEST(CommandLine, EachNameFillsItsField) {
    // Each option is appended after "-o out.ora", so for -o and --output the loop also shows that
    // a repeated option replaces the earlier value with "given.x".
    const std::vector<std::string> run = {"in.ora", "-o", "out.ora"};
    // Pointers to members let one loop check every name against the field it must fill, through
    // line.*field.
    const std::pair<const char*, std::string CommandLine::*> texts[] = {
        {"-o", &CommandLine::output},     {"--output", &CommandLine::output},     {"--plugin", &CommandLine::plugin},
        {"--trace", &CommandLine::trace}, {"--registry", &CommandLine::registry}, {"--record", &CommandLine::record},
        {"--play", &CommandLine::play},   {"--preset", &CommandLine::preset},     {"--target", &CommandLine::target},
    };
    for (const auto& [name, field] : texts) {
        std::vector<std::string> args = run;
        args.insert(args.end(), {name, "given.x"});
        CommandLine line;
        std::string error;
        ASSERT_TRUE(parseCommandLine(args, line, error)) << name << ": " << error;
        EXPECT_EQ(line.*field, "given.x") << name;
    }
    // The third element is the value the flag must leave: true for each of them except
    // --no-colorspace-suite, which clears a field that is otherwise set.
    const std::tuple<const char*, bool CommandLine::*, bool> flags[] = {
        {"--dialog", &CommandLine::dialog, true},   {"--about", &CommandLine::about, true},
        {"--version", &CommandLine::version, true}, {"-h", &CommandLine::help, true},
        {"--help", &CommandLine::help, true},       {"--no-colorspace-suite", &CommandLine::colorSpaceSuite, false},
    };
    for (const auto& [name, field, set] : flags) {
        std::vector<std::string> args = run;
        args.insert(args.begin(), name);  // a flag that took a value would take the input
        CommandLine line;
        std::string error;
        ASSERT_TRUE(parseCommandLine(args, line, error)) << name << ": " << error;
        EXPECT_EQ(line.*field, set) << name;
        EXPECT_EQ(line.input, "in.ora") << name << " took a value";
    }
}

TEST(CommandLine, WrongCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Only part of each message is matched, with find. --threads must be a whole number from 1 to
    // 1024, so 0, 1025, "2x" and "-4" all fail, and --pick-color needs exactly three components,
    // of which 256 is out of range. -h=1 is expected to be unknown as a whole, while --help=1 is
    // read as a flag given a value.
    const Case cases[] = {
        {{"in.png"}, "no output file"},
        {{"-o", "out.png"}, "no input image"},
        {{"in.png", "-o", "out.png", "--bogus"}, "unknown option '--bogus'"},
        {{"in.png", "-o"}, "needs a value"},
        {{"in.png", "-o", "out.png", "--dialog=yes"}, "takes no value"},
        {{"--version=2"}, "takes no value"},
        {{"in.png", "other.png", "-o", "out.png"}, "more than one input"},
        {{"in.png", "-o", "out.png", "--pick-color", "1,2"}, "R,G,B"},
        {{"in.png", "-o", "out.png", "--pick-color", "1,2,256"}, "R,G,B"},
        {{"in.png", "-o", "out.png", "--pick-color", "1,2,3,4"}, "R,G,B"},
        {{"in.png", "-o", "out.png", "--threads", "0"}, "from 1 to 1024"},
        {{"in.png", "-o", "out.png", "--threads=1025"}, "from 1 to 1024"},
        {{"in.png", "-o", "out.png", "--threads", "2x"}, "from 1 to 1024"},
        {{"in.png", "-o", "out.png", "--threads", "-4"}, "from 1 to 1024"},
        {{"in.png", "-o", "out.png", "--target="}, "--target needs a layer name"},
        {{"in.png", "-o", "out.png", "--target", "ink"}, "--target picks a layer"},
        {{"in.png", "-o", "out.ora"}, "needs an OpenRaster input"},
        {{"in.png", "-o", "out.png", "--play", "a.json", "--preset", "b.qm3pst"}, "cannot be used together"},
        {{"--help=1"}, "the option --help takes no value"},
        {{"-h=1"}, "unknown option '-h=1'"},
        {{"in.png", "--output"}, "the option --output needs a value"},
    };
    // Each case parses into a fresh CommandLine and error, so nothing set by an earlier case can
    // make a later one pass.
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        EXPECT_FALSE(parseCommandLine(c.args, line, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(HandleTable, LocksAreFlagsAndLockedHandlesKeepTheirAddress) {
    HandleTable table;
    // Both sizes succeed, zero included, and the two handles get different ids.
    const Handle a = table.create(532), b = table.create(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(table.id(a), table.id(b));
    EXPECT_EQ(table.size(a), 532);
    EXPECT_EQ(table.create(-1), nullptr);

    const Ptr p = table.lock(a);
    ASSERT_NE(p, nullptr);
    // Locking an already locked handle returns the same pointer.
    EXPECT_EQ(table.lock(a), p);
    EXPECT_NE(table.lock(b), nullptr);  // an empty handle still locks
    // lockedCount counts handles, not lock calls: a was locked twice and b once, which makes 2.
    EXPECT_EQ(table.lockedCount(), 2);
    table.unlock(a);  // one unlock undoes both locks
    EXPECT_FALSE(table.isLocked(a));

    table.lock(a);
    // A locked handle must keep its address, so it may shrink where it is, but growing it to 1 MiB
    // fails with memFullErr until it is unlocked.
    EXPECT_EQ(table.setSize(a, 100), noErr);  // shrinking in place
    EXPECT_EQ(table.setSize(a, 1 << 20), memFullErr);
    table.unlock(a);
    EXPECT_EQ(table.setSize(a, 1 << 20), noErr);
    EXPECT_EQ(table.size(a), 1 << 20);

    // A second dispose of the same handle returns false, and a disposed handle locks to nullptr
    // and reports size 0.
    EXPECT_TRUE(table.dispose(a));
    EXPECT_FALSE(table.dispose(a));
    EXPECT_EQ(table.lock(a), nullptr);
    EXPECT_EQ(table.size(a), 0);
}
