#pragma once
// The to-dos done card: tiles, the chart of planned and done to-dos, the
// done rate a week.

#include "views/trends_parts_view.h"

#include <QImage>

namespace kirro {

class Nav;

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
    // The box of height h from the bottom of column col, inset at its sides.
    QRectF insetBox(const QRectF& col, qreal h) const;
    QList<TrendWeek> weeks_;
    int scale_ = 1;
    double average_ = 0;
    bool compact_ = false;
    QList<TrendHit*> hits_;
    QList<Anim*> heights_;
    // The dashed outlines, painted once into a picture of the chart until
    // the size or a week's total changes: ticking a to-do leaves them as they
    // were, and dashing and stroking them was half of the chart's paint.
    QImage outlines_;
    QList<qreal> outlinesKey_;
    std::vector<trendkit::BarPicture> bars_;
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

} // namespace kirro
