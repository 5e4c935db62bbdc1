// The keys of every value field of the family. Return (acted on at key release) applies the typed
// text and shows the stored value in the field's format; Escape (at key release) shows the stored value again; any other end of editing (Tab, a
// click elsewhere) applies and then lets the field tidy its text (editingEndedOtherwise). Return
// and Escape are kept from the window while the field has an edit to apply or abandon, so typing a
// value and pressing Return never presses the dialog's default button; with nothing pending they
// go on to the window (its default button, its Cancel).
#pragma once

#include <QLineEdit>

class ValueField : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueField(QWidget* parent = nullptr);

    // Reads the text and hands it on; a refused text shows the stored value again.
    virtual void Apply() = 0;
    // The text that shows the stored value (what Escape brings back).
    virtual QString restoredText() const = 0;
    // Escape: the stored value again, nothing sent.
    void restore();
    // True while the text differs from the stored value's.
    bool hasPendingEdit() const { return text() != restoredText(); }
    // Cancel during an edit: the stored value again, and the focus leaves without applying.
    void abandonEdit();

protected:
    // The end of editing by Tab or a click elsewhere, after Apply.
    virtual void editingEndedOtherwise() {}

    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool abandoning_ = false;
};
