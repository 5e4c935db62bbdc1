// The host program's command line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sdk/filter_sdk.h"

namespace quillmark {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool about = false;
    bool dialog = false;
    bool colorSpaceSuite = true;
    std::string input;
    std::string output;
    std::string plugin;  // empty: the plug-in installed beside the program
    std::string trace;   // empty: no trace
    std::string registry;  // empty: the registry file in the user's config folder
    std::string record;    // empty: the recorded step is not saved
    std::string play;      // an action file to play
    std::string preset;    // a preset file to play
    std::string target;    // the layer of a layered document to filter; empty: the topmost
    std::optional<std::array<int16, 3>> pickColor;
    int threads = 0;  // the OpenMP threads of the run; 0: OpenMP's default, every core
};

// Reads the arguments (without the program name); false with a one-line reason.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error);

std::string usageText();

}  // namespace quillmark

// The whole program; returns the exit status: 0 done, 1 failed, 2 wrong command line.
int runQuillmark(int argc, char** argv);
