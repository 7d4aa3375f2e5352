#pragma once
// The rows of the conversation: a user bubble, a reply with its change cards
// and Undo, and the thinking row, with the selectable text of a bubble.

#include "assistant/agent.h"

#include <QTextEdit>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <optional>

namespace kirro {

class ChangeCard;
class KirroAvatar;
class Settings;
class TextLabel;
class Thinking;

// The Undo link of a reply's footer.
class UndoLink : public QWidget {
    Q_OBJECT
public:
    explicit UndoLink(std::function<void()> onTap, QWidget* parent = nullptr);
    void setOnTap(std::function<void()> f) { onTap_ = std::move(f); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    std::function<void()> onTap_;
};

// A bubble's text: plain, selectable and copyable but not editable, every
// line 1.35 times the text size high.
class BubbleText : public QTextEdit {
    Q_OBJECT
public:
    BubbleText(const QString& text, QColor color, QWidget* parent = nullptr);
    QString text() const { return toPlainText(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    static qreal lineHeight();
    // Puts text into an empty document as a bubble shows it.
    static void fill(QTextDocument* doc, const QString& text);
    // The height of a bubble's document laid out at width.
    static int heightAt(QTextDocument* doc, int width);

protected:
    // The conversation scrolls, not the bubble; no zoom either.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

// A bubble's text as the row shows it: the laid-out text painted as the
// bubble's text view paints it, that view itself made only once the pointer
// comes over the text, a press reaches it, or something asks for it. A long
// conversation shows many bubbles and the user selects in few.
class BubbleLabel : public QWidget {
    Q_OBJECT
public:
    BubbleLabel(const QString& text, QColor color, QWidget* parent = nullptr);
    ~BubbleLabel() override;
    QString text() const { return text_; }
    // The widest line unwrapped.
    qreal natural() const;
    // The text's height laid out at width.
    int measure(int width);
    // The selectable view over the text, made now if it is not yet.
    BubbleText* view();
    // The view if it was made.
    BubbleText* madeView() const { return view_; }
    bool holdsSelection() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString text_;
    QColor color_;
    QTextDocument* doc_;
    BubbleText* view_ = nullptr;
    mutable qreal natural_ = -1;
};

// A row of the conversation: a user bubble, a reply, or the thinking row.
class ChatRow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Height at width, cached until the row changes.
    virtual int rowHeight(int width) = 0;
    // The user has selected text in it; such a row is kept when out of view.
    virtual bool holdsSelection() const { return false; }
};

class UserBubble : public ChatRow {
    Q_OBJECT
public:
    UserBubble(const ChatMessage& row, qreal windowWidth, QWidget* parent = nullptr);
    int rowHeight(int width) override;
    bool holdsSelection() const override;
    QString text() const;
    // The bubble's selectable text view (made when asked for).
    BubbleText* textView() const { return label_ ? label_->view() : nullptr; }
    BubbleLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place(int width);
    QList<QImage> photos_;
    BubbleLabel* label_ = nullptr;
    qreal windowWidth_;
    QRectF bubble_;
    QList<QRectF> photoRects_;
    int cachedWidth_ = -1, cachedHeight_ = 0;
};

class ReplyRow : public ChatRow {
    Q_OBJECT
public:
    ReplyRow(const ChatMessage& row, const Settings* settings, qreal windowWidth, QWidget* parent = nullptr);
    // The reply's state that can change after it was shown.
    // kept: the days an undo left as they were.
    void set(bool undone, const QList<QDate>& kept, std::function<void()> onUndo);
    int rowHeight(int width) override;
    bool holdsSelection() const override;
    QString text() const;
    // The reply's selectable text view (made when asked for).
    BubbleText* textView() const { return label_ ? label_->view() : nullptr; }
    BubbleLabel* label() const { return label_; }
    bool hasUndo() const { return undoLink_ && !undoLink_->isHidden(); }
    UndoLink* undoLink() const { return undoLink_; }
    QString footerText() const;
    QList<ChangeCard*> cards() const { return cards_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place(int width);
    void restyleFooter();
    bool isError_;
    std::optional<qint64> took_;
    bool undone_ = false;
    bool hasUndo_ = false;
    QList<QDate> kept_;
    KirroAvatar* avatar_;
    BubbleLabel* label_ = nullptr;
    QList<ChangeCard*> cards_;
    QWidget* footer_;
    TextLabel* footerText_;
    UndoLink* undoLink_;
    qreal windowWidth_;
    QRectF bubble_;
    int cachedWidth_ = -1, cachedHeight_ = 0;
};

// The row shown while a reply is pending: the avatar and the thinking dots.
class ThinkingRow : public ChatRow {
public:
    ThinkingRow(const Settings* settings, QWidget* parent);
    int rowHeight(int) override;

private:
    KirroAvatar* avatar_;
    Thinking* dots_;
};

} // namespace kirro
