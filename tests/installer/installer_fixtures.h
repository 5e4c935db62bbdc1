// Helpers of the installer's tests: fake trees in temporary folders, the installer's alerts
// recorded instead of shown, and guards for the process-wide settings a test changes.
#pragma once

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "installer/installer_alerts.h"

namespace installertest {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with all it holds.
class TempTree {
public:
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "qm-installer-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        // Others may pass through: some tests copy as another user.
        fs::permissions(root_, fs::perms(0755));
    }
    ~TempTree() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& relative) const { return root_ / relative; }

private:
    fs::path root_;
};

inline void writeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

inline std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets (or, with nullopt, removes) an environment variable for the guard's life.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Root reads and writes anywhere, whatever the modes say. For the guard's life this thread, and the
// threads it starts, are checked as nobody, as a plain user would be, so a folder's mode can make it
// read-only. A plain user's run is checked as that user anyway.
class ScopedPlainUserAccess {
public:
    ScopedPlainUserAccess() : active_(geteuid() == 0) {
        if (active_) setfsuid(65534);
    }
    ~ScopedPlainUserAccess() {
        if (active_) setfsuid(0);
    }
    ScopedPlainUserAccess(const ScopedPlainUserAccess&) = delete;
    ScopedPlainUserAccess& operator=(const ScopedPlainUserAccess&) = delete;

private:
    bool active_;
};

struct ShownAlert {
    std::string title;
    std::string text;
};

// Records the installer's alerts while it lives; "Continue" is answered from a script of answers
// (Cancel once it runs out), and `onAsk` runs before each answer.
class RecordingPresenter final : public InstallerAlertPresenter {
public:
    RecordingPresenter() { SetInstallerAlertPresenter(this); }
    ~RecordingPresenter() override { SetInstallerAlertPresenter(nullptr); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    void showMessage(const std::string& title, const std::string& text, AlertStyle) override {
        shown.push_back({title, text});
    }
    bool askContinueCancel(const std::string& title, const std::string& text) override {
        shown.push_back({title, text});
        if (onAsk) onAsk();
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<ShownAlert> shown;
    std::vector<bool> answers;
    std::function<void()> onAsk;
};

// An installer bundle: config.txt and the license in Scripts/, the plug-in in the system tree
// M1/<sub-folder>/ and a data folder in the common tree <sub-folder>/.
inline fs::path makeBundle(const fs::path& bundle, const std::string& config, const std::string& subfolder = "QuillmarkIII") {
    const fs::path resources = bundle / "Contents" / "Resources";
    writeFile(resources / "Scripts" / "config.txt", config);
    writeFile(resources / "Scripts" / "license.txt", "Terms of our own.\n\nSecond paragraph.\n");
    writeFile(resources / "M1" / subfolder / "QuillmarkIII.plugin", std::string(3000, 'P'), 0755);
    const fs::path data = resources / subfolder / "QuillmarkIII";
    writeFile(data / "Presets" / "Basic" / "Lines" / "Fine.qm3pst", "preset fine\n");
    writeFile(data / "Presets" / "Basic" / "Lines" / "Bold.qm3pst", "preset bold\n");
    writeFile(data / "Presets" / "User" / ".keep", "");
    writeFile(data / "Papers" / "Laid.png", std::string(5000, 'L'));
    writeFile(data / "Papers" / "Thumb" / ".keep", "");
    return bundle;
}

}  // namespace installertest
