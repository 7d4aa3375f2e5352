#pragma once
// The training card: tiles, a cell a day for twelve weeks, the count a week.

#include "views/trends_parts_view.h"

namespace kirro {

class Nav;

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

} // namespace kirro
