#pragma once
// Choosing dates on narrow screens: the day picker sheet (a month of day
// chips with month buttons and Today), the tilted date tile that opens it,
// and the swipe step that turns a horizontal fling into a period step.

#include "store/nav.h"
#include "views/swipe.h"
#include "views/tap_widget.h"
#include "kit/motion.h"

#include <QDate>
#include <QPointer>
#include <functional>

namespace kirro {

class DateSticker;
class MonthGridView;
class Overlay;
class Store;
class TextLabel;

// The sheet's content: month title, month buttons, the grid and Today.
class DayPicker : public QWidget {
    Q_OBJECT
public:
    DayPicker(Store* store, Nav* nav, Layer layer, int kcalGoal, std::function<void()> close, QWidget* parent = nullptr);
    QDate month() const { return month_; }
    void step(int n);
    void pick(QDate date);
    MonthGridView* grid() const { return grid_; }
    QWidget* previousButton() const { return prev_; }
    QWidget* nextButton() const { return next_; }
    QWidget* todayButton() const { return today_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    QPointer<Store> store_;
    QPointer<Nav> nav_;
    Layer layer_;
    int kcalGoal_;
    std::function<void()> close_;
    QDate month_;
    TextLabel* title_;
    QWidget* prev_;
    QWidget* next_;
    QWidget* today_;
    MonthGridView* grid_;
};

// Opens the day picker over context's window; picking a day sets Nav's date
// and closes it.
Overlay* showDayPicker(QWidget* context, int kcalGoal, Layer layer, Nav* nav, Store* store);

// The date button of compact headers: a tilted date card that opens the picker.
class DayTile : public Tappable {
    Q_OBJECT
public:
    DayTile(Store* store, Nav* nav, int kcalGoal, Layer layer, QColor todayColor, qreal tilt, QWidget* parent = nullptr);
    void set(int kcalGoal);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void stateChanged() override;

private:
    QPointer<Store> store_;
    QPointer<Nav> nav_;
    int kcalGoal_;
    Layer layer_;
    DateSticker* sticker_;
    Anim press_;
};

// Watches target for horizontal touch flings and calls onStep(+1 / -1).
// Disabled, it lets every event pass untouched.
class SwipeStep : public QObject {
    Q_OBJECT
public:
    SwipeStep(QWidget* target, std::function<void(int)> onStep, bool enabled = true);
    ~SwipeStep() override;
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    // A strip this wide at the window's left edge is left to back swipes.
    void setEdgeInset(qreal px) { tracker_.setEdgeInset(px); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPointer<QWidget> target_;
    std::function<void(int)> onStep_;
    bool enabled_;
    SwipeTracker tracker_;
};

} // namespace kirro
