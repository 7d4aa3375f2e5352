#pragma once
// The trends page: the twelve weeks that end with the shown date's week as
// four cards (to-dos done, training days, food, recurring topics). Every
// refresh recomputes the weeks and updates the persistent cards in place.

#include "views/tap_widget.h"
#include "views/trends.h"
#include "views/trends_chart.h"
#include "kit/motion.h"

#include <QHash>
#include <QPointer>
#include <functional>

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

// A tap target over a painted part: tooltip, name for assistive tools, the
// focus ring; its parent paints what it stands for.
class TrendHit : public Tappable {
    Q_OBJECT
public:
    explicit TrendHit(QWidget* parent = nullptr);
    // A target without an action only tells its tooltip.
    void setAction(std::function<void()> f);
    bool reacts() const { return reacts_; }
    void setTip(const QString& text);
    QString tip() const { return tip_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool reacts_ = false;
    QString tip_;
};

// A value above a caption on a rounded tile; a tile with an action is a button.
class TrendTile : public TrendHit {
    Q_OBJECT
public:
    explicit TrendTile(QWidget* parent = nullptr);
    void set(const QString& value, const QString& caption, QColor color, bool compact);
    QString value() const { return value_; }
    QString caption() const { return caption_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString value_, caption_;
    QColor color_;
    bool compact_ = false;
};

// One text per week column (rates, offsets, counts, week labels).
class WeekTexts : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QString text;
        QColor color;
    };
    explicit WeekTexts(QWidget* parent = nullptr);
    void set(QList<Cell> cells, qreal gap, qreal lead, qreal trail, const TextStyle& style);
    // Makes each text a tap target.
    void setActions(QList<std::function<void()>> actions);
    const QList<Cell>& cells() const { return cells_; }
    const QList<TrendHit*>& hits() const { return hits_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<Cell> cells_;
    qreal gap_ = 0, lead_ = 0, trail_ = 0;
    TextStyle style_;
    QList<TrendHit*> hits_;
};

class TopicLine;

// The done chart: dashed average line, planned outlines, done bars, counts.
class DoneChart : public QWidget {
    Q_OBJECT
public:
    explicit DoneChart(QWidget* parent = nullptr);
    ~DoneChart() override;
    void set(const QList<TrendWeek>& weeks, Nav* nav, bool compact);
    const QList<TrendHit*>& hits() const { return hits_; }
    // Inset rectangles of week i's outline and bar (empty when not drawn), and
    // the average line's 2 px box; in this widget's coordinates.
    QRectF plannedRect(int i) const;
    QRectF barRect(int i) const;
    QRectF averageLine() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<QRectF> columns() const;
    QList<TrendWeek> weeks_;
    int scale_ = 1;
    double average_ = 0;
    bool compact_ = false;
    QList<TrendHit*> hits_;
    QList<Anim*> heights_;
};

// Weekday names and the 7 × 12 training cells.
class TrainingGrid : public QWidget {
    Q_OBJECT
public:
    explicit TrainingGrid(QWidget* parent = nullptr);
    void set(const QList<TrendWeek>& weeks, Nav* nav, QDate today, bool compact);
    // Week column w, weekday d (0 = Monday).
    TrendHit* cell(int w, int d) const { return cells_.value(w * 7 + d); }
    QSize sizeHint() const override;
    qreal lead() const { return compact_ ? 16 : 26; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QRectF cellRect(int w, int d) const;
    QList<TrendWeek> weeks_;
    QDate today_;
    bool compact_ = false;
    QList<TrendHit*> cells_;
    QList<TrendHit*> names_;
};

// Calories a day against the goal line, with a dot a day.
class CalorieChart : public QWidget {
    Q_OBJECT
public:
    explicit CalorieChart(QWidget* parent = nullptr);
    ~CalorieChart() override;
    void set(const QList<TrendWeek>& weeks, Nav* nav, int kcalGoal, int proteinGoal, bool compact);
    const QList<TrendHit*>& hits() const { return hits_; }
    QRectF barRect(int i) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<QRectF> columns() const;
    QList<TrendWeek> weeks_;
    int goal_ = 2200, proteinGoal_ = 0;
    bool compact_ = false;
    QList<TrendHit*> hits_;
    QList<Anim*> tops_;
    QList<Anim*> heights_;
};

// A protein ring a week.
class RingRow : public QWidget {
    Q_OBJECT
public:
    explicit RingRow(QWidget* parent = nullptr);
    void set(const QList<TrendWeek>& weeks, int proteinGoal, bool compact);
    const QList<TrendHit*>& hits() const { return hits_; }
    const QList<RingLook>& looks() const { return looks_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<QRectF> rings() const;
    QList<RingLook> looks_;
    bool compact_ = false;
    QList<TrendHit*> hits_;
};

// The four cards' contents. Each keeps its children and takes new weeks.
class DoneCard : public QWidget {
    Q_OBJECT
public:
    explicit DoneCard(QWidget* parent = nullptr);
    void set(const QList<TrendWeek>& weeks, Nav* nav, bool compact);
    TextLabel* empty() const { return empty_; }
    const QList<TrendTile*>& tiles() const { return tiles_; }
    DoneChart* chart() const { return chart_; }
    WeekTexts* rates() const { return rates_; }
    WeekTexts* labels() const { return labels_; }
    TextLabel* caption() const { return caption_; }

private:
    TextLabel* empty_;
    QWidget* body_;
    QList<TrendTile*> tiles_;
    TextLabel* caption_;
    DoneChart* chart_;
    WeekTexts* rates_;
    WeekTexts* labels_;
};

class TrainingCard : public QWidget {
    Q_OBJECT
public:
    explicit TrainingCard(QWidget* parent = nullptr);
    void set(const QList<TrendWeek>& weeks, Nav* nav, QDate today, bool compact);
    const QList<TrendTile*>& tiles() const { return tiles_; }
    TrainingGrid* grid() const { return grid_; }
    WeekTexts* counts() const { return counts_; }

private:
    QWidget* tileBox_;
    QList<TrendTile*> tiles_;
    TrainingGrid* grid_;
    WeekTexts* counts_;
    WeekTexts* labels_;
};

class FoodCard : public QWidget {
    Q_OBJECT
public:
    explicit FoodCard(QWidget* parent = nullptr);
    void set(const QList<TrendWeek>& weeks, Nav* nav, int kcalGoal, int proteinGoal, bool compact);
    TextLabel* empty() const { return empty_; }
    const QList<TrendTile*>& tiles() const { return tiles_; }
    CalorieChart* chart() const { return chart_; }
    WeekTexts* offsets() const { return offsets_; }
    RingRow* rings() const { return rings_; }
    TextLabel* proteinHeading() const { return proteinHeading_; }

private:
    TextLabel* empty_;
    QWidget* body_;
    QWidget* tileBox_;
    QList<TrendTile*> tiles_;
    TextLabel* calHeading_;
    CalorieChart* chart_;
    WeekTexts* offsets_;
    WeekTexts* labels_;
    TextLabel* proteinHeading_;
    RingRow* rings_;
};

class TopicsCard : public QWidget {
    Q_OBJECT
public:
    explicit TopicsCard(QWidget* parent = nullptr);
    void set(const QList<TrendWeek>& weeks, const QList<TopicEntry>& topics, bool compact);
    TextLabel* empty() const { return empty_; }
    // In the order shown.
    QList<TopicLine*> lines() const;

private:
    TextLabel* empty_;
    QWidget* body_;
    QVBoxLayout* linesLayout_;
    QHash<QString, QPointer<TopicLine>> lines_;
    QStringList order_;
    WeekTexts* labels_;
};

class TopicLine : public QWidget {
    Q_OBJECT
public:
    explicit TopicLine(QWidget* parent = nullptr);
    ~TopicLine() override;
    void set(const TopicEntry& topic, const QList<TrendWeek>& weeks, bool compact);
    const TopicEntry& topic() const { return topic_; }
    int total() const { return total_; }
    const QList<int>& days() const { return days_; }
    // The bubble of week i, in this widget's coordinates.
    QRectF bubbleRect(int i) const;
    const QList<TrendHit*>& hits() const { return hits_; }
    TrendHit* nameHit() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<QRectF> cells() const;
    TopicEntry topic_;
    QList<int> days_;
    int total_ = 0;
    bool compact_ = false;
    TrendHit* name_;
    QList<TrendHit*> hits_;
    QList<Anim*> sizes_;
    QList<ColorAnim*> colors_;
};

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
