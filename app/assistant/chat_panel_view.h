#pragma once
// The chat panel: the conversation held by Chat (newest at the bottom, a
// thinking row while a reply is pending, change cards and Undo under the
// replies), the empty state with its starters, and the composer for text and
// meal photos. The panel keeps no conversation of its own: it reads Chat on
// every notification and updates the rows it already has.

// The rows, the list and the composer have files of their own, included
// here; this file holds the panel that assembles them.

#include "assistant/agent.h"
#include "assistant/chat_composer_view.h"
#include "assistant/chat_list_view.h"
#include "assistant/chat_rows_view.h"
#include "editor/note_highlight.h"
#include "kit/motion.h"
#include "onboarding/photo_pick_dialog.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;

namespace kirro {

class Announcer;
class IconButton;
class KirroAvatar;
class Press;
class TextLabel;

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
