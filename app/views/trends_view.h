#pragma once
// The trends page: the twelve weeks that end with the shown date's week as
// four cards (to-dos done, training days, food, recurring topics). Every
// refresh recomputes the weeks and updates the persistent cards in place.

#include "views/trends_done_card_view.h"
#include "views/trends_food_card_view.h"
#include "views/trends_topics_card_view.h"
#include "views/trends_training_card_view.h"
#include "views/trends.h"

#include <QPointer>
#include <optional>

class QVBoxLayout;

namespace kirro {

class Nav;
class PageBack;
class PageHeader;
class Pager;
class Settings;
class Sticker;
class Store;
class TextLabel;

class TrendsView : public QWidget {
    Q_OBJECT
public:
    TrendsView(Store* store, Nav* nav, Settings* settings, QWidget* parent = nullptr);

    void refresh();
    bool compact() const { return compact_; }
    const QList<TrendWeek>& weeks() const { return weeks_; }

    PageHeader* fullHeader() const { return full_; }
    QWidget* compactHeader() const { return compactHeader_; }
    Pager* pager() const { return pager_; }
    PageBack* back() const { return back_; }
    TextLabel* subtitle() const { return compact_ ? compactSub_ : sub_; }
    DoneCard* done() const { return done_; }
    TrainingCard* training() const { return training_; }
    FoodCard* food() const { return food_; }
    TopicsCard* topics() const { return topics_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void arrange();
    void apply();

    QPointer<Store> store_;
    QPointer<Nav> nav_;
    QPointer<Settings> settings_;
    QList<TrendWeek> weeks_;
    QList<TopicEntry> topTopics_;
    // The weeks of the last refresh: a notification mostly changes one.
    TrendMemo memo_;
    bool compact_ = false;
    bool built_ = false;
    // What the cards were last set from: a card is set again only when the
    // part of it that it shows changed.
    struct Shown {
        QList<TrendWeek> weeks;
        QList<TopicEntry> topics;
        QDate today;
        int kcalGoal = 0;
        int proteinGoal = 0;
        bool compact = false;
        QString language;
    };
    std::optional<Shown> shown_;

    QVBoxLayout* column_ = nullptr;
    PageHeader* full_ = nullptr;
    TextLabel* title_ = nullptr;
    TextLabel* sub_ = nullptr;
    Pager* pager_ = nullptr;
    QWidget* compactHeader_ = nullptr;
    PageBack* back_ = nullptr;
    TextLabel* compactTitle_ = nullptr;
    TextLabel* compactSub_ = nullptr;
    QList<QWidget*> gaps_;
    QList<Sticker*> cards_;
    QList<TextLabel*> cardTitles_;
    DoneCard* done_ = nullptr;
    TrainingCard* training_ = nullptr;
    FoodCard* food_ = nullptr;
    TopicsCard* topics_ = nullptr;
};

} // namespace kirro
