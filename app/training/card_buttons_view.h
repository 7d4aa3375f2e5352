#pragma once
// The painted buttons of the exercise card: round ones (add, delete a set)
// and the pencil that opens the editor. Assistive tools hear them as buttons.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace kirro::card {

// A circle button: dashed (border 0) or with an ink ring.
class RoundButton : public QWidget {
public:
    RoundButton(std::function<void()> onTap, std::function<void(QPainter&, QRectF)> icon, qreal size, qreal border,
                const QString& tooltip, std::optional<QColor> hoverFill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void()> onTap_;
    std::function<void(QPainter&, QRectF)> icon_;
    qreal size_, border_;
    std::optional<QColor> hoverFill_;
    bool hovered_ = false;
};

class PencilButton : public QWidget {
public:
    PencilButton(std::function<void()> onTap, qreal size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void()> onTap_;
    qreal size_;
    bool hovered_ = false;
};

// Line icons from the card's 24 x 24 grid, drawn without an SVG round trip.
void strokeLines(QPainter& p, const QRectF& box, qreal iconSize, qreal stroke, QColor color,
                 const QList<QList<QPointF>>& lines);

} // namespace kirro::card
