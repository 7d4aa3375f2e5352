#pragma once
// The small month grid: weekday letters over rows of day cells, each with
// the day's chip for the current layer. The month page's narrow layout and
// the day picker use it. Cells are kept by place and take new values in
// place; a change of layer swaps the chips in a diagonal wave.

#include "views/tap_widget.h"
#include "views/week_model.h"
#include "kit/motion.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

namespace kirro {

// Paints one chip centred in box, scaled down (never up) to fit its width.
void paintChip(QPainter& p, const QRectF& box, const Chip& chip, qreal scale = 1, qreal opacity = 1);
QSizeF chipSize(const Chip& chip);

// One day cell: the small look of the small grid, or the large look of the
// month page's wide grid, which adds the training badge and takes a content
// widget under its header (kept upright while the frame turns on hover).
class DayCell : public Tappable {
    Q_OBJECT
public:
    explicit DayCell(QWidget* parent = nullptr);
    // swapKey changes animate the chip; other changes replace it at once.
    void set(const GridCell& cell, int swapKey);
    // The large look; badge shows the dumbbell, planned draws it on white.
    void setLarge(bool badge, bool planned, QWidget* content);
    bool large() const { return !small_; }
    bool badgeShown() const { return badge_; }
    const GridCell& cell() const { return cell_; }
    // The chip shown once any swap has ended.
    std::optional<Chip> chip() const { return cell_.chip; }
    bool swapping() const { return swap_.running(); }

    QSize sizeHint() const override { return QSize(small_ ? 44 : 120, small_ ? 56 : 116); }
    QSize minimumSizeHint() const override { return QSize(24, small_ ? 56 : 116); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hit(QPointF p) const override;
    void stateChanged() override;

private:
    QTransform hoverTransform() const;
    void resizeEvent(QResizeEvent*) override;
    void paintBadge(QPainter& p, const QRectF& head, qreal scale, qreal opacity, bool planned);
    GridCell cell_;
    bool small_ = true;
    bool badge_ = false;
    bool planned_ = false;
    bool oldBadge_ = false;
    bool oldPlanned_ = false;
    QPointer<QWidget> content_;
    int swapKey_ = -1;
    std::optional<Chip> old_;
    Anim swap_;
    Anim hover_;
    Anim select_;
    Anim badgeSwap_;
};

class MonthGridView : public QWidget {
    Q_OBJECT
public:
    explicit MonthGridView(QWidget* parent = nullptr);
    void set(const MonthGridModel& model, Layer layer, std::function<void(QDate)> onPick);
    const QList<DayCell*>& cells() const { return cells_; }
    DayCell* cellOf(QDate date) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    int rows_ = 0;
    QList<DayCell*> cells_;
    std::function<void(QDate)> onPick_;
};

} // namespace kirro
