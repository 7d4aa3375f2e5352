#pragma once
// The year page: header with the year's bar and pager, the layer switch
// with four totals, twelve month cards of day dots and the dots' legend.
// The year's figures are computed once per change of the journal, the
// year or the goal, and every notification refreshes the page in place.

#include "views/year_model.h"
#include "views/tap_widget.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class QPainter;

namespace kirro {

class DateSticker;
class FlowLayout;
class LayerSwitch;
class Nav;
class PageHeader;
class Pager;
class Settings;
class StatPill;
class Store;
class TextLabel;

// Draws one dot of the year's cards centred on the point.
void paintDot(QPainter& p, QPointF centre, Dot dot);

// The striped bar of how much of the year has passed.
class YearBar : public QWidget {
    Q_OBJECT
public:
    explicit YearBar(QWidget* parent = nullptr);
    void set(double fraction);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override { return QSize(240, 12); }
    QSize minimumSizeHint() const override { return QSize(40, 12); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_ = 0;
};

// One month as a card of day dots. The title opens the month; a dot opens
// its day; hovering a dot shows the day's line in place of the month's.
class MonthCard : public Tappable {
    Q_OBJECT
public:
    explicit MonthCard(QWidget* parent = nullptr);
    void set(const QList<YearDay>& days, int year, int month, Layer layer, QDate today, int kcalGoal, bool current);
    void setActions(std::function<void()> onMonth, std::function<void(QDate)> onDay);
    int lead() const { return lead_; }
    std::optional<int> hovered() const { return hovered_; }
    const QList<Dot>& dots() const { return dots_; }
    // The line shown now: the hovered day's, else the month's count.
    QString line() const;
    // The dot grid's top left and the title row, in widget coordinates of the upright card.
    QPointF gridOrigin() const;
    QRectF titleRect() const;
    // A point of the widget in the card's own (upright) coordinates.
    QPointF toCard(QPointF widgetPos) const;
    QPointF fromCard(QPointF cardPos) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override;
    QSize sizeHint() const override { return QSize(180, heightForWidth(180)); }
    QSize minimumSizeHint() const override { return QSize(160, heightForWidth(160)); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    // Arrows walk the dots, Return opens the walked-to day (else the month).
    void keyPressEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool hit(QPointF p) const override;

private:
    QTransform transform() const;
    void setHover(std::optional<int> hovered, bool title);
    QList<YearDay> days_;
    QList<Dot> dots_;
    int month_ = 1;
    int lead_ = 0;
    bool current_ = false;
    QString count_;
    std::optional<int> hovered_;
    bool titleHover_ = false;
    std::function<void()> onMonth_;
    std::function<void(QDate)> onDay_;
};

class YearView : public QWidget {
    Q_OBJECT
public:
    YearView(Store* store, Nav* nav, Settings* settings, QWidget* parent = nullptr);

    void refresh();
    const YearStats& stats() const { return stats_; }
    int columns() const { return columns_; }
    Pager* pager() const { return pager_; }
    YearBar* bar() const { return bar_; }
    TextLabel* dayOf() const { return dayOf_; }
    TextLabel* yearTitle() const { return title_; }
    const QList<MonthCard*>& cards() const { return cards_; }
    const QList<StatPill*>& pills() const { return pills_; }
    LayerSwitch* layerSwitch() const { return switch_; }
    QWidget* legend() const { return legend_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class Cards;
    void apply();
    int place(int w, bool apply) const;

    QPointer<Store> store_;
    QPointer<Nav> nav_;
    QPointer<Settings> settings_;
    YearStats stats_;
    // The figures stay valid until the journal notifies or year or goal change.
    bool statsValid_ = false;
    int columns_ = 4;

    PageHeader* header_ = nullptr;
    DateSticker* sticker_ = nullptr;
    TextLabel* title_ = nullptr;
    YearBar* bar_ = nullptr;
    TextLabel* dayOf_ = nullptr;
    Pager* pager_ = nullptr;
    QWidget* totals_ = nullptr;
    LayerSwitch* switch_ = nullptr;
    QList<StatPill*> pills_;
    Cards* cardsBox_ = nullptr;
    QList<MonthCard*> cards_;
    QWidget* legend_ = nullptr;
    FlowLayout* legendFlow_ = nullptr;
    QList<QWidget*> legendItems_;
    Layer legendLayer_ = Layer::todos;
    bool legendBuilt_ = false;
};

} // namespace kirro
