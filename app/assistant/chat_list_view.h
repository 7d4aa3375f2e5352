#pragma once
// The scrolling list of the conversation, which makes a row's widget only
// once the row comes near the view.

#include "assistant/chat_rows_view.h"

#include <QPointer>
#include <QScrollArea>
#include <functional>

namespace kirro {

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

} // namespace kirro
