/*
 * Builds the trends page, with a wide and a compact header over four cards, and keeps it in step
 * with the store, the chosen date and the settings. A change runs refresh(), which reads the weeks
 * and topics again and calls apply(); apply() then updates just the cards whose figures differ
 * from those last shown. A resize that crosses the compact limit runs arrange() and apply() on the
 * data already held. compact_ is set by arrange() alone, so it has to run before apply().
 */
#include "views/trends_view.h"

#include "views/calendar_page_view.h"
#include "base/clock.h"
#include "base/guard.h"
#include "kit/dash.h"
#include "kit/flow_layout_widget.h"
#include "kit/fold_widget.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"

#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>
#include <algorithm>
#include <tuple>

namespace kirro {

using namespace trendkit;

// ---- TrendsView --------------------------------------------------------------

TrendsView::TrendsView(Store* store, Nav* nav, Settings* settings, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings)
{
    const AppLocalizations& l = l10n();
    column_ = columnLayout(this);

    // Wide header: title, subtitle, pager.
    title_ = new LiveText(&AppLocalizations::trendsTitle, h1Style(), nullptr, Fit::shrink);
    sub_ = makeLabel({}, t(14, 700, argb(palette::muted)), nullptr, Fit::elide);
    // The pager moves by 84 days, which is 12 weeks of 7, so neighbouring pages neither overlap
    // nor skip a week. The unit name is given again in apply().
    pager_ = new Pager(QStringLiteral("twelveWeeks"),
                       [this] { if (nav_) nav_->setDate(nav_->date().addDays(-84)); },
                       [this] { if (nav_) nav_->today(); },
                       [this] { if (nav_) nav_->setDate(nav_->date().addDays(84)); });
    full_ = new PageHeader(nullptr, title_, {sub_}, {pager_}, this);
    column_->addWidget(full_);

    // Compact header: back to the month, title over subtitle.
    compactHeader_ = new QWidget(this);
    auto* row = new QHBoxLayout(compactHeader_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    back_ = new PageBack(l.trendsBackToMonth(), [this] { if (nav_) nav_->go(Screen::month); }, compactHeader_);
    row->addWidget(back_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    compactTitle_ = new LiveText(&AppLocalizations::trendsTitle, compactTitleStyle(), compactHeader_, Fit::shrink);
    compactSub_ = makeLabel({}, t(13, 600, argb(palette::muted)), compactHeader_, Fit::elide);
    titles->addWidget(compactTitle_);
    titles->addWidget(compactSub_);
    row->addLayout(titles, 1);
    column_->addWidget(besideStatus(this, compactHeader_));

    // Made without a parent; the loop below moves each one into its sticker, which then owns it.
    done_ = new DoneCard;
    training_ = new TrainingCard;
    food_ = new FoodCard;
    topics_ = new TopicsCard;
    using Message = QString (AppLocalizations::*)() const;
    const QList<std::pair<Message, QWidget*>> cards = {{&AppLocalizations::trendsDonePerWeek, done_},
                                                       {&AppLocalizations::trendsTrainingPerWeek, training_},
                                                       {&AppLocalizations::trendsFoodPerWeek, food_},
                                                       {&AppLocalizations::trendsTopics, topics_}};
    for (const auto& [title, content] : cards) {
        // The space above a card is a widget rather than layout spacing, so arrange() can change
        // its height later.
        auto* gap = new QWidget(this);
        gaps_ << gap;
        column_->addWidget(gap);
        StickerStyle st;
        st.fill = Qt::white;
        st.radius = 26;
        st.drop = 6;
        st.borderWidth = 2;
        auto* card = new Sticker(st, this);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QVBoxLayout* c = card->contentLayout();
        c->setSpacing(0);
        TextLabel* heading = new LiveText(title, t(22, 800), card->content(), Fit::elide);
        c->addWidget(heading);
        c->addSpacing(14);
        content->setParent(card->content());
        c->addWidget(content);
        cards_ << card;
        cardTitles_ << heading;
        column_->addWidget(card);
    }

    // Notifications arrive directly: the page updates in place at once.
    refreshOnChanges(this, "trends refresh", store, nav, settings, [this] { refresh(); });
    // Until here apply() returns at once, so nothing can fill a half-built page. arrange() goes
    // first because refresh() hands compact_ on to the cards.
    built_ = true;
    arrange();
    refresh();
}

void TrendsView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Most resizes stay on one side of the limit and need no new texts. Crossing it changes sizes
    // but no data, so the store is not read again.
    if (kirro::compact(this) != compact_) {
        arrange();
        apply();
    }
}

void TrendsView::arrange()
{
    compact_ = kirro::compact(this);
    full_->setVisible(!compact_);
    compactHeader_->setVisible(compact_);
    // Wide pages have 24 px above each card; compact ones have 18 under the header and 16 between
    // cards.
    for (int i = 0; i < gaps_.size(); ++i) gaps_[i]->setFixedHeight(compact_ ? (i == 0 ? 18 : 16) : 24);
    for (Sticker* card : cards_) {
        StickerStyle st = card->style();
        const qreal x = compact_ ? 16 : 24;
        st.padding = QMarginsF(x, 22, x, 22);
        card->setStyle(st);
    }
    for (TextLabel* title : cardTitles_) title->setStyle(t(compact_ ? 18 : 22, 800));
}

void TrendsView::refresh()
{
    if (!store_ || !nav_) return;
    // memo_ lives in the page and is passed on each call, so it carries over from one refresh to
    // the next. The topics are taken from these same weeks, so the two must be replaced together.
    weeks_ = trendWeeks(*store_, nav_->date(), &memo_);
    topTopics_ = topTopics(weeks_);
    apply();
}

void TrendsView::apply()
{
    // Also stops a resize that comes before the weeks were read. The cards lay out twelve columns,
    // so a list of another length is not passed on.
    if (!built_ || weeks_.size() != kWeeks) return;
    const QDate today = kirro::today();
    // LiveText has no Q_OBJECT, so findChildren() cannot look for it by type; the labels are
    // gathered as TextLabel and picked out with dynamic_cast. This is how the fixed texts follow a
    // language change.
    for (TextLabel* label : findChildren<TextLabel*>())
        if (auto* text = dynamic_cast<LiveText*>(label)) text->reread();
    back_->setLabel(l10n().trendsBackToMonth());
    pager_->setUnit(QStringLiteral("twelveWeeks"));
    const QString sub = trendsSubtitle(weeks_, today);
    sub_->setText(sub);
    compactSub_->setText(sub);
    // Without settings the page falls back to a goal of 2200 kcal and a protein goal of 0.
    const int kcalGoal = settings_ ? settings_->kcalGoal : 2200;
    const int proteinGoal = settings_ ? settings_->proteinGoal : 0;
    // A notification mostly moves one figure: the cards that show other
    // figures keep their texts and paint nothing again.
    Shown now{weeks_, topTopics_, today, kcalGoal, proteinGoal, compact_, currentLanguage().code + u'|' + dateLocale()};
    // The first run, a switch of compact mode and another language or date locale touch every
    // card, whatever the figures. This also covers an empty shown_, which the tests below read
    // only when all is false.
    const bool all = !shown_ || shown_->compact != now.compact || shown_->language != now.language;
    auto changed = [&](auto part) {
        // Compares the two lists week by week, looking just at the fields that part picks. If one
        // week's done goes from 4 to 5 and nothing else moves, only the first card is set again.
        // Lists of different length count as changed.
        return all || !std::equal(now.weeks.begin(), now.weeks.end(), shown_->weeks.begin(), shown_->weeks.end(),
                                  [&](const TrendWeek& a, const TrendWeek& b) { return part(a) == part(b); });
    };
    // monday is part of each comparison because paging can bring weeks with equal figures but
    // other dates, and the labels and dates must still follow. A card that starts to show another
    // field needs it added to its tuple, or it will keep the old value.
    if (changed([](const TrendWeek& w) { return std::tuple(w.monday, w.done, w.total); }))
        done_->set(weeks_, nav_, compact_);
    // today counts here because a new day turns a future cell into a past one, with another look,
    // tip and action, though the weeks are the same.
    if (all || now.today != shown_->today ||
        changed([](const TrendWeek& w) { return std::tuple(w.monday, w.trainedDays, w.trainDays, w.trainedMinutes); }))
        training_->set(weeks_, nav_, today, compact_);
    if (all || now.kcalGoal != shown_->kcalGoal || now.proteinGoal != shown_->proteinGoal ||
        changed([](const TrendWeek& w) {
            return std::tuple(w.monday, w.kcalDays, w.proteinDays, w.kcalSum, w.proteinSum, w.lastFoodDay, w.dailyKcal);
        }))
        food_->set(weeks_, nav_, kcalGoal, proteinGoal, compact_);
    // The topic list is compared as well as the days, since it decides which rows appear, in what
    // order and under which label.
    if (all || now.topics != shown_->topics || changed([](const TrendWeek& w) { return std::tuple(w.monday, w.topicDays); }))
        topics_->set(weeks_, topTopics_, compact_);
    // Stored last, as the comparisons above need the previous state until the final card is done.
    shown_ = std::move(now);
}

} // namespace kirro
