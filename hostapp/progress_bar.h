// The filter's progress as a bar on the terminal: drawn on standard error, and only when standard
// error is a terminal, so that logs and pipes stay clean.
#pragma once

#include <cstdint>

namespace quillmark {

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { clear(); }
    void show(int32_t done, int32_t total);
    // Removes the bar from the terminal line.
    void clear();

private:
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
};

}  // namespace quillmark
