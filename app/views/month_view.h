#pragma once
// The month page: header, the month's three totals with the layer switch,
// the grid of days (the wide grid from 760 px of grid width, else the small
// grid) and the peek card of the selected day. It refreshes in place from a
// MonthModel whenever the journal, navigation or settings notify.

#include "views/month_model.h"
#include "views/tap_widget.h"
#include "kit/motion.h"

#include <QList>
#include <QPointer>
#include <functional>

namespace kirro {

class DateSticker;
class DayCell;
class LayerSwitch;
class MonthGridView;
class Nav;
class PageHeader;
class Pager;
class Settings;
class StatPill;
class Store;
class SwipeStep;
class TextLabel;

// The month's name with its year in a softer colour, scaled down to fit.
class TitleSpansLabel : public QWidget {
    Q_OBJECT
public:
    TitleSpansLabel(const TextStyle& style, QWidget* parent = nullptr);
    void set(const TitleSpans& spans);
    void setStyle(const TextStyle& style);
    const TitleSpans& spans() const { return spans_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TitleSpans spans_;
    TextStyle style_;
};

// The header's strip of day ticks: the current one tall and orange, those
// before it dark, those after it light.
class WideTicks : public QWidget {
    Q_OBJECT
public:
    explicit WideTicks(QWidget* parent = nullptr);
    void set(int count, int current);
    int count() const { return count_; }
    int current() const { return current_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 18); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int count_ = 0;
    int current_ = 0;
};

// The content of a wide cell under its header; a layer change swaps it.
class CellBody : public QWidget {
    Q_OBJECT
public:
    explicit CellBody(QWidget* parent = nullptr);
    void set(const WideCell& cell, int swapKey);
    const WideCell& cell() const { return cell_; }
    // Dots drawn at this width.
    int dotsShown() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintBody(QPainter& p, const WideCell& c, const QRectF& box);
    WideCell cell_;
    WideCell old_;
    bool hasOld_ = false;
    int swapKey_ = -1;
    Anim swap_;
};

class WideGrid : public QWidget {
    Q_OBJECT
public:
    explicit WideGrid(QWidget* parent = nullptr);
    void set(const QList<WideCell>& cells, int rows, Layer layer, std::function<void(QDate)> onPick);
    const QList<DayCell*>& cells() const { return cells_; }
    DayCell* cellOf(QDate date) const;
    int heightFor(int rows) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    int rows_ = 0;
    QList<DayCell*> cells_;
    QList<CellBody*> bodies_;
    std::function<void(QDate)> onPick_;
};

// The selected day's summary for the layer; a tap opens that layer's page.
class PeekCard : public Tappable {
    Q_OBJECT
public:
    explicit PeekCard(QWidget* parent = nullptr);
    void set(const PeekModel& m);
    const PeekModel& model() const { return m_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal draw(QPainter* p, qreal width) const;
    PeekModel m_;
};

// The compact totals: three columns, one per layer, the current one lit.
class LayerStats : public QWidget {
    Q_OBJECT
public:
    explicit LayerStats(QWidget* parent = nullptr);
    void set(Layer layer, const QList<std::pair<QString, QString>>& items, std::function<void(Layer)> onChanged);
    QWidget* column(int i) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class Column;
    Layer layer_ = Layer::todos;
    QList<Column*> columns_;
    std::function<void(Layer)> onChanged_;
    Anim slide_;
    ColorAnim color_;
};

class MonthView : public QWidget {
    Q_OBJECT
public:
    MonthView(Store* store, Nav* nav, Settings* settings, bool peek = true, QWidget* parent = nullptr);

    void refresh();
    const MonthModel& model() const { return model_; }
    bool compact() const { return compact_; }
    // The wide grid is shown (else the small grid).
    bool wideGrid() const { return wideShown_; }
    MonthGridView* smallGrid() const { return small_; }
    WideGrid* wide() const { return wide_; }
    PeekCard* peek() const { return peek_; }
    Pager* pager() const { return pager_; }
    TitleSpansLabel* title() const { return title_; }
    WideTicks* ticks() const { return ticks_; }
    TextLabel* subtitle() const { return subtitle_; }
    const QList<StatPill*>& pills() const { return pills_; }
    LayerStats* layerStats() const { return stats_; }
    LayerSwitch* layerSwitch() const { return switch_; }
    QWidget* trendsButton() const { return trends_; }
    SwipeStep* swipe() const { return swipe_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    class Body;
    void apply();
    void arrange();
    void onLayer(Layer layer);
    int place(int w, bool apply) const;

    QPointer<Store> store_;
    QPointer<Nav> nav_;
    QPointer<Settings> settings_;
    bool peekShown_;
    MonthModel model_;
    bool compact_ = false;
    bool wideShown_ = false;
    bool built_ = false;

    PageHeader* full_ = nullptr;
    DateSticker* sticker_ = nullptr;
    TitleSpansLabel* title_ = nullptr;
    WideTicks* ticks_ = nullptr;
    TextLabel* subtitle_ = nullptr;
    Pager* pager_ = nullptr;
    QWidget* compactHeader_ = nullptr;
    TitleSpansLabel* compactTitle_ = nullptr;
    QWidget* trends_ = nullptr;
    QWidget* totals_ = nullptr;
    LayerSwitch* switch_ = nullptr;
    QList<StatPill*> pills_;
    LayerStats* stats_ = nullptr;
    Body* body_ = nullptr;
    MonthGridView* small_ = nullptr;
    WideGrid* wide_ = nullptr;
    PeekCard* peek_ = nullptr;
    SwipeStep* swipe_ = nullptr;
};

} // namespace kirro
