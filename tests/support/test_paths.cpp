#include "test_paths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace qmtest {

namespace fs = std::filesystem;

fs::path stageDir() {
    if (const char* s = std::getenv("QM_STAGE_DIR"); s && *s) return s;
    return QM_STAGE_DIR_DEFAULT;
}

fs::path hostProgram() { return stageDir() / "bin" / "quillmark"; }

namespace {

// Test programs that decode images in their own process have no decode program beside them: they
// name the staged one (a test that needs another sets its own).
const bool gDecoderNamed = setenv("QUILLMARK_DECODER", (stageDir() / "bin" / "quillmark-decode").c_str(), 0) == 0;

// Every program a test starts keeps its settings (the host's registry, the dialog's flags) in a
// folder of this test process, never in the user's own and never in another test's: a run that
// saves a paper or a setting must not change what a later run, or the user, starts from. A test
// that wants another folder sets its own.
const bool gConfigOfOurOwn = [] {
    const fs::path config = fs::temp_directory_path() / ("qm-test-" + std::to_string(getpid())) / "xdg-config";
    std::error_code ec;
    fs::create_directories(config, ec);
    return setenv("XDG_CONFIG_HOME", config.c_str(), 1) == 0;
}();

}  // namespace

fs::path pluginFile() { return stageDir() / "lib" / "quillmark" / "QuillmarkIII.plugin"; }

fs::path sourceDir() {
    if (const char* s = std::getenv("QM_SOURCE_DIR"); s && *s) return s;
    return QM_SOURCE_DIR_DEFAULT;
}

fs::path scratchDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("qm-test-" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

CommandResult runProgram(const fs::path& program, const std::vector<std::string>& args, const std::string& stdinText) {
    const fs::path dir = fs::temp_directory_path() / ("qm-run-" + std::to_string(getpid()));
    fs::create_directories(dir);
    static int counter = 0;
    const std::string tag = std::to_string(counter++);
    const fs::path inPath = dir / ("in" + tag), outPath = dir / ("out" + tag), errPath = dir / ("err" + tag);
    std::ofstream(inPath, std::ios::binary) << stdinText;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    CommandResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readAll(outPath);
    result.err = readAll(errPath);
    fs::remove(inPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

CommandResult runProgram(const fs::path& program, const std::initializer_list<std::string>& args,
                         const std::string& stdinText) {
    return runProgram(program, std::vector<std::string>(args), stdinText);
}

}  // namespace qmtest
