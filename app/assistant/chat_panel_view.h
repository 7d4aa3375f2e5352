#pragma once
// The chat panel: the conversation held by Chat (newest at the bottom, a
// thinking row while a reply is pending, change cards and Undo under the
// replies), the empty state with its starters, and the composer for text and
// meal photos. The panel keeps no conversation of its own: it reads Chat on
// every notification and updates the rows it already has.

#include "assistant/agent.h"
#include "editor/note_highlight.h"
#include "kit/motion.h"
#include "onboarding/photo_pick_dialog.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;

namespace kirro {

class Announcer;
class ChangeCard;
class IconButton;
class KirroAvatar;
class Press;
class TextLabel;
class Thinking;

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
    // The widest line unwrapped.
    qreal natural() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    static qreal lineHeight();

protected:
    // The conversation scrolls, not the bubble; no zoom either.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }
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
    BubbleText* textView() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place(int width);
    QList<QImage> photos_;
    BubbleText* label_ = nullptr;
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
    BubbleText* textView() const { return label_; }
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
    BubbleText* label_ = nullptr;
    QList<ChangeCard*> cards_;
    QWidget* footer_;
    TextLabel* footerText_;
    UndoLink* undoLink_;
    qreal windowWidth_;
    QRectF bubble_;
    int cachedWidth_ = -1, cachedHeight_ = 0;
};

// The conversation drawn from the bottom up: the newest row (or the thinking
// row while a reply is pending) sits at the bottom, and a row's widget is made
// only once it comes near the view. Rows far out of view are let go again,
// unless they hold the focus or a selection; a row in view keeps its place on
// screen through refreshes and rows changing height around it.
class ChatList : public QScrollArea {
    Q_OBJECT
public:
    // Makes the widget of row i (oldest first) in parent.
    using Builder = std::function<ChatRow*(int row, QWidget* parent)>;
    // A guess at row i's height at width, for rows not made yet.
    using Estimate = std::function<int(int row, int width)>;

    ChatList(Builder build, Estimate estimate, QWidget* parent = nullptr);
    // The number of rows (they only grow) and the thinking row under them,
    // or none.
    void setRows(int count, ChatRow* thinking);
    // Drops every row widget: another chat begins.
    void reset();
    // Row i changed while it had no widget: its remembered height is stale.
    void forget(int i);
    // Makes no more rows (the maker is going away).
    void detach()
    {
        build_ = {};
        estimate_ = {};
    }
    int count() const { return int(rows_.size()); }
    // Row i's widget; null while it was never in view.
    ChatRow* row(int i) const;
    int built() const;
    // Lays out again, keeping the distance from the bottom, or at the bottom
    // when follow.
    void relayout(bool follow = false);
    int contentHeight() const { return content_; }
    // How far the view is scrolled up from the bottom.
    int fromBottom() const { return fromBottom_; }
    void setTopInset(int px) { top_ = px; }
    QWidget* canvas() const { return canvas_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void scrolled(int value);
    // One pass: makes the rows in view; true when it made any.
    bool place();
    // Lets go of rows far from the view.
    void release();

    Builder build_;
    Estimate estimate_;
    QWidget* canvas_;
    QList<QPointer<ChatRow>> rows_;
    QPointer<ChatRow> thinking_;
    // Per row: the height it had when last made, else a guess; -1 unknown.
    QList<int> known_;
    int knownWidth_ = -1;
    int content_ = 0;
    int top_ = 0;
    int fromBottom_ = 0;
    bool atTop_ = false;
    bool laying_ = false;
    bool again_ = false;
    int depth_ = 0;
};

class ChatPanel : public QWidget {
    Q_OBJECT
public:
    // How the panel asks for a photo; tests put their own here.
    using Picker = std::function<void(QWidget* panel, PhotoPicked done)>;

    ChatPanel(Chat* chat, std::function<void()> onClose, bool open, QWidget* parent = nullptr);
    ~ChatPanel() override;

    // The shell shows or hides the panel; opening moves focus to the field.
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    void setPicker(Picker p) { picker_ = std::move(p); }
    // The not-ready line is a link: it opens the assistant's settings.
    void setOnSettings(std::function<void()> f) { onSettings_ = std::move(f); }
    // Moves the focus into the field when an opening asked for it and the
    // field is shown.
    void focusField();

    // Reads Chat again and updates the rows and controls in place.
    void refresh();

    void send(const std::optional<QString>& text = std::nullopt);
    void pick();
    // The field's key handler; true when handled.
    bool key(QKeyEvent* e);
    void removePhoto(int index);

    ComposerField* field() const { return field_; }
    const QList<Photo>& photos() const { return photos_; }
    std::optional<QString> error() const { return error_; }
    IconButton* newChatButton() const { return newChat_; }
    IconButton* closeButton() const { return close_; }
    IconButton* photoButton() const { return camera_; }
    SendButton* sendButton() const { return sendButton_; }
    QWidget* emptyState() const { return empty_; }
    QList<Press*> starters() const { return starters_; }
    TextLabel* notReadyLabel() const { return notReady_; }
    TextLabel* errorLabel() const { return errorLabel_; }
    QList<PhotoThumb*> thumbs() const { return thumbs_; }
    QScrollArea* listArea() const { return list_; }
    ChatList* list() const { return list_; }
    // The row widget of message i; null while it has not been in view.
    ChatRow* rowWidget(int i) const;
    QWidget* thinkingRow() const { return thinking_; }
    // How many message rows have a widget.
    int rowsBuilt() const { return list_->built(); }

protected:
    void resizeEvent(QResizeEvent*) override;
    // Escape left unhandled by whatever inside the panel has the focus (a
    // link, a reply's text) closes it, as it does from the field.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildHeader();
    void buildEmpty();
    void buildComposer();
    void retranslate();
    void syncRows();
    void syncComposer();
    void placeHeader();
    ChatRow* makeRow(int i, QWidget* parent);
    std::function<void()> undoAction(int i) const;
    int guessRow(int i, int width) const;
    qreal windowWidth() const;

    Chat* chat_;
    std::function<void()> onClose_;
    bool open_;
    bool focusPending_ = false;
    Picker picker_;
    QList<Photo> photos_;
    std::optional<QString> error_;

    QWidget* header_;
    KirroAvatar* headerAvatar_;
    IconButton* newChat_;
    IconButton* close_;
    QStackedWidget* stack_;
    QScrollArea* emptyArea_;
    QWidget* empty_;
    QList<Press*> starters_;
    TextLabel* notReady_;
    std::function<void()> onSettings_;
    ChatList* list_;
    int undo_ = -1;
    // Per row, what it showed at the last refresh (undone, offers undo).
    QList<int> shown_;
    quint64 builtGeneration_ = 0;
    // Replies that arrive are told to assistive tools; the ones there
    // before, or of another chat, are not.
    Announcer* announcer_ = nullptr;
    qsizetype heard_ = -1;
    quint64 heardGeneration_ = 0;
    QString language_;
    ChatRow* thinking_;
    QWidget* composer_;
    QWidget* thumbRow_;
    QList<PhotoThumb*> thumbs_;
    TextLabel* errorLabel_;
    QWidget* inputBox_;
    IconButton* camera_;
    ComposerField* field_;
    SendButton* sendButton_;
    QList<QImage> thumbImages_;
    bool wasBusy_ = false;
};

} // namespace kirro
