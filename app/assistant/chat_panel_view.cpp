/*
 * Assembles the chat panel from an empty page, the conversation list, the composer and a header
 * floating over them, and keeps them in step with a Chat. When the chat reports a change, refresh
 * first renews the words if the language is another one, then updates rows and composer; typing
 * updates the composer alone. The list calls back for row widgets and guessed heights, which are
 * read from the chat's messages by index. Picked photos wait here, with their decoded images,
 * until send hands them to the chat.
 */
#include "assistant/chat_panel_view.h"

#include "assistant/change_card_view.h"
#include "assistant/chat_look_view.h"
#include "assistant/chat_texts.h"
#include "assistant/kirro_avatar_view.h"
#include "base/ai_error.h"
#include "base/clock.h"
#include "base/guard.h"
#include "editor/thinking_view.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kirro {

using namespace chat_look;

namespace {

const char* const kCamera =
    R"(<path d="M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1Z"/><circle cx="12" cy="13.5" r="3.5"/>)";
const char* const kPencil = R"(<path d="M12 20h9M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z"/>)";

constexpr int kHeaderHeight = 66;

QScrollArea* scrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

} // namespace

ChatPanel::ChatPanel(Chat* chat, std::function<void()> onClose, bool open, QWidget* parent)
    : QWidget(parent), chat_(chat), onClose_(std::move(onClose)), open_(open)
{
    picker_ = [](QWidget* panel, PhotoPicked done) { pickPhoto(panel->window(), std::move(done)); };
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    stack_ = new QStackedWidget(this);
    transparent(stack_);
    col->addWidget(stack_, 1);
    buildEmpty();
    list_ = new ChatList([this](int i, QWidget* parent) { return makeRow(i, parent); },
                         [this](int i, int width) { return guessRow(i, width); }, stack_);
    // The list already leaves a gap of 12 above its oldest row; with 54 more that row clears the
    // 66-unit header when scrolled to the top.
    list_->setTopInset(kHeaderHeight - 12);
    stack_->addWidget(list_);
    // Made once and shown or hidden as needed: the list places it, but its reset and release drop
    // only message rows.
    thinking_ = new ThinkingRow(&chat_->settings(), list_->canvas());
    thinking_->hide();
    buildComposer();
    col->addWidget(composer_);
    buildHeader();

    connect(chat_, &Chat::changed, this, [this] { guarded("chat panel", [this] { refresh(); }); });
    // Fills the panel for the first time, once the widgets that refresh touches exist.
    refresh();
    focusPending_ = open_;
    // Tried from the event loop, because during construction the field is not visible yet and
    // focusField would do nothing.
    if (open_) QTimer::singleShot(0, this, [p = QPointer<ChatPanel>(this)] { if (p) p->focusField(); });
}

// The list is a child and is destroyed after the panel's own members. Its callbacks capture this
// panel, so they are taken away first.
ChatPanel::~ChatPanel() { list_->detach(); }

void ChatPanel::buildHeader()
{
    // The fade under the controls lets the conversation scroll beneath them.
    class Header : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            QLinearGradient g(0, 0, 0, height());
            QColor c = argb(palette::lavender);
            c.setAlphaF(0.96);
            g.setColorAt(0, c);
            c.setAlphaF(0.85);
            // 8/11 of the 66 units is 48: the header stays nearly solid that far and fades out
            // over the last 18.
            g.setColorAt(8.0 / 11.0, c);
            c.setAlphaF(0);
            g.setColorAt(1, c);
            p.fillRect(rect(), g);
        }
    };
    // A child of the panel but not part of its column, so it takes no room there and the stack
    // runs up beneath it; placeHeader gives it its place.
    header_ = new Header(this);
    header_->setObjectName(QStringLiteral("chatHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(kSide, 10, 8, 12);
    row->setSpacing(10);
    headerAvatar_ = new KirroAvatar(&chat_->settings(), 36, 2);
    row->addWidget(headerAvatar_, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* title = new TextLabel(QStringLiteral("Kirro"), t(20, 800));
    row->addWidget(title, 1, Qt::AlignVCenter);
    newChat_ = new IconButton(QString::fromLatin1(kPencil), l10n().chatNewChat(), [this] { chat_->clear(); }, 20, 2.4);
    close_ = new IconButton(QString::fromLatin1(kCross), l10n().chatCloseEsc(), [this] { if (onClose_) onClose_(); }, 20, 2.4);
    // A box layout has one spacing for all its gaps, so this replaces the 10 set above and the
    // avatar's gap is the explicit addSpacing alone.
    row->setSpacing(0);
    row->addWidget(newChat_);
    row->addWidget(close_);
    placeHeader();
}

void ChatPanel::buildEmpty()
{
    emptyArea_ = scrollArea(stack_);
    empty_ = new QWidget;
    transparent(empty_);
    auto* col = new QVBoxLayout(empty_);
    // The page lies under the header too: 66 + 8 keeps the intro clear of it.
    col->setContentsMargins(kSide + 4, kHeaderHeight + 8, kSide + 4, 16);
    col->setSpacing(0);
    auto* intro = new TextLabel(l10n().chatEmptyIntro(), t(17, 700));
    intro->setFit(Fit::wrap);
    // retranslate finds this label by its name and uses the result unchecked, so the two names
    // must match; the same goes for the journal label.
    intro->setObjectName(QStringLiteral("intro"));
    col->addWidget(intro);
    col->addSpacing(6);
    auto* journal = new TextLabel(l10n().chatEmptyJournal(), captionStyle());
    journal->setFit(Fit::wrap);
    journal->setObjectName(QStringLiteral("journal"));
    col->addWidget(journal);
    col->addSpacing(16);
    // The order and number must agree with the list in retranslate, which gives starter i its text
    // i.
    const QString texts[] = {l10n().chatStarterLeftToEat(), l10n().chatStarterProteinWeek(),
                             l10n().chatStarterMoveTraining(), l10n().chatStarterLastMonday()};
    for (const QString& text : texts) {
        PressStyle st;
        st.fill = Qt::white;
        st.radius = 12;
        st.drop = 2;
        st.lift = 1;
        st.height = 38;
        st.padding = QMarginsF(12, 0, 12, 0);
        auto* label = new TextLabel(text, t(14, 700));
        // The tap holds its own copy of the words, so changing the label alone would still send
        // the old ones.
        auto* press = new Press(label, [this, text] { send(text); }, st);
        press->setFocusPolicy(Qt::StrongFocus);
        setSpokenName(press, text);
        starters_ << press;
        col->addWidget(press, 0, Qt::AlignLeft);
        col->addSpacing(8);
    }
    notReady_ = new TextLabel(QString(), t(14, 700, argb(kWarn)));
    notReady_->setFit(Fit::wrap);
    notReady_->setCursor(Qt::PointingHandCursor);
    notReady_->setFocusPolicy(Qt::TabFocus);
    // A plain label acting as a link: eventFilter turns its clicks and keys into a call of
    // onSettings_.
    notReady_->installEventFilter(this);
    col->addSpacing(6);
    col->addWidget(notReady_);
    col->addStretch(1);
    emptyArea_->setWidget(empty_);
    // setWidget turns the background on again, so it is switched off once more after it.
    empty_->setAutoFillBackground(false);
    stack_->addWidget(emptyArea_);
}

bool ChatPanel::eventFilter(QObject* o, QEvent* e)
{
    // With no settings action set, the label reacts to nothing and its events pass on unchanged.
    if (o == notReady_ && onSettings_) {
        const bool click = e->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
                           notReady_->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint());
        bool key = false;
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            key = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space;
        }
        if (click || key) {
            guarded("chat settings link", onSettings_);
            // The event ends here, so the label does not handle the same click or key as well.
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void ChatPanel::buildComposer()
{
    composer_ = new QWidget(this);
    transparent(composer_);
    auto* col = new QVBoxLayout(composer_);
    col->setContentsMargins(12, 6, 12, 12);
    col->setSpacing(8);
    // Has no layout: syncComposer places the thumbnails by hand and sets the row's height.
    thumbRow_ = new QWidget(composer_);
    thumbRow_->hide();
    col->addWidget(thumbRow_);
    errorLabel_ = new TextLabel(QString(), t(13, 700, argb(kWarn)), composer_);
    errorLabel_->setFit(Fit::wrap);
    errorLabel_->hide();
    col->addWidget(errorLabel_);

    // The input box paints its own ink box behind its row.
    class InputBox : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            InkBox b;
            b.color = Qt::white;
            b.radius = 22;
            b.borderWidth = 2;
            b.drop = 3;
            // Drawn 3 units short of the widget to leave room for the drop; the row's bottom
            // margin carries the same extra 3, which keeps its content inside the box.
            b.paint(p, QRectF(0, 0, width(), height() - 3));
        }
    };
    inputBox_ = new InputBox(composer_);
    auto* row = new QHBoxLayout(inputBox_);
    row->setContentsMargins(4, 4, 6, 4 + 3);
    row->setSpacing(4);
    camera_ = new IconButton(QString::fromLatin1(kCamera), l10n().chatAddPhoto(), [this] { pick(); }, 26, 1.85);
    field_ = new ComposerField(inputBox_);
    field_->setKeyHandler([this](QKeyEvent* e) { return key(e); });
    sendButton_ = new SendButton([this] { send(); }, inputBox_);
    row->addWidget(camera_, 0, Qt::AlignBottom);
    auto* fieldBox = new QVBoxLayout;
    // One line of 22 with 11 above and below makes 44. As the field grows upwards, camera and send
    // button stay at the bottom.
    fieldBox->setContentsMargins(0, 11, 0, 11);
    fieldBox->addWidget(field_);
    row->addLayout(fieldBox, 1);
    auto* sendBox = new QVBoxLayout;
    sendBox->setContentsMargins(0, 0, 0, 4);
    sendBox->addWidget(sendButton_);
    row->addLayout(sendBox);
    row->setAlignment(sendBox, Qt::AlignBottom);
    col->addWidget(inputBox_);
    connect(field_->controller(), &TextController::textChanged, this, [this] { guarded("composer", [this] { syncComposer(); }); });
}

void ChatPanel::placeHeader()
{
    header_->setGeometry(0, 0, width(), kHeaderHeight);
    header_->raise();
}

void ChatPanel::resizeEvent(QResizeEvent*) { placeHeader(); }

void ChatPanel::setOpen(bool open)
{
    if (open == open_) return;
    open_ = open;
    // Closing clears a pending request too, so a focus call still waiting in the event loop does
    // nothing.
    focusPending_ = open_;
    if (open_) QTimer::singleShot(0, this, [p = QPointer<ChatPanel>(this)] { if (p) p->focusField(); });
}

void ChatPanel::focusField()
{
    // While the shell still moves a picture of the panel the field is not
    // shown; the shell calls again once the live panel is there.
    if (!open_ || !focusPending_ || !field_->isVisible()) return;
    // Cleared only when the focus is really given: a call that comes too early leaves the request
    // standing, and later calls do not pull the focus back.
    focusPending_ = false;
    field_->setFocus(Qt::OtherFocusReason);
}

ChatRow* ChatPanel::rowWidget(int i) const { return list_->row(i); }

qreal ChatPanel::windowWidth() const { return window() ? window()->width() : 1280; }

std::function<void()> ChatPanel::undoAction(int i) const
{
    // At most one row, the one syncRows found, gets an action; the others get an empty function.
    // The chat is held weakly because a row keeps its action for a while.
    if (i != undo_) return {};
    return [c = QPointer<Chat>(chat_), i] { if (c) c->undo(i); };
}

ChatRow* ChatPanel::makeRow(int i, QWidget* parent)
{
    const ChatMessage& m = chat_->messages().at(i);
    if (m.fromUser) return new UserBubble(m, windowWidth(), parent);
    auto* reply = new ReplyRow(m, &chat_->settings(), windowWidth(), parent);
    // The list may make a reply long after it arrived. Its state is set here because the loop in
    // syncRows reaches only replies that already have a widget.
    reply->set(m.undone, m.keptDays, undoAction(i));
    return reply;
}

int ChatPanel::guessRow(int i, int width) const
{
    // Only the scroll bar sees a guess: a row is measured once it is made.
    const QList<ChatMessage>& rows = chat_->messages();
    if (i < 0 || i >= rows.size()) return 0;
    const ChatMessage& m = rows[i];
    const qreal ww = windowWidth();
    // Asked for every row of the conversation: the measures are taken once.
    static const qreal charW = bubbleStyle().size * 0.55;
    static const qreal lineH = BubbleText::lineHeight();
    auto textHeight = [&](qreal maxW) {
        if (m.text.isEmpty()) return 0.0;
        // The floor of 40 keeps the division sound in a very narrow panel. At size 15 a character
        // counts 8.25 units, so 100 of them in an inner width of 272 need 825 / 272, rounded up to
        // 4 lines. An empty paragraph counts as one.
        const qreal inner = std::max<qreal>(40, maxW - 2 * kBubblePadX);
        int lines = 0;
        for (const QStringView para : QStringView(m.text).split(u'\n'))
            lines += std::max(1, int(std::ceil(para.size() * charW / inner)));
        return lines * lineH + 2 * kBubblePadY + kBubbleDrop;
    };
    if (m.fromUser) {
        qreal h = textHeight(std::min<qreal>(width, 0.75 * ww));
        // Each photo adds 180 x 0.75 + 6 = 141, whatever its real shape.
        h += m.photos.size() * (180 * 0.75 + 6);
        return int(std::ceil(h));
    }
    const qreal colW = std::min<qreal>(width - 40, 0.85 * ww - 40);
    qreal h = textHeight(colW);
    // A change with two lines and a before value adds 8 + 62 + 44 + 22 = 136.
    for (const Change& c : m.changes) h += 8 + 62 + c.lines.size() * 22 + (c.before ? 22 : 0);
    // One footer's height, however many of these hold.
    if (m.took || m.undone || !m.changes.isEmpty() || !m.keptDays.isEmpty()) h += 26;
    return int(std::ceil(std::max<qreal>(h, 32)));
}

void ChatPanel::refresh()
{
    const QString language = currentLanguage().code;
    if (language != language_) {
        language_ = language;
        // Must come before syncRows: it spoils builtGeneration_, and that is what makes syncRows
        // drop the rows with the old words.
        retranslate();
    }
    syncRows();
    syncComposer();
}

void ChatPanel::retranslate()
{
    const AppLocalizations& t = l10n();
    newChat_->setTooltip(t.chatNewChat());
    close_->setTooltip(t.chatCloseEsc());
    camera_->setTooltip(t.chatAddPhoto());
    sendButton_->setToolTip(tooltipText(t.chatSendEnter()));
    setSpokenName(sendButton_, t.chatSendEnter());
    field_->setPlaceholderText(t.chatMessageHint());
    setSpokenName(field_, t.chatMessageHint());
    empty_->findChild<TextLabel*>(QStringLiteral("intro"))->setText(t.chatEmptyIntro());
    empty_->findChild<TextLabel*>(QStringLiteral("journal"))->setText(t.chatEmptyJournal());
    const QString texts[] = {t.chatStarterLeftToEat(), t.chatStarterProteinWeek(), t.chatStarterMoveTraining(),
                             t.chatStarterLastMonday()};
    for (qsizetype i = 0; i < starters_.size(); ++i) {
        const QString text = texts[i];
        static_cast<TextLabel*>(starters_[i]->content())->setText(text);
        setSpokenName(starters_[i], text);
        // The old handler still holds the old language's text, so it is replaced along with the
        // label.
        starters_[i]->setOnTap([this, text] { send(text); });
        starters_[i]->updateGeometry();
    }
    for (PhotoThumb* th : thumbs_) th->badge()->setAccessibleName(t.chatRemovePhoto());
    // Rows carry words of the old language (cards, footers): they are made again.
    builtGeneration_ = ~chat_->generation();
}

void ChatPanel::syncRows()
{
    const QList<ChatMessage>& rows = chat_->messages();
    const bool busy = chat_->busy();
    // While the first reply is pending the list is shown, since the thinking row lives there.
    const bool empty = rows.isEmpty() && !busy;
    stack_->setCurrentWidget(empty ? static_cast<QWidget*>(emptyArea_) : list_);
    // The stack gives a page that comes to the front its size only when its
    // layout next runs; the list takes it at once, so the rows that follow
    // are placed at that size.
    if (!empty && !list_->testAttribute(Qt::WA_Resized) && stack_->testAttribute(Qt::WA_Resized))
        list_->setGeometry(stack_->contentsRect());
    newChat_->setVisible(!rows.isEmpty() && !busy);
    const auto notReady = chat_->settings().notReady();
    notReady_->setText(notReady.value_or(QString()));
    notReady_->setVisible(notReady.has_value());

    // Rows only grow within one chat; another chat starts the list over.
    if (builtGeneration_ != chat_->generation() || rows.size() < list_->count()) {
        // Brings the list's count to zero, so a conversation with rows counts as added below and
        // opens at the bottom.
        list_->reset();
        shown_.clear();
        builtGeneration_ = chat_->generation();
    }
    // Taken before setRows, which raises the count to the number of messages and would make this
    // false.
    const bool added = rows.size() > list_->count();
    // Set before the list is laid out, because makeRow asks undoAction, which compares against it.
    undo_ = undoRow(rows);
    list_->setRows(int(rows.size()), busy ? thinking_ : nullptr);
    shown_.resize(rows.size(), 0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Packs what can change a reply's look into bits: undone is 1, undoable 2, kept days 4, so
        // an undone reply with kept days is 5. For a row without a widget a new value means its
        // remembered height no longer holds.
        const int state = (rows[i].undone ? 1 : 0) | (i == undo_ ? 2 : 0) | (rows[i].keptDays.isEmpty() ? 0 : 4);
        if (auto* reply = qobject_cast<ReplyRow*>(list_->row(int(i))))
            reply->set(rows[i].undone, rows[i].keptDays, undoAction(int(i)));
        else if (state != shown_[i]) list_->forget(int(i));
        shown_[i] = state;
    }
    thinking_->setVisible(busy);
    if (!announcer_) {
        announcer_ = new Announcer(this);
        announcer_->show();
    }
    // On the first run or in another chat the mark jumps to the end, so messages already there are
    // not read out.
    if (heard_ < 0 || heardGeneration_ != chat_->generation() || heard_ > rows.size()) {
        heard_ = rows.size();
        heardGeneration_ = chat_->generation();
    }
    // With the mark at 4 and 6 messages, rows 4 and 5 are visited and just the replies among them
    // are spoken.
    for (; heard_ < rows.size(); ++heard_)
        if (!rows[heard_].fromUser) announcer_->say(rows[heard_].text);
    // A new row or the thinking row brings the view to the bottom; otherwise
    // what is in view stays.
    list_->relayout(added || busy != wasBusy_);
    // Updated last, since the relayout above compares against the previous state.
    wasBusy_ = busy;
}

void ChatPanel::syncComposer()
{
    const bool busy = chat_->busy();
    sendButton_->setReady(canSend(field_->text(), int(photos_.size()), busy));

    // Thumbnails follow the list of attached photos.
    if (thumbs_.size() != photos_.size()) {
        for (PhotoThumb* t : thumbs_) t->deleteLater();
        thumbs_.clear();
        // All are made anew rather than one added, because each remove callback carries its
        // photo's index and must agree with photos_.
        for (qsizetype i = 0; i < photos_.size(); ++i) {
            auto* th = new PhotoThumb(thumbImages_.value(i), [this, i] { removePhoto(int(i)); }, thumbRow_);
            th->show();
            thumbs_ << th;
        }
    }
    const int w = std::max(72, composer_->width() - 24);
    // n thumbnails need n x 64 and n - 1 gaps of 8, hence the extra 8: a width of 300 gives 308 /
    // 72, so 4 in a row.
    const int perRow = std::max(1, (w + 8) / (64 + 8));
    for (qsizetype i = 0; i < thumbs_.size(); ++i)
        thumbs_[i]->move(int(i % perRow) * (64 + 8), int(i / perRow) * (64 + 8));
    const int rowsOfThumbs = int((thumbs_.size() + perRow - 1) / perRow);
    // Five thumbnails at 4 per row make 2 rows and 2 x 72 - 8 + 6 = 142, just where the second
    // row's 70-unit widgets end.
    thumbRow_->setFixedHeight(rowsOfThumbs > 0 ? rowsOfThumbs * (64 + 8) - 8 + 6 : 0);
    thumbRow_->setVisible(!thumbs_.isEmpty());

    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

void ChatPanel::send(const std::optional<QString>& text)
{
    // A starter passes its own words; button and Return pass none and take the field's. Either way
    // the attached photos go along and the field is cleared.
    const QString typed = text ? *text : field_->text();
    // Return and the button get here even when nothing can be sent, so the conditions are checked
    // again. A photo without text is enough.
    if (chat_->busy()) return;
    if (typed.trimmed().isEmpty() && photos_.isEmpty()) return;
    const QList<Photo> photos = photos_;
    chat_->send(typed, photos);
    field_->setText(QString());
    photos_.clear();
    thumbImages_.clear();
    error_.reset();
    syncComposer();
}

void ChatPanel::pick()
{
    if (!picker_) return;
    // The answer may come after the panel is gone, hence the weak pointer. With neither photo nor
    // failure, nothing is attached and the field just gets the focus back.
    picker_(this, [p = QPointer<ChatPanel>(this)](std::optional<Photo> photo, std::exception_ptr failure) {
        if (!p) return;
        if (failure) {
            try {
                // Rethrown to get at its type: an AiError becomes the message above the input box,
                // kept until a send clears it.
                std::rethrow_exception(failure);
            } catch (const AiError& e) {
                p->error_ = e.message();
            }
        } else if (photo) {
            // Decoded first, as the next line moves the photo away. Both lists grow together so
            // that one index fits both, which removePhoto relies on.
            p->thumbImages_ << decoded(*photo);
            p->photos_ << std::move(*photo);
        }
        p->syncComposer();
        p->field_->setFocus(Qt::OtherFocusReason);
    });
}

void ChatPanel::removePhoto(int index)
{
    if (index < 0 || index >= photos_.size()) return;
    photos_.removeAt(index);
    thumbImages_.removeAt(index);
    // Deleted later because the call comes from a thumbnail's own badge. With thumbs_ empty,
    // syncComposer sees a different count and rebuilds the remaining ones; if no photo is left,
    // both counts are zero.
    for (PhotoThumb* t : thumbs_) t->deleteLater();
    thumbs_.clear();
    syncComposer();
}

void ChatPanel::keyPressEvent(QKeyEvent* e)
{
    // Serves Escape when a control other than the text field lets it through; the field's own
    // Escape is taken in key.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        if (onClose_) guarded("chat close", onClose_);
        return;
    }
    QWidget::keyPressEvent(e);
}

// Sees the field's keys before the edit does; false lets the edit have them.
bool ChatPanel::key(QKeyEvent* e)
{
    if (e->type() == QEvent::KeyRelease) return false;
    // While composing, Return and Escape belong to the input method, so nothing is sent or closed.
    if (composing(field_->controller())) return false;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
        send();
        // Claimed even when send refuses, so Return does not put an empty line into the field;
        // with Shift it falls through and does.
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        if (onClose_) onClose_();
        return true;
    }
    return false;
}

} // namespace kirro
