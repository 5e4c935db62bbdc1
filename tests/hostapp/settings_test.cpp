// Settings that last, through the staged program: recorded steps played back, preset files played
// and carried by the registry into the next run, and hostile action and registry files.
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "env_guard.h"
#include "staged_runs.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Adds preset lookup, JSON reading and action-file writing to the staged run; files go into the
// base's scratch folder `dir`.
class Settings : public stagedruns::StagedRun {
protected:
    // Names a preset by its path under the Basic presets in the source tree, without the .qm3pst
    // suffix.
    fs::path preset(const std::string& name) {
        return qmtest::sourceDir() / "resources/data/QuillmarkIII/Presets/Basic" / (name + ".qm3pst");
    }

    // json::parse throws on text it cannot read, which fails the calling test.
    static json readJson(const fs::path& path) {
        std::ifstream f(path);
        return json::parse(f);
    }

    // An action file with the given key entries.
    fs::path action(const std::string& name, const json& keys) {
        // Written as a version-1 action file; calling again with the same name overwrites the
        // earlier file.
        writeText(dir / name, json{{"format", "quillmark action"}, {"version", 1}, {"keys", keys}}.dump());
        return dir / name;
    }
};

bool isIndexed(const std::string& key) {
    static const std::set<std::string> families = {"CP", "YP", "RP", "mR"};
    // True for a two-letter family followed by two digits: "CP07" counts, "Ang1" and "NInk" do
    // not.
    return families.count(key.substr(0, 2)) && std::isdigit(uint8(key[2])) && std::isdigit(uint8(key[3]));
}

}  // namespace

TEST_F(Settings, ARecordedStepPlaysBackToTheSamePictureAndHoldsTheSchemasKeys) {
    const fs::path in = makePicture("in.png");
    // The empty name stands for a run with no preset.
    for (const char* presetName : {"", "Two Layers/Crosshatch", "Colour/CMYK Plates"}) {
        SCOPED_TRACE(presetName);
        std::vector<std::string> args = {in.string(),
                                         "-o",
                                         (dir / "a.png").string(),
                                         "--record",
                                         (dir / "act.json").string(),
                                         "--registry",
                                         (dir / "a-reg.json").string()};
        if (*presetName) args.insert(args.end(), {"--preset", preset(presetName).string()});
        auto r = quillmark(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The playback run uses a registry of its own, so nothing saved by the recording run can
        // reach b.png except through act.json.
        r = quillmark({in.string(), "-o", (dir / "b.png").string(), "--play", (dir / "act.json").string(), "--registry",
                       (dir / "b-reg.json").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        // Playback must give byte-identical output.
        EXPECT_EQ(readPicture(dir / "a.png").bytes, readPicture(dir / "b.png").bytes);

        std::map<std::string, json> values;
        std::map<std::string, std::string> types;
        int plainKeys = 0;
        std::map<std::string, int> families;
        const json recorded = readJson(dir / "act.json");
        // Indexed keys are counted by family and all others as plain keys.
        for (const json& entry : recorded["keys"]) {
            const std::string key = entry["key"];
            values[key] = entry["value"];
            types[key] = entry["type"];
            if (isIndexed(key))
                ++families[key.substr(0, 2)];
            else
                ++plainKeys;
        }
        EXPECT_EQ(types["NInk"], "integer");
        EXPECT_EQ(types["L2Ex"], "boolean");
        EXPECT_EQ(types["PrNm"], "string");
        EXPECT_EQ(types["Ang1"], "float");
        // Only the Crosshatch preset turns on layer two. It brings the plain-key count from 50 to
        // 86, and only then is Gmt2 recorded.
        const bool layerTwo = values["L2Ex"] == true;
        EXPECT_EQ(layerTwo, std::string(presetName) == "Two Layers/Crosshatch");
        EXPECT_EQ(plainKeys, layerTwo ? 86 : 50);
        EXPECT_EQ(values.count("Gmt2"), layerTwo ? 1u : 0u);
        // The mR family is recorded with four keys whatever the preset.
        EXPECT_EQ(families["mR"], 4);
        // ClSt selects the indexed family that is recorded: 0 or 1 gives CP, 2 gives YP, 3 gives
        // RP, and anything else gives none. For example, ClSt 2 records only YP, with 12 keys.
        const int schema = values["ClSt"];
        const char* family = schema <= 1 ? "CP" : schema == 2 ? "YP" : schema == 3 ? "RP" : "";
        for (const char* f : {"CP", "YP", "RP"})
            EXPECT_EQ(families.count(f), std::string(f) == family ? 1u : 0u) << f << " with schema " << schema;
        if (schema == 2) {
            EXPECT_EQ(families["YP"], 12);
        }
    }
}

TEST_F(Settings, APresetsSettingsLastIntoTheNextRun) {
    const fs::path in = makePicture("in.png");
    const std::string registry = (dir / "registry.json").string();
    // The preset run saves its settings in the registry. The next run, given no preset, reads them
    // back and must match, while a run on a fresh registry must differ.
    auto r = quillmark({in.string(), "-o", (dir / "preset.png").string(), "--preset",
                        preset("Two Layers/Rings over Lines").string(), "--registry", registry});
    ASSERT_EQ(r.status, 0) << r.err;
    r = quillmark({in.string(), "-o", (dir / "next.png").string(), "--registry", registry});
    ASSERT_EQ(r.status, 0) << r.err;
    r = quillmark({in.string(), "-o", (dir / "fresh.png").string(), "--registry", (dir / "fresh.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPicture(dir / "preset.png").bytes, readPicture(dir / "next.png").bytes);
    EXPECT_NE(readPicture(dir / "preset.png").bytes, readPicture(dir / "fresh.png").bytes);

    // The settings also reach a registry given only through the environment.
    const fs::path config = dir / "config";
    // With no --registry option, the registry lives under XDG_CONFIG_HOME/quillmark/registry.json.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    r = quillmark(
        {in.string(), "-o", (dir / "env.png").string(), "--preset", preset("Two Layers/Crosshatch").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readJson(config / "quillmark" / "registry.json")["format"], "quillmark registry");
}

TEST_F(Settings, HostileValuesRenderAndAreKeptInRange) {
    const fs::path in = makePicture("in.png");
    struct Case {
        const char* name;
        json keys;
        const char* warns;  // empty: nothing is left out
    };
    // An empty warns means the run must print no "warning" at all.
    const Case cases[] = {
        {"big",
         {{{"key", "NInk"}, {"type", "integer"}, {"value", 200}},
          {{"key", "Gmt1"}, {"type", "integer"}, {"value", 255}},
          {{"key", "Ang1"}, {"type", "float"}, {"value", 1e30}},
          {{"key", "CP07"}, {"value", -2147483647}}},
         ""},
        {"long-name", {{{"key", "PrNm"}, {"type", "string"}, {"value", std::string(300, 'p')}}}, ""},
        {"path-name",
         {{{"key", "PrNm"}, {"type", "string"}, {"value", "../../etc/passwd"}}, {{"key", "PrSc"}, {"value", 1}}},
         ""},
        {"nan",
         {{{"key", "Sps1"}, {"type", "float"}, {"value", "NaN"}}},
         "'Sps1') left out: the value is not a number"},
        {"wrong-kind", {{{"key", "ClSt"}, {"value", "two"}}}, "reads this key as an integer, not as a string"},
        {"huge-text", {{{"key", "PrNm"}, {"value", std::string(100000, 'h')}}}, "the text is too long"},
        {"out-of-int", {{{"key", "NInk"}, {"value", 1e30}}}, "outside the 32-bit integer range"},
        {"bad-key", {{{"key", "toolong"}, {"value", 1}}, json::array({1, 2})}, "a key is four printable characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / (std::string(c.name) + ".png");
        // Every case is played, recorded to rec.json and saved to the same registry; h.json is
        // rewritten each time.
        const auto r = quillmark({in.string(), "-o", out.string(), "--play", action("h.json", c.keys).string(),
                                  "--record", (dir / "rec.json").string(), "--registry", (dir / "reg.json").string()});
        // Hostile values never stop the run: it renders and exits 0.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(out));
        if (*c.warns)
            EXPECT_NE(r.err.find(c.warns), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        std::map<std::string, json> recorded;
        const json step = readJson(dir / "rec.json");
        for (const json& entry : step["keys"]) recorded[entry["key"]] = entry["value"];
        // The recorded step holds values within range: the 200 given for NInk becomes at most 4,
        // the 1e30 for Ang1 at most 3600, and the 300-character name at most 64.
        EXPECT_LE(recorded["NInk"].get<int>(), 4);
        EXPECT_LE(recorded["Ang1"].get<double>(), 3600);
        EXPECT_LE(recorded["PrNm"].get<std::string>().size(), 64u);
    }
}

TEST_F(Settings, UnusableSettingFilesAreRefusedWithAReason) {
    const fs::path in = makePicture("in.png");
    writeText(dir / "broken.json", "{\"format\": \"quillmark action\", \"keys\": [");
    writeText(dir / "other.json", "{\"keys\": []}");
    // 2 << 20 is 2 MiB of spaces, enough to be refused for size before parsing.
    writeText(dir / "big.json", std::string(2 << 20, ' '));
    writeText(dir / "not-a-preset.qm3pst", "Some Other File;\nknIN 2\n");
    // A number no double holds, which the JSON library reports by an exception of its own.
    writeText(dir / "overflow.json", R"({"format": "quillmark action", "keys": [{"key": "Ang1", "value": 1e309}]})");
    // Only version 1 is read: a later one may mean its keys differently.
    for (const auto& [name, version] : {std::pair{"v2.json", R"("version": 2, )"}, std::pair{"v-none.json", ""},
                                        std::pair{"v-text.json", R"("version": "1", )"}})
        writeText(dir / name, std::string(R"({"format": "quillmark action", )") + version + R"("keys": []})");
    const fs::path out = dir / "out.png";
    // File problems end with status 1. Conflicting options and an unusable record path end with
    // status 2.
    const stagedruns::Refusal cases[] = {
        {{"--play", (dir / "broken.json").string()}, 1, "broken.json: not valid JSON"},
        {{"--play", (dir / "other.json").string()}, 1, "not a quillmark action file"},
        {{"--play", (dir / "overflow.json").string()}, 1, "overflow.json: the number '1e309' at byte"},
        {{"--play", (dir / "big.json").string()}, 1, "the file is too large"},
        {{"--play", (dir / "v2.json").string()},
         1,
         "v2.json: an action file of version 2, which quillmark does not read (it reads version 1)"},
        {{"--play", (dir / "v-none.json").string()}, 1, "v-none.json: an action file without a version"},
        {{"--play", (dir / "v-text.json").string()}, 1, "v-text.json: an action file whose version is not a number"},
        {{"--play", (dir / "missing.json").string()}, 1, "missing.json: no such file"},
        {{"--preset", (dir / "not-a-preset.qm3pst").string()}, 1, "not a QuillmarkIII preset file"},
        {{"--preset", (dir / "big.json").string(), "--play", (dir / "other.json").string()},
         2,
         "cannot be used together"},
        {{"--record", (dir / "no-folder" / "act.json").string()}, 2, "no-folder: No such file or directory"},
    };
    for (const stagedruns::Refusal& c : cases) {
        // Every case runs with the same input, output and registry; only its own options are
        // added.
        std::vector<std::string> args = {in.string(), "-o", out.string(), "--registry", (dir / "reg.json").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expectRefused(args, c.status, c.says, out);
    }
}

TEST_F(Settings, ARegistryThatIsNoFileIsRefusedOrLeftAsItIs) {
    const fs::path in = makePicture("in.png"), out = dir / "out.png";
    const fs::path folder = dir / "settings";
    fs::create_directories(folder);
    writeText(folder / "mine.txt", "the user's own");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(folder, dir / "link");
    // Checks that nothing was changed or set aside. The folder still holds only mine.txt with its
    // text, the pipe is still a FIFO, and no file named "damaged" has appeared.
    const auto untouched = [&] {
        EXPECT_TRUE(fs::is_directory(folder));
        std::ifstream kept(folder / "mine.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().string().find("damaged"), std::string::npos) << e.path();
    };
    // The symlink is followed and reported as the folder it points to.
    const stagedruns::Refusal cases[] = {
        {{"--registry", folder.string()}, 2, "settings: a folder, not a file; name a registry file"},
        {{"--registry", (dir / "pipe").string()}, 2, "pipe: a named pipe (FIFO), not a file"},
        {{"--registry", (dir / "link").string()}, 2, "link: a folder, not a file"},
    };
    for (const stagedruns::Refusal& c : cases) {
        std::vector<std::string> args = {in.string(), "-o", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expectRefused(args, c.status, c.says, out);
        untouched();
    }

    // Where the registry is looked for by default, such a thing is passed over with a warning and
    // the run goes on with settings of its own.
    fs::create_directories(dir / "config" / "quillmark");
    // At the default location, the registry name is a symlink to a folder.
    fs::create_directory_symlink(folder, dir / "config" / "quillmark" / "registry.json");
    // Sets XDG_CONFIG_HOME for the rest of the test.
    const qmtest::EnvGuard config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const auto r = quillmark({in.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("registry.json: a folder, not a file; the settings are neither read nor saved"),
              std::string::npos)
        << r.err;
    untouched();
    EXPECT_TRUE(fs::is_symlink(dir / "config" / "quillmark" / "registry.json"));
}

TEST_F(Settings, ADamagedRegistryIsSetAsideAndHostileEntriesAreLeftOut) {
    const fs::path in = makePicture("in.png");
    const fs::path registry = dir / "registry.json";
    const std::string entryWith = R"({"format": "quillmark registry", "entries": {"k": [{"key": "Ang1", "value": )";
    struct Case {
        std::string text;
        const char* says;
    };
    // Three kinds of damage: text that is not JSON, an exponent beyond the double range and a
    // 400-digit negative integer.
    const Case damaged[] = {
        {"{\"entries\": 7", "registry.json: not valid JSON"},
        {entryWith + "1e400}]}}", "registry.json: the number '1e400' at byte"},
        {entryWith + "-" + std::string(400, '7') + "}]}}", "lies outside the range of numbers"},
    };
    // Each damaged registry in a row is kept under a name of its own; none replaces another.
    const fs::path aside[] = {dir / "registry.json.damaged", dir / "registry.json.damaged.1",
                              dir / "registry.json.damaged.2"};
    // Each damaged file is moved to the next free name (.damaged, .damaged.1, .damaged.2). Every
    // earlier copy is checked so none was overwritten, and a new registry is written in its place.
    for (size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(damaged[i].says);
        writeText(registry, damaged[i].text);
        const auto r = quillmark({in.string(), "-o", (dir / "a.png").string(), "--registry", registry.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(damaged[i].says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("kept as " + aside[i].string()), std::string::npos) << r.err;
        for (size_t kept = 0; kept <= i; ++kept) {
            std::ifstream file(aside[kept]);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), damaged[kept].text) << aside[kept];
        }
        EXPECT_EQ(readJson(registry)["format"], "quillmark registry");
    }

    // An entry from outside: a 70-byte paper name is not taken, a text for a number is left out.
    json saved = readJson(registry);
    json& keys = saved["entries"].begin().value();
    for (json& entry : keys) {
        // 70 characters is over the 64 a paper name may hold; "four" is text where NInk needs an
        // integer.
        if (entry["key"] == "PrNm") entry["value"] = std::string(70, 'n');
        if (entry["key"] == "NInk") entry["value"] = "four";
    }
    writeText(registry, saved.dump());
    const auto r = quillmark({in.string(), "-o", (dir / "b.png").string(), "--registry", registry.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("'NInk') left out"), std::string::npos) << r.err;
    // The same picture as a.png shows that both hostile entries were passed over and changed
    // nothing.
    EXPECT_EQ(readPicture(dir / "a.png").bytes, readPicture(dir / "b.png").bytes);
}
