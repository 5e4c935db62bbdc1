// The photo an end-to-end run engraves: the bundled sample at a size of the test's choosing.
#pragma once

#include <QImage>
#include <QString>
#include <filesystem>

#include "test_paths.h"

namespace e2e {

// Writes folder/photo-WxH.png (RGB) and gives its path; empty when it could not be written.
inline QString samplePhoto(const std::filesystem::path& folder, QSize size) {
    const QImage sample(QString::fromStdString((qmtest::sourceDir() / "resources" / "samples" / "astronaut.png").string()));
    const QString file = QString::fromStdString(folder.string()) + QStringLiteral("/photo-%1x%2.png").arg(size.width()).arg(size.height());
    const bool saved =
        sample.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888).save(file);
    return saved ? file : QString();
}

}  // namespace e2e
