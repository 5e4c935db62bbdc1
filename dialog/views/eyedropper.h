// The eyedropper's run, from the moment its button turns on until the next release of the left
// button. It reads the screen once, then follows the pointer anywhere on the screen: outside the
// three buttons that end it without a pick (the eyedropper, choose-colour and Cancel buttons) the
// selected ink takes the colour under the pointer at once; a release there stores that colour. A
// release over one of the three buttons, Escape, or the run being cut short (the window closes or
// loses the pointer) stores nothing and gives the ink back its colour from before the run, so the
// preview never shows an ink the final render would not use.
//
// While it runs it takes every mouse and key event of the program for itself, so no other control
// of the dialog reacts.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/render/palette.h"
#include "screen_capture.h"

class Eyedropper : public QObject {
    Q_OBJECT
public:
    struct Ink {
        std::function<TPalItem()> colour;              // the selected ink as it stands
        std::function<void(const TPalItem&)> show;     // the ink takes a colour live (strip only)
        std::function<void(const TPalItem&)> store;    // the ink edit is stored and rendered
    };

    // noPickWidgets: the buttons over which a release ends the run without a pick.
    Eyedropper(std::unique_ptr<OpenGLScreenReaderQm3> reader, QVector<QPointer<QWidget>> noPickWidgets, Ink ink,
               QCursor cursor, QWidget* window);
    ~Eyedropper() override;

    // Takes the pointer and keyboard; the run ends with finished().
    void start();
    // Ends the run without a pick (the ink gets its colour back).
    void abandon();
    bool isRunning() const { return running_; }

signals:
    void finished(bool stored);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool overNoPickArea(QPoint global) const;
    void moved(QPoint global);
    void released(QPoint global);
    void finish(bool stored);

    std::unique_ptr<OpenGLScreenReaderQm3> reader_;
    QVector<QPointer<QWidget>> noPick_;
    Ink ink_;
    QCursor cursor_;
    QPointer<QWidget> window_;
    TPalItem before_{};
    TPalItem sampled_{};
    bool running_ = false;
    bool cursorSet_ = false;
    bool grabbed_ = false;
};
