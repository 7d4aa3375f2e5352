#pragma once
// The food card: tiles, calories a day against the goal, protein rings.

#include "views/trends_parts_view.h"

namespace kirro {

class Nav;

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
    std::vector<trendkit::BarPicture> bars_;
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

} // namespace kirro
