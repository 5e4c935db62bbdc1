// Runs of the staged `quillmark` program on small images made by the test, each test in a scratch
// folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostapp/image_file.h"
#include "test_paths.h"

namespace stagedruns {

namespace fs = std::filesystem;

// Time and memory bounds stretch in the instrumented build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

// A run that must be refused: the arguments after the input and output, the exit status and a
// part of the message.
struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* says;
};

class StagedRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        dir = qmtest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // A 48 × 32 RGB picture with some structure.
    fs::path makePicture(const std::string& name) {
        quillmark::Document doc = quillmark::makeDocument(48, 32, plugInModeRGBColor, 3, 8, false);
        for (int32 y = 0; y < doc.height; ++y)
            for (int32 x = 0; x < doc.width; ++x)
                for (int p = 0; p < 3; ++p) doc.setSample(x, y, p, uint16((x * 11 + y * 7 * (p + 1)) % 256));
        std::string error;
        EXPECT_TRUE(quillmark::writeImageFile(dir / name, doc, error)) << error;
        return dir / name;
    }

    qmtest::CommandResult quillmark(const std::vector<std::string>& args) {
        return qmtest::runProgram(qmtest::hostProgram(), args);
    }

    // A run that must stop with `status`, a message holding `says`, and no `output` written.
    void expectRefused(const std::vector<std::string>& args, int status, const std::string& says,
                       const fs::path& output) {
        const auto r = quillmark(args);
        EXPECT_EQ(r.status, status) << says << "\n" << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(output)) << says;
    }

    static quillmark::Document readPicture(const fs::path& path) {
        quillmark::Document doc;
        std::string error;
        EXPECT_TRUE(quillmark::readImageFile(path, doc, error)) << error;
        return doc;
    }

    static void writeText(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir;
};

}  // namespace stagedruns
