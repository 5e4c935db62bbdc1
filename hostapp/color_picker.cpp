#include "color_picker.h"

#include <QApplication>
#include <QColorDialog>
#include <cstdlib>
#include <cstring>

namespace quillmark {

namespace {

bool nonEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

bool interactiveDisplay() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) {
        if (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0) return false;
    }
    return nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY");
}

bool pickColorInteractively(const std::string& prompt, std::array<int16, 3>& rgb) {
    if (!QApplication::instance()) {
        // Lives as long as the process: the plug-in may use it after the picker closes.
        static int argc = 1;
        static char name[] = "quillmark";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    const QColor chosen = QColorDialog::getColor(QColor(rgb[0], rgb[1], rgb[2]), nullptr,
                                                 QString::fromUtf8(prompt.c_str()));
    if (!chosen.isValid()) return false;
    rgb = {int16(chosen.red()), int16(chosen.green()), int16(chosen.blue())};
    return true;
}

}  // namespace quillmark
