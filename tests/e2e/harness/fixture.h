// What every end-to-end test case sets up once, in its initTestCase: an X server of its own, a
// scratch folder and the photo its runs of the host program engrave; and the start of such a run.
// A test case's class derives from it: class DialogEndToEnd : public QObject, protected e2e::Fixture.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>

#include "host_runs.h"
#include "sample_photo.h"
#include "test_paths.h"
#include "window_run.h"
#include "x_session.h"

namespace e2e {

// The name of the dialog's window.
inline const QString kDialogWindow = QStringLiteral("QuillmarkIII");

class Fixture {
protected:
    // Starts the X server with a screen of `screen`, makes the scratch folder `name` and, unless
    // `photoSize` is empty, the photo; false (and why) when something did not come up.
    bool setUp(const std::string& name, QSize screen, QSize photoSize, QString* error) {
        if (!x_.start(screen, error)) return false;
        folder_ = qmtest::scratchDir(name);
        if (photoSize.isEmpty()) return true;
        photo_ = samplePhoto(folder_, photoSize);
        if (photo_.isEmpty() && error) *error = QStringLiteral("the photo could not be written in ") + path(folder_);
        return !photo_.isEmpty();
    }

    // `quillmark arguments` on the display, `extra` added to its environment.
    WindowRun startHost(const QStringList& arguments, const QProcessEnvironment& extra = {}) const {
        return WindowRun(x_, path(qmtest::hostProgram()), arguments, extra);
    }

    XSession x_;
    std::filesystem::path folder_;
    QString photo_;
};

}  // namespace e2e

// In initTestCase of a class derived from e2e::Fixture: skips the test case when a desktop tool is
// missing, else sets the fixture up (e2e::Fixture::setUp).
#define E2E_SET_UP(name, screenSize, photoSize)                                                            \
    do {                                                                                                   \
        QString missing_;                                                                                  \
        if (!e2e::toolsAvailable(&missing_))                                                               \
            QSKIP(qPrintable(missing_ + QStringLiteral(" is not installed (scripts/setup installs it)"))); \
        QString error_;                                                                                    \
        QVERIFY2(setUp((name), (screenSize), (photoSize), &error_), qPrintable(error_));                   \
    } while (0)
