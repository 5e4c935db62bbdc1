// Puts a test's picture of the screen in place of the real one for the life of the guard.
#pragma once

#include "dialog/views/screen_capture.h"

struct SourceGuard {
    explicit SourceGuard(ScreenSource* s) : previous(setScreenSource(s)) {}
    ~SourceGuard() { setScreenSource(previous); }
    SourceGuard(const SourceGuard&) = delete;
    SourceGuard& operator=(const SourceGuard&) = delete;
    ScreenSource* previous;
};
