// Collects the plug-in's alerts for the duration of a test instead of printing them.
#pragma once

#include <string>
#include <vector>

#include "engine/platform/alerts.h"

namespace effects_test {

class AlertCapture {
public:
    AlertCapture() {
        messages().clear();
        SetAlertPresenter(&kPresenter);
    }
    ~AlertCapture() { SetAlertPresenter(nullptr); }
    const std::vector<std::string>& texts() const { return messages(); }

private:
    static std::vector<std::string>& messages() {
        static std::vector<std::string> list;
        return list;
    }
    static void show(const char*, const char* text) { messages().emplace_back(text ? text : ""); }
    static bool ask(const char*, const char* text) {
        show(nullptr, text);
        return false;
    }
    static constexpr AlertPresenter kPresenter{show, ask};
};

}  // namespace effects_test
