// Where the tests find the staged host program, the plug-in and the source tree, and a scratch
// folder of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

std::filesystem::path stageDir();          // build/<preset>/stage
std::filesystem::path hostProgram();       // stage/bin/quillmark
std::filesystem::path pluginFile();        // stage/lib/quillmark/QuillmarkIII.plugin
std::filesystem::path sourceDir();         // the repository
// A fresh, empty folder for one test (removed and made again on each call with the same name).
std::filesystem::path scratchDir(const std::string& name);

struct CommandResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs a program with arguments (no shell), capturing both streams.
CommandResult runProgram(const std::filesystem::path& program, const std::initializer_list<std::string>& args,
                         const std::string& stdinText = {});
CommandResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::string& stdinText = {});

}  // namespace qmtest
