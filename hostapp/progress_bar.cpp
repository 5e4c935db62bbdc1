/*
 * Draws a 30-character percentage bar on standard error, using '\r' to overwrite the same terminal
 * line.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace quillmark {

void ProgressBar::show(int32_t done, int32_t total) {
    if (!enabled_ || total <= 0) return;
    // The 64-bit product avoids overflow, and the clamp keeps out-of-range values within 0–100.
    // Example: 1 of 3 gives 33%, drawn as 9 '#' and 21 '-'.
    const int percent = int(std::clamp<int64_t>(int64_t(done) * 100 / total, 0, 100));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    const std::string bar = std::string(size_t(filled), '#') + std::string(size_t(kWidth - filled), '-');
    std::fprintf(stderr, "\rquillmark [%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    // Resetting lastPercent_ makes the next show redraw, even at the same percent.
    lastPercent_ = -1;
}

}  // namespace quillmark
