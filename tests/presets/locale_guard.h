// Switches the process to a locale whose decimal mark is a comma for one test, as Qt does from the
// environment, and back to "C" at the end. When the machine has no such locale installed, one is
// compiled from the system's locale sources into a scratch folder.
#pragma once

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qmtest {

class CommaDecimalLocale {
public:
    CommaDecimalLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
            if (trySet(name)) return;
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm_locale";
        std::filesystem::create_directories(dir);
        const std::filesystem::path target = dir / "de_DE.UTF-8";
        if (!std::filesystem::exists(target)) {
            // Tests run in parallel: each compiles aside and the first finished one is moved in whole.
            const std::filesystem::path aside = dir / ("building-" + std::to_string(getpid()));
            const std::string command = "localedef -i de_DE -f UTF-8 '" + aside.string() + "' >/dev/null 2>&1";
            std::system(command.c_str());
            std::error_code ignored;
            std::filesystem::rename(aside, target, ignored);
            std::filesystem::remove_all(aside, ignored);
            if (!std::filesystem::exists(target)) return;
        }
        setenv("LOCPATH", dir.c_str(), 1);
        usedLocPath_ = true;
        trySet("de_DE.UTF-8");
    }
    ~CommaDecimalLocale() {
        std::setlocale(LC_ALL, "C");
        if (usedLocPath_) unsetenv("LOCPATH");
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return active_; }

private:
    bool trySet(const char* name) {
        if (!std::setlocale(LC_ALL, name)) return false;
        active_ = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
        if (!active_) std::setlocale(LC_ALL, "C");
        return active_;
    }

    bool active_ = false;
    bool usedLocPath_ = false;
};

}  // namespace qmtest
