#include "update_flags.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxFlagsFileBytes) return;
    const QByteArray text = file.read(kMaxFlagsFileBytes);
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        for (const auto& [key, flag] : {std::pair{kVersionKey, &NewVersionFlag}, std::pair{kPresetsKey, &NewPresetsFlag}}) {
            const size_t n = std::strlen(key);
            if (size_t(line.size()) <= n || !line.startsWith(key) || line[qsizetype(n)] != ' ') continue;
            int32_t value = 0;
            if (StrGetInt(line.constData() + n, &value) > 0) *flag = asFlag(value);
        }
    }
}

bool SaveUpdateFlags() {
    const QString path = QString::fromStdString(UpdateFlagsPath());
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray text = QByteArray(kVersionKey) + ' ' + QByteArray::number(NewVersionFlag) + '\n' + kPresetsKey + ' ' +
                            QByteArray::number(NewPresetsFlag) + '\n';
    return file.write(text) == text.size() && file.commit();
}
