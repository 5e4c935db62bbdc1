#include "color_picker.h"

#include <QColorDialog>

#include "sdk/window_system.h"

namespace quillmark {

bool interactiveDisplay() { return qmwindows::WindowsReachUser(); }

bool pickColorInteractively(const std::string& prompt, std::array<int16, 3>& rgb) {
    // The application object lives as long as the process: the plug-in may use it after the picker.
    if (!qmwindows::MakeWindowApplication("quillmark")) return false;
    const QColor chosen = QColorDialog::getColor(QColor(rgb[0], rgb[1], rgb[2]), nullptr,
                                                 QString::fromUtf8(prompt.c_str()));
    if (!chosen.isValid()) return false;
    rgb = {int16(chosen.red()), int16(chosen.green()), int16(chosen.blue())};
    return true;
}

}  // namespace quillmark
