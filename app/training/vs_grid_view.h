#pragma once
// The training panel's week grid.

#include "training/training_page.h"

#include <QDate>
#include <QList>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QMouseEvent;

namespace kirro {

// The week grid of the panel: last week over this week, one cell a day.
class VsGrid : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QDate date;
        TrainingCell state;
        bool selected = false;
        bool operator==(const Cell&) const = default;
    };
    explicit VsGrid(QWidget* parent = nullptr);
    void set(const QList<Cell>& cells, bool compact);
    QRectF cellRect(int i) const;
    const QList<Cell>& cells() const { return cells_; }
    std::function<void(QDate, Qt::KeyboardModifiers)> onTap;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    int cellAt(QPointF p) const;
    QList<Cell> cells_;
    bool compact_ = false;
    int focus_ = 7;
};

} // namespace kirro
