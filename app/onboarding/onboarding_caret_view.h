#pragma once
// The typing caret of the onboarding kit and the text it follows.

#include "base/clock.h"
#include "kit/ui_widget.h"

#include <QWidget>

namespace kirro {

// A blinking 2 × 20 violet bar, 2 px from the text before it: lit for the
// first half of each second. It blinks with reduced motion too: it is a
// caret, not motion.
class Caret : public QWidget {
    Q_OBJECT
public:
    explicit Caret(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(4, 20); }
    bool lit() const { return lit_; }
    bool blinking() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Timer* blink_ = nullptr;
    bool lit_ = true;
};

// Wrapped text with the caret right after its last character, as if the
// words were being typed.
class CaretText : public QWidget {
    Q_OBJECT
public:
    explicit CaretText(const TextStyle& style, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    Caret* caret() const { return caret_; }
    // Where the caret's box goes for a width (it moves to a line of its own
    // when the last line leaves no room).
    QPoint caretPos(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QStringList lines(int width) const;
    QString text_;
    TextStyle style_;
    Caret* caret_;
};

} // namespace kirro
