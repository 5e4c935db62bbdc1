// What the end-to-end runs share besides the X server: paths as Qt strings, files' bytes, and a run
// of the host program without the dialog.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "test_paths.h"

namespace e2e {

inline QString path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the host program without the dialog; its exit status (-1 when it did not end normally).
inline int runPlain(const QStringList& arguments) {
    QProcess program;
    program.start(path(qmtest::hostProgram()), arguments);
    program.waitForFinished(120000);
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

}  // namespace e2e
