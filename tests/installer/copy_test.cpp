// The copy engine on fake trees: where the payload goes, what an earlier install keeps, the modes
// and owners of what the copy makes, links planted in the target, and targets it cannot write.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "installer/copy_engine.h"
#include "installer_fixtures.h"

using namespace installertest;

namespace {

// One case for MakeTargetFolders: the folder the user chose, the sub-folder the config names, and
// the expected target and parent; an empty target means the call must fail.
struct TargetCase {
    const char* name;
    std::string chosen;
    std::string subfolder;
    std::string target;  // empty: refused
    std::string parent;
};

// gtest finds this overload by argument-dependent lookup and prints a failing parameter as its
// case name rather than as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class TargetRules : public ::testing::TestWithParam<TargetCase> {};

// A refused case must still leave a message. An accepted one must fill target, parent and name,
// where name is the target's last component: "/p/QUILLMARKIII" gives rfind 2, so "QUILLMARKIII",
// and "/quillmarkiii" gives rfind 0, so "quillmarkiii".
TEST_P(TargetRules, AppendTheSubfolderOnceAndNameTheParent) {
    const TargetCase& c = GetParam();
    TargetFolders folders;
    std::string error;
    const bool made = MakeTargetFolders(c.chosen, c.subfolder, folders, error);
    // ASSERT rather than EXPECT, so a result that differs from the case ends the test before any
    // field of an unfilled TargetFolders is compared.
    ASSERT_EQ(made, !c.target.empty()) << error;
    if (!made) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(folders.target, c.target);
    EXPECT_EQ(folders.parent, c.parent);
    EXPECT_EQ(folders.name, c.target.substr(c.target.rfind('/') + 1));
}

// The cases set out the rules. A trailing slash is dropped. The sub-folder is appended unless the
// chosen folder's last component already equals it in any letter case, multi-byte UTF-8 included.
// A component that only ends with the name, like "MyQuillmarkIII", still gets it appended. A
// target directly under the root has "/" as its parent. An empty path and a 1016-character path
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Installer, TargetRules,
    ::testing::Values(
        TargetCase{"plug_ins_folder", "/usr/local/lib/quillmark/Plug-Ins", "QuillmarkIII",
                   "/usr/local/lib/quillmark/Plug-Ins/QuillmarkIII", "/usr/local/lib/quillmark/Plug-Ins"},
        TargetCase{"trailing_slash", "/p/Plug-Ins/", "QuillmarkIII", "/p/Plug-Ins/QuillmarkIII", "/p/Plug-Ins"},
        TargetCase{"named_in_other_case", "/p/Plug-Ins/quillmarkIII", "QuillmarkIII", "/p/Plug-Ins/quillmarkIII", "/p/Plug-Ins"},
        TargetCase{"named_with_slash", "/p/QUILLMARKIII/", "QuillmarkIII", "/p/QUILLMARKIII", "/p"},
        TargetCase{"ends_with_the_name_but_is_another", "/p/MyQuillmarkIII", "QuillmarkIII", "/p/MyQuillmarkIII/QuillmarkIII", "/p/MyQuillmarkIII"},
        TargetCase{"shorter_than_the_name", "/q", "QuillmarkIII", "/q/QuillmarkIII", "/q"},
        TargetCase{"the_root", "/", "QuillmarkIII", "/QuillmarkIII", "/"},
        TargetCase{"named_at_the_top", "/quillmarkiii", "QuillmarkIII", "/quillmarkiii", "/"},
        TargetCase{"utf8_name_in_other_case", "/p/GRAV\xC3\x9CRE", "Grav\xC3\xBCre", "/p/GRAV\xC3\x9CRE", "/p"},
        TargetCase{"nothing_chosen", "", "QuillmarkIII", "", ""},
        TargetCase{"longer_than_its_buffer", "/" + std::string(1015, 'd'), "QuillmarkIII", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs both phases of a copy into the chosen folder, as the wizard does.
struct CopyRun {
    // Set only when both trees copied without error.
    bool ok = false;
    std::string error;
    // Bytes reported through the shared atomic counter during the run.
    uint64_t copied = 0;
    // Bumped by the per-file callback; for this bundle that is once per file, six in all.
    int filesStarted = 0;
};

// Follows the wizard's order: name the target folders, create or open the target, then copy the
// system tree (M1/...) and the common tree into the same folder handle. The && skips the second
// tree after a failure, and every failure leaves its message in run.error with ok still false.
CopyRun install(const fs::path& bundle, const fs::path& chosen, const CopyRules& rules) {
    CopyRun run;
    TargetFolders folders;
    if (!MakeTargetFolders(chosen.string(), "QuillmarkIII", folders, run.error)) return run;
    const FolderHandle target = CreateIfNotExist(folders, rules, run.error);
    if (!target) return run;
    // The engine adds byte counts through a pointer, so the counter must outlive both copy calls;
    // it is read once at the end.
    std::atomic<uint64_t> copied{0};
    CopyProgress progress{&copied, [&] { ++run.filesStarted; }, nullptr};
    const fs::path resources = bundle / "Contents/Resources";
    run.ok = folderCopyRecurent((resources / "M1/QuillmarkIII").string(), target.get(), folders.target, rules, progress, run.error) &&
             folderCopyRecurent((resources / "QuillmarkIII").string(), target.get(), folders.target, rules, progress, run.error);
    run.copied = copied;
    return run;
}

// Collects every path whose name starts with ".qm-install-", the prefix these tests take as a
// half-written file; rfind(prefix, 0) == 0 only matches at position 0.
std::vector<std::string> leftoverTemporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind(".qm-install-", 0) == 0) found.push_back(e.path().string());
    return found;
}

// Umask 077 would leave group and other bits off anything made with a plain create, so matching
// modes below show the engine sets modes itself; the chosen folder, at 0711, must come out
// unchanged.
TEST(InstallerCopy, FreshInstallMakesTheTreeWithItsOwnModes) {
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "");
    fs::create_directories(tree / "Plug-Ins");
    fs::permissions(tree / "Plug-Ins", fs::perms(0711));
    ScopedUmask strict(077);
    const CopyRun run = install(bundle, tree / "Plug-Ins", CopyRules{});
    ASSERT_TRUE(run.ok) << run.error;

    const fs::path target = tree / "Plug-Ins/QuillmarkIII";
    EXPECT_EQ(readFile(target / "QuillmarkIII.plugin"), std::string(3000, 'P'));
    EXPECT_EQ(readFile(target / "QuillmarkIII/Papers/Laid.png"), std::string(5000, 'L'));
    EXPECT_EQ(modeOf(tree / "Plug-Ins"), 0711u) << "the chosen folder keeps its mode";
    // The empty string checks the target folder itself; the others are folders the copy had to
    // create, down to the deepest.
    for (const char* folder : {"", "/QuillmarkIII", "/QuillmarkIII/Presets/Basic/Lines", "/QuillmarkIII/Papers/Thumb"})
        EXPECT_EQ(modeOf(target.string() + folder), kCreatedFolderMode) << folder;
    EXPECT_EQ(modeOf(target / "QuillmarkIII.plugin"), kProgramFileMode);
    EXPECT_EQ(modeOf(target / "QuillmarkIII/Presets/Basic/Lines/Fine.qm3pst"), kDataFileMode);
    // The payload is 3000 plug-in bytes, two 12-byte presets ("preset fine\n", "preset bold\n"),
    // 5000 paper bytes and two empty .keep files: 8024 bytes, which the progress counter must
    // match exactly.
    const uint64_t payload = folderSizeRecurent((bundle / "Contents/Resources/M1").string()) +
                             folderSizeRecurent((bundle / "Contents/Resources/QuillmarkIII").string());
    EXPECT_EQ(payload, 3000u + 12 + 12 + 5000);
    EXPECT_EQ(run.copied, payload);
    // The two empty .keep files count as begun too, beside the plug-in, two presets and the paper.
    EXPECT_EQ(run.filesStarted, 6);
    EXPECT_TRUE(leftoverTemporaries(tree / "Plug-Ins").empty());
}

// The earlier install holds two files the bundle also carries and one user file it does not, all
// at 0600, with the target at 0750 and Papers at 0700.
TEST(InstallerCopy, OverAnEarlierInstallFilesAreReplacedAndTheUsersOwnStay) {
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "");
    const fs::path target = tree / "Plug-Ins/QuillmarkIII";
    writeFile(target / "QuillmarkIII.plugin", "old plug-in", 0600);
    writeFile(target / "QuillmarkIII/Papers/Laid.png", "old paper", 0600);
    writeFile(target / "QuillmarkIII/Presets/User/Mine.qm3pst", "the user's own", 0600);
    fs::permissions(target, fs::perms(0750));
    fs::permissions(target / "QuillmarkIII/Papers", fs::perms(0700));

    const CopyRun run = install(bundle, tree / "Plug-Ins", CopyRules{});
    ASSERT_TRUE(run.ok) << run.error;
    // Replaced files take the new content and the engine's file modes, not the 0600 they had.
    EXPECT_EQ(readFile(target / "QuillmarkIII.plugin"), std::string(3000, 'P'));
    EXPECT_EQ(modeOf(target / "QuillmarkIII.plugin"), kProgramFileMode);
    EXPECT_EQ(readFile(target / "QuillmarkIII/Papers/Laid.png"), std::string(5000, 'L'));
    EXPECT_EQ(modeOf(target / "QuillmarkIII/Papers/Laid.png"), kDataFileMode);
    EXPECT_EQ(readFile(target / "QuillmarkIII/Presets/User/Mine.qm3pst"), "the user's own");
    EXPECT_EQ(modeOf(target / "QuillmarkIII/Presets/User/Mine.qm3pst"), 0600u);
    EXPECT_EQ(modeOf(target), 0750u) << "folders that were there keep their modes";
    EXPECT_EQ(modeOf(target / "QuillmarkIII/Papers"), 0700u);
    // Presets/Basic did not exist before, so it is created with the engine's folder mode while
    // Presets, already there, keeps its own.
    EXPECT_EQ(modeOf(target / "QuillmarkIII/Presets/Basic"), kCreatedFolderMode);
    EXPECT_TRUE(leftoverTemporaries(tree / "Plug-Ins").empty());
}

// A link planted in the target, pointing at a folder or file outside it, met by a copy run as root
// or as a plain user.
struct LinkCase {
    const char* name;
    std::string linkAt;  // relative to the chosen folder
    bool toFolder;
    // The effective uid handed to CopyRulesFor, not the uid the test process runs as.
    uid_t euid;
    // Folder links are expected to fail the copy; file links are expected to be replaced.
    bool copySucceeds;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLinks : public ::testing::TestWithParam<LinkCase> {};

// Each case plants one absolute link under the chosen folder: at the target, the data folder, a
// nested folder, or in place of the plug-in file. Whatever the outcome, the victim keeps its
// content and the outside folder keeps its single entry; a failure must name "symbolic link".
TEST_P(PlantedLinks, AreNotFollowedWhoeverRunsTheCopy) {
    const LinkCase& c = GetParam();
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "");
    const fs::path outside = tree / "outside";
    writeFile(outside / "victim", "precious");
    // Real folders above the link are made first, so for "QuillmarkIII/QuillmarkIII/Presets" only
    // Presets is the link.
    fs::create_directories(tree / "Plug-Ins" / fs::path(c.linkAt).parent_path());
    fs::create_symlink(c.toFolder ? outside : outside / "victim", tree / "Plug-Ins" / c.linkAt);

    const CopyRules rules = CopyRulesFor(InstallerIdentity{c.euid, kNoInvokingUser}, (tree / "Plug-Ins").string());
    const CopyRun run = install(bundle, tree / "Plug-Ins", rules);
    EXPECT_EQ(run.ok, c.copySucceeds) << run.error;
    if (!run.ok) {
        EXPECT_NE(run.error.find("symbolic link"), std::string::npos) << run.error;
    }
    EXPECT_EQ(readFile(outside / "victim"), "precious");
    // outside holds only "victim", so a count of 1 means nothing was created there through the
    // link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing lands outside";
    if (!c.toFolder) {
        // For a file link the copy succeeds and the link itself gives way to the plug-in's 3000
        // bytes, leaving the file it pointed at alone.
        EXPECT_FALSE(fs::is_symlink(tree / "Plug-Ins" / c.linkAt)) << "the link is replaced by the file";
        EXPECT_EQ(readFile(tree / "Plug-Ins" / c.linkAt), std::string(3000, 'P'));
    }
}

// Each link place is tried with euid 0 and with 1001, and both expect the same result.
INSTANTIATE_TEST_SUITE_P(
    Installer, PlantedLinks,
    ::testing::Values(LinkCase{"target_folder_as_root", "QuillmarkIII", true, 0, false},
                      LinkCase{"data_folder_as_root", "QuillmarkIII/QuillmarkIII", true, 0, false},
                      LinkCase{"nested_folder_as_root", "QuillmarkIII/QuillmarkIII/Presets", true, 0, false},
                      LinkCase{"file_as_root", "QuillmarkIII/QuillmarkIII.plugin", false, 0, true},
                      LinkCase{"target_folder_as_a_user", "QuillmarkIII", true, 1001, false},
                      LinkCase{"data_folder_as_a_user", "QuillmarkIII/QuillmarkIII", true, 1001, false},
                      LinkCase{"nested_folder_as_a_user", "QuillmarkIII/QuillmarkIII/Presets", true, 1001, false},
                      LinkCase{"file_as_a_user", "QuillmarkIII/QuillmarkIII.plugin", false, 1001, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The chosen folder is taken as the user named it: reached through a link, the install goes where
// the link leads, whether the target is appended to it or is the chosen folder itself.
TEST(InstallerCopy, TheChosenFolderMayBeReachedThroughALink) {
    // "Plug-Ins" gets the sub-folder appended, so files land in real/QuillmarkIII; "QuillmarkIII"
    // already names it, so the link is the target and files land in real.
    for (const char* chosen : {"Plug-Ins", "QuillmarkIII"}) {
        SCOPED_TRACE(chosen);
        TempTree tree;
        const fs::path bundle = makeBundle(tree / "bundle", "");
        fs::create_directories(tree / "real");
        fs::create_symlink(tree / "real", tree / chosen);
        const CopyRun run = install(bundle, tree / chosen, CopyRules{});
        ASSERT_TRUE(run.ok) << run.error;
        const fs::path target = std::string(chosen) == "Plug-Ins" ? tree / "real/QuillmarkIII" : tree / "real";
        EXPECT_EQ(readFile(target / "QuillmarkIII.plugin"), std::string(3000, 'P'));
        // The link the user chose stays a link and is not replaced by a folder.
        EXPECT_TRUE(fs::is_symlink(tree / chosen));
    }
}

struct ReadOnlyCase {
    const char* name;
    // When set, the target already exists and it, rather than the chosen folder, is made
    // read-only.
    bool targetExists;
    const char* says;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class ReadOnlyTargets : public ::testing::TestWithParam<ReadOnlyCase> {};

// Root passes permission checks whatever the mode, so the install runs inside
// ScopedPlainUserAccess to make 0555 bite; the guard's scope covers the install only.
TEST_P(ReadOnlyTargets, FailWithAReasonAndWriteNothing) {
    const ReadOnlyCase& c = GetParam();
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "");
    const fs::path chosen = tree / "Plug-Ins";
    fs::create_directories(c.targetExists ? chosen / "QuillmarkIII" : chosen);
    // 0555 keeps read and search, so the folder can be reached but nothing created in it.
    fs::permissions(c.targetExists ? chosen / "QuillmarkIII" : chosen, fs::perms(0555));
    CopyRun run;
    {
        ScopedPlainUserAccess plainUser;
        run = install(bundle, chosen, CopyRules{});
    }
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.error.find(c.says), std::string::npos) << run.error;
    // Counts every entry outside the bundle: Plug-Ins alone is 1, Plug-Ins with its existing
    // target 2; any more means the copy wrote something.
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(tree.root()); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().string().rfind((tree / "bundle").string(), 0) != 0) ++entries;
    EXPECT_EQ(entries, c.targetExists ? 2u : 1u) << "nothing was written";
}

// A read-only chosen folder fails while the target is created ("Cannot create dir"); an existing
// read-only target fails in the copy ("Cannot copy").
INSTANTIATE_TEST_SUITE_P(Installer, ReadOnlyTargets,
                         ::testing::Values(ReadOnlyCase{"chosen_folder", false, "Cannot create dir"},
                                           ReadOnlyCase{"existing_target", true, "Cannot copy"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the engine directly with its own handle and a default CopyProgress, "t" standing as the
// target's name for messages. A missing source tree must fail with a message, and a stop flag
// already set must fail with nothing in the target.
TEST(InstallerCopy, MissingPayloadAndStopAreFailures) {
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "");
    fs::create_directories(tree / "target");
    const FolderHandle target(open((tree / "target").c_str(), O_RDONLY | O_DIRECTORY));
    CopyProgress progress;
    std::string error;
    EXPECT_FALSE(folderCopyRecurent((tree / "bundle/none").string(), target.get(), "t", CopyRules{}, progress, error));
    EXPECT_NE(error.find("Cannot read the installer's files"), std::string::npos) << error;

    // The flag is true before the call starts, so the copy is asked to stop at once.
    std::atomic<bool> stop{true};
    progress.stop = &stop;
    EXPECT_FALSE(folderCopyRecurent((bundle / "Contents/Resources/QuillmarkIII").string(), target.get(), "t", CopyRules{},
                                    progress, error));
    EXPECT_TRUE(fs::is_empty(tree / "target"));
}

struct OwnerCase {
    const char* name;
    uid_t euid;
    // The user the installer was started for; kNoInvokingUser when none, 0 when that was root.
    uid_t invoking;
    const char* chosen;  // relative to the fake root
    const char* home;    // the invoking user's home, relative to the fake root; "/" for the root folder
    // Whether CopyRulesFor must hand created files to that user.
    bool changeOwner;
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class OwnerRules : public ::testing::TestWithParam<OwnerCase> {};

// The lookup stub gives uid 1001 the case's home and group 2001, and any other uid an empty home.
// Only root acting for uid 1001 with the chosen folder at or below that home turns changeOwner on;
// "home/annex" is not below "home/ann", and a home of "/" does not count.
TEST_P(OwnerRules, GiveARootInstallInAUsersHomeToThatUser) {
    const OwnerCase& c = GetParam();
    TempTree tree;
    fs::create_directories(tree / "home/ann/.local/lib");
    fs::create_directories(tree / "home/annex");
    fs::create_directories(tree / "usr/local");
    // "/" is kept literally; every other home is placed inside the fake root.
    const std::string home = std::string(c.home) == "/" ? "/" : (tree / c.home).string();
    const HomeLookup lookup = [&](uid_t uid, gid_t& gid) {
        gid = 2001;
        return uid == 1001 ? home : std::string();
    };
    const CopyRules rules = CopyRulesFor(InstallerIdentity{c.euid, c.invoking}, (tree / c.chosen).string(), lookup);
    // When on, the uid and gid must be the ones the lookup gave.
    EXPECT_EQ(rules.changeOwner, c.changeOwner);
    if (c.changeOwner) {
        EXPECT_EQ(rules.uid, 1001u);
        EXPECT_EQ(rules.gid, 2001u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installer, OwnerRules,
    ::testing::Values(OwnerCase{"plain_user", 1001, kNoInvokingUser, "home/ann/.local/lib", "home/ann", false},
                      OwnerCase{"root_alone", 0, kNoInvokingUser, "home/ann/.local/lib", "home/ann", false},
                      OwnerCase{"root_for_a_user_in_their_home", 0, 1001, "home/ann/.local/lib", "home/ann", true},
                      OwnerCase{"root_for_a_user_at_their_home", 0, 1001, "home/ann", "home/ann", true},
                      OwnerCase{"root_for_a_user_elsewhere", 0, 1001, "usr/local", "home/ann", false},
                      OwnerCase{"name_that_only_starts_alike", 0, 1001, "home/annex", "home/ann", false},
                      OwnerCase{"invoked_by_root", 0, 0, "home/ann/.local/lib", "home/ann", false},
                      OwnerCase{"home_is_the_root_folder", 0, 1001, "usr/local", "/", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Giving files to uid 12345 needs root, so the test is skipped otherwise. Laid.png and the folders
// above it exist beforehand; only what the copy creates, a file it replaces included, should go to
// the user.
TEST(InstallerCopy, WhatRootCreatesForAUserBelongsToThatUser) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    TempTree tree;
    const fs::path bundle = makeBundle(tree / "bundle", "");
    writeFile(tree / "Plug-Ins/QuillmarkIII/QuillmarkIII/Papers/Laid.png", "old paper");
    CopyRules rules;
    rules.changeOwner = true;
    rules.uid = 12345;
    rules.gid = 12346;
    const CopyRun run = install(bundle, tree / "Plug-Ins", rules);
    ASSERT_TRUE(run.ok) << run.error;
    auto owner = [](const fs::path& p) {
        struct stat st {};
        lstat(p.c_str(), &st);
        return std::pair<uid_t, gid_t>(st.st_uid, st.st_gid);
    };
    const std::pair<uid_t, gid_t> user{12345, 12346}, root{0, 0};
    // Plug-Ins was made by writeFile before the copy, so it stays root's.
    EXPECT_EQ(owner(tree / "Plug-Ins"), root);
    EXPECT_EQ(owner(tree / "Plug-Ins/QuillmarkIII"), root) << "a folder that was there keeps its owner";
    EXPECT_EQ(owner(tree / "Plug-Ins/QuillmarkIII/QuillmarkIII.plugin"), user);
    EXPECT_EQ(owner(tree / "Plug-Ins/QuillmarkIII/QuillmarkIII/Papers/Laid.png"), user) << "a replaced file is new";
    // Presets/User is created by this copy, so it belongs to the user.
    EXPECT_EQ(owner(tree / "Plug-Ins/QuillmarkIII/QuillmarkIII/Presets/User"), user);
}

}  // namespace
