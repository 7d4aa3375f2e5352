/*
 * Builds the left column and keeps it in step with Nav. A tap on an entry or on the streak sticker
 * only calls Nav::go; the highlight moves when refresh() next reads the current screen. The
 * constructor leaves the entry and streak texts empty, so refresh() has to run before they show
 * anything. setChat() may add the chat button later, and from then on refresh() renews its texts
 * too.
 */
#include "shell/sidebar_view.h"

#include "assistant/kirro_avatar_view.h"
#include "l10n/app_localizations.h"
#include "kit/ui.h"
#include "base/guard.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kirro {

namespace {

// These follow the order of the screens arrays in the constructor and in refresh(): week, month,
// year, trends. The index is the only link, so a reordering has to be made in all of them.
const char* const kIcons[] = {
    R"(<rect x="3" y="5" width="18" height="16" rx="4"/><path d="M3 10h18M8 3v4M16 3v4"/>)",
    R"(<rect x="3" y="5" width="18" height="16" rx="4"/><path d="M8 12h.01M12 12h.01M16 12h.01M8 16h.01M12 16h.01"/>)",
    R"(<path d="M12 21c-4-3-7-6-7-10a7 7 0 0 1 14 0c0 4-3 7-7 10ZM12 11v10"/>)",
    R"(<path d="M3 17l6-6 4 4 8-8M15 7h6v6"/>)",
};
const char* const kSettingsIcon =
    R"(<path d="M21 4h-7M10 4H3M21 12h-9M8 12H3M21 20h-5M12 20H3M14 2v4M8 10v4M16 18v4"/>)";

class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::orange));
        p.drawEllipse(QRectF(0, 0, 8, 8));
    }
};

// Taps on a widget that has no press behaviour of its own.
class TapFilter : public QObject {
public:
    // The filter is a child of the widget it watches, so it is deleted along with it and the
    // caller need not keep a pointer.
    TapFilter(QWidget* w, std::function<void()> f) : QObject(w), f_(std::move(f))
    {
        w->installEventFilter(this);
        w->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Consuming the press keeps it from travelling on to the parent widgets; the tap itself
        // waits for the release.
        if (e->type() == QEvent::MouseButtonPress) return true;
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            // A release outside the widget's rectangle cancels the tap, so a press can be taken
            // back by dragging away. The cast holds because the filter is installed only on a
            // QWidget.
            if (me->button() == Qt::LeftButton && static_cast<QWidget*>(o)->rect().contains(me->position().toPoint()))
                guarded("tap", f_);
            return true;
        }
        return false;
    }

private:
    std::function<void()> f_;
};

} // namespace

NavItemView::NavItemView(const QString& icon, bool quiet, std::function<void()> onTap, QWidget* parent)
    : Tappable(parent), quiet_(quiet)
{
    setOnTap(std::move(onTap));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(0);
    icon_ = new StrokeIcon(icon, 20, 2.4, argb(palette::ink), this);
    label_ = new TextLabel(QString(), t(quiet ? 15 : 16, 600), this);
    label_->setFit(Fit::shrink);
    badge_ = new Dot(this);
    hint_ = new TextLabel(QString(), t(11, 600, argb(palette::dim)), this);
    row->addWidget(icon_);
    row->addSpacing(12);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(8);
    labelRow->addWidget(label_, 1);
    labelRow->addWidget(badge_);
    row->addLayout(labelRow, 1);
    row->addSpacing(8);
    row->addWidget(hint_);
    badge_->hide();
}

QString NavItemView::label() const { return label_->text(); }

void NavItemView::set(const QString& label, const QString& shortcut, bool selected, bool badge)
{
    // The label is also the entry's spoken name, so the two are set together.
    label_->setText(label);
    setName(label);
    hint_->setText(shortcut);
    badge_->setVisible(badge);
    if (badge) {
        // Together with the dot the label still takes only what is free.
        label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    setSelected(selected);
    // Called outright, so the colours are right after set() whether or not setSelected() reported
    // a change.
    restyle();
}

void NavItemView::restyle()
{
    // Selection is tested before quiet_: a selected Settings entry turns white like the others,
    // and the quieter grey applies only while it is unselected.
    const QColor fg = selected() ? QColor(Qt::white) : quiet_ ? argb(0xFF5B5670) : argb(0xFF1E1B2E);
    icon_->setColor(fg);
    label_->setStyle(t(quiet_ ? 15 : 16, 600, fg));
    hint_->setStyle(t(11, 600, selected() ? argb(0xFF9C95B8) : argb(0xFF8E88A8)));
    update();
}

void NavItemView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover, so the pointer does not lighten the dark pill. With neither,
    // nothing is filled and the column's background shows through.
    if (selected() || hovered())
        p.fillPath(RRect{QRectF(rect()), 14}.path(), selected() ? argb(0xFF1E1B2E) : argb(0xFFE9E3FF));
    // The ring stands just inside the entry, which has no room around it.
    if (showsFocus()) paintFocusRing(p, RRect{QRectF(rect()).adjusted(4, 4, -4, -4), 10}.path());
}

SidebarView::SidebarView(Nav* nav, QWidget* parent) : QWidget(parent), nav_(nav)
{
    setFixedWidth(240);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 48, 18, 28);
    col->setSpacing(0);
    const Screen screens[] = {Screen::week, Screen::month, Screen::year, Screen::trends};
    for (int i = 0; i < 4; ++i) {
        // Each handler captures its own copy of the screen, so it stays valid after the loop and
        // its local array are gone.
        const Screen s = screens[i];
        items_[i] = new NavItemView(QString::fromLatin1(kIcons[i]), false, [this, s] { nav_->go(s); }, this);
        col->addWidget(items_[i]);
        col->addSpacing(6);
    }
    col->addSpacing(26);

    StickerStyle st;
    st.fill = argb(0xFFFFE3CF);
    st.shadowColor = argb(0xFFF2B48A);
    st.borderWidth = 0;
    st.radius = 20;
    st.drop = 4;
    st.tilt = -1.5;
    st.padding = QMarginsF(18, 18, 18, 18);
    streak_ = new Sticker(st, this);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new Flame(32, streak_->content()));
    streakDays_ = new TextLabel(QString(), t(30, 800, argb(0xFF8A3300)), streak_->content());
    streakDays_->setFit(Fit::shrink);
    top->addWidget(streakDays_, 1);
    streak_->contentLayout()->addLayout(top);
    streak_->contentLayout()->addSpacing(4);
    streakBest_ = new TextLabel(QString(), t(14, 400, argb(0xFF6B2A00)), streak_->content());
    streakBest_->setFit(Fit::wrap);
    streak_->contentLayout()->addWidget(streakBest_);
    // Opens the Year page on its training layer without naming a date.
    new TapFilter(streak_, [this] { nav_->go(Screen::year, std::nullopt, Layer::training); });
    col->addWidget(streak_);
    col->addSpacing(8);
    // Takes the spare height, which pushes Settings to the bottom. setChat() inserts its button
    // below this stretch.
    col->addStretch(1);

    settings_ = new NavItemView(QString::fromLatin1(kSettingsIcon), true, [this] { nav_->go(Screen::settings); }, this);
    col->addWidget(settings_);
    col->addSpacing(6);
}

// Returns null for a screen without an entry of its own, so callers must check. Training and Food
// give null here, although refresh() highlights Week for them.
NavItemView* SidebarView::entry(Screen s) const
{
    switch (s) {
    case Screen::week: return items_[0];
    case Screen::month: return items_[1];
    case Screen::year: return items_[2];
    case Screen::trends: return items_[3];
    case Screen::settings: return settings_;
    default: return nullptr;
    }
}

void SidebarView::setChat(const Settings* settings, std::function<void()> onTap)
{
    // Only the first call counts: a later one keeps the existing button together with its first
    // tap handler.
    if (chatButton_) return;
    chatButton_ = new ChatButton(settings, std::move(onTap), 48, l10n().appAskKirro(), this);
    chatButton_->setToolTip(tooltipText(cmd() + QStringLiteral("J")));
    auto* col = static_cast<QVBoxLayout*>(layout());
    // After the flexible space, before the Settings entry.
    col->insertWidget(col->indexOf(settings_), chatButton_);
    // The index is looked up again because the inserted button moved Settings down. If Settings
    // was at 12, the button now has 12 and Settings 13, so the gap goes in at 13, between the two.
    col->insertSpacing(col->indexOf(settings_), 12);
    // Tab follows the column: the calendar entries, the chat, Settings.
    QWidget::setTabOrder(items_[3], chatButton_);
    // The button is created after Settings and would come after it in the Tab order. The two calls
    // form a chain, so this one must follow the one that places the button after Trends.
    QWidget::setTabOrder(chatButton_, settings_);
}

void SidebarView::refresh(StreakCount streak, bool updatePending)
{
    // Training and Food count as the Week page here.
    Screen shown = nav_->screen();
    // Only the local copy changes; Nav still holds the real screen.
    if (shown == Screen::training || shown == Screen::food) shown = Screen::week;
    const QString labels[] = {l10n().appNavWeek(), l10n().appNavMonth(),
                              l10n().appNavYear(), l10n().appNavTrends()};
    const Screen screens[] = {Screen::week, Screen::month, Screen::year, Screen::trends};
    // The shortcut digit is the position plus one, so Week shows 1 and Trends 4. These entries
    // never carry the dot; only Settings does, while an update is pending.
    for (int i = 0; i < 4; ++i) items_[i]->set(labels[i], cmd() + QString::number(i + 1), shown == screens[i], false);
    settings_->set(l10n().appNavSettings(), cmd() + ",", shown == Screen::settings, updatePending);
    streakDays_->setText(l10n().appStreakDays(streak.current));
    streakBest_->setText(l10n().appStreakBest(streak.best));
    // Null until setChat() has run, and it stays null when there is no chat.
    if (chatButton_) {
        chatButton_->setLabel(l10n().appAskKirro());
        chatButton_->setToolTip(tooltipText(cmd() + QStringLiteral("J")));
    }
}

} // namespace kirro
