#pragma once
// The chat panel's composer pieces: the text field, an attached photo and
// the send button.

#include "editor/note_highlight.h"
#include "kit/motion.h"

#include <QImage>
#include <QTextEdit>
#include <QWidget>
#include <functional>

namespace kirro {

// The composer's text field: 1 to 6 lines, then it scrolls; tracks the input
// method's composing range; keys go to its handler first.
class ComposerField : public QTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget* parent = nullptr);
    TextController* controller() const { return controller_; }
    void setKeyHandler(std::function<bool(QKeyEvent*)> h) { keyHandler_ = std::move(h); }
    QString text() const { return controller_->text(); }
    void setText(const QString& text);
    // Visible lines now (1 to 6).
    int lines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    TextController* controller_;
    std::function<bool(QKeyEvent*)> keyHandler_;
};

// One attached photo: a 64 x 64 rounded crop with a remove badge.
class PhotoThumb : public QWidget {
    Q_OBJECT
public:
    PhotoThumb(const QImage& image, std::function<void()> onRemove, QWidget* parent = nullptr);
    QWidget* badge() const { return badge_; }
    QSize sizeHint() const override { return QSize(70, 70); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    QWidget* badge_;
};

// The round send button; its fill follows whether a send is possible.
class SendButton : public QWidget {
    Q_OBJECT
public:
    SendButton(std::function<void()> onTap, QWidget* parent = nullptr);
    void setReady(bool ready);
    bool ready() const { return ready_; }
    QColor fill() const;
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    std::function<void()> onTap_;
    bool ready_ = false;
    ColorAnim fill_;
};

} // namespace kirro
