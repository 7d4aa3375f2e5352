#pragma once
// The enlarged note: the same note document in a larger dialog, with its
// own keys (Ctrl+Return saves and closes, Escape closes and keeps the text).

#include "editor/quick_note_view.h"

#include <QObject>
#include <QPointer>

class QScrollArea;

namespace kirro {

class Overlay;

// True exactly while an enlarged note opened on a compact layout is open;
// the quick overlay hides its small box meanwhile.
class EnlargedFlag : public QObject {
    Q_OBJECT
public:
    static EnlargedFlag& instance();
    bool value() const { return holds_ > 0; }
    // Each compact enlarged note holds the flag while open: the one opened
    // in place of another by a language change takes it before the other
    // lets go.
    void hold();
    void release();

signals:
    void changed(bool value);

private:
    int holds_ = 0;
};

// The card of the enlarged note.
class LargeNote : public QWidget {
    Q_OBJECT
public:
    LargeNote(TextNote* note, bool compact, std::function<void()> close, QWidget* parent = nullptr);
    NoteField* field() const { return area_->field(); }
    NoteArea* area() const { return area_; }
    QScrollArea* scroll() const { return scroll_; }
    // The save and discard row, present while the note can be saved.
    QWidget* actions() const { return actionsRow_; }
    void save();
    // The height the card asks for at this width: its content unscrolled.
    int preferredHeight(int width) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool key(QKeyEvent* e);
    void syncActions();
    QPointer<TextNote> note_;
    bool compact_;
    std::function<void()> close_;
    NoteArea* area_;
    QScrollArea* scroll_;
    QWidget* title_;
    QWidget* hint_;
    QWidget* actionsBox_;
    QWidget* actionsRow_ = nullptr;
};

// Opens the enlarged note of note over its window; onClosed runs after it
// has closed, whichever way.
Overlay* openLargeNote(TextNote* note, std::function<void()> onClosed = {});

} // namespace kirro
