/*
 * Holds the two update flags in memory and mirrors them in a small text file. UpdateFlagsPath
 * picks the location, LoadUpdateFlags parses "key N" lines into the flags, and SaveUpdateFlags
 * writes both lines whole. A flag changes on load only when its line parses.
 */
#include "update_flags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/output_file.h"
#include "engine/presets/text_lines.h"

uint8_t NewVersionFlag = 0;
uint8_t NewPresetsFlag = 0;

namespace {

constexpr const char* kVersionKey = "newversion";
constexpr const char* kPresetsKey = "newpresets";
// The file holds two short lines; anything larger is not ours.
constexpr qint64 kMaxFlagsFileBytes = 4096;

uint8_t asFlag(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

}  // namespace

std::string UpdateFlagsPath() {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/quillmark/update-flags";
}

void LoadUpdateFlags() {
    QFile file(QString::fromStdString(UpdateFlagsPath()));
    // A file larger than 4096 bytes is ignored entirely, and both flags keep their values.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxFlagsFileBytes) return;
    const QByteArray text = file.read(kMaxFlagsFileBytes);
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        for (const auto& [key, flag] : {std::pair{kVersionKey, &NewVersionFlag}, std::pair{kPresetsKey, &NewPresetsFlag}}) {
            const size_t n = std::strlen(key);
            // The key must be followed by a space, so "newversion 1" matches but "newversion1"
            // does not; trimming lets "  newversion 3\r" match too.
            if (size_t(line.size()) <= n || !line.startsWith(key) || line[qsizetype(n)] != ' ') continue;
            int32_t value = 0;
            // asFlag clamps the value, so anything above 255 is stored as 255 and anything below 0
            // as 0.
            if (StrGetInt(line.constData() + n, &value) > 0) *flag = asFlag(value);
        }
    }
}

bool SaveUpdateFlags() {
    const std::string path = UpdateFlagsPath();
    // The parent directory chain is created first; if it cannot be created, nothing is written.
    if (path.empty() || !QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath())) return false;
    const std::string text = std::string(kVersionKey) + ' ' + std::to_string(NewVersionFlag) + '\n' + kPresetsKey + ' ' +
                             std::to_string(NewPresetsFlag) + '\n';
    // As every file for the user: a link stays a link, the old file's owner and mode are kept.
    std::string error;
    return quillmark::writeOutputFile(path, text, error);
}
