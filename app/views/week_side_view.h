#pragma once
// The week page's side column: the selected day's training and food cards
// (painted whole, so the hover lift, the tilt and the stamp hanging outside
// the card are transforms) and the week's notes card.

#include "views/tap_widget.h"
#include "views/week_model.h"
#include "kit/motion.h"

#include <QPointer>
#include <QTextEdit>
#include <variant>

class QBoxLayout;

namespace kirro {

class Nav;
class Store;
class TextLabel;

// A training or food card, or the dashed empty card of either.
class SideCard : public Tappable {
    Q_OBJECT
public:
    enum class Kind { training, food };
    explicit SideCard(Kind kind, QWidget* parent = nullptr);
    void setTraining(const TrainingCardModel& m);
    void setFood(const FoodCardModel& m);
    // Room above the card's box (the stamp hangs into it).
    void setTopRoom(qreal px);
    qreal topRoom() const { return top_; }

    Kind kind() const { return kind_; }
    bool empty() const;
    // The fill fraction the card shows once its tween has ended (0..1).
    qreal fillTarget() const;
    std::optional<qreal> goalMark() const;
    bool stamped() const;
    QString summary() const { return accessibleName(); }
    // The done stamp's box in widget coordinates (it reaches past the card).
    QRectF stampRect() const;
    // The card's own box in widget coordinates.
    QRectF cardRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hit(QPointF p) const override;

private:
    qreal contentHeight() const;
    QTransform liftTransform() const;
    void paintContent(QPainter& p, const QRectF& card);
    void paintStamp(QPainter& p, const QRectF& card);
    void paintFill(QPainter& p, const QRectF& card, qreal fraction, bool wave);
    Kind kind_;
    qreal top_ = 0;
    TrainingCardModel training_;
    FoodCardModel food_;
    Anim lift_;
    Anim fill_;
};

// The notes field: writes on every committed change, never while an input
// method is composing.
class NotesEdit : public QTextEdit {
    Q_OBJECT
public:
    NotesEdit(Store* store, WeekId week, QWidget* parent = nullptr);
    WeekId week() const { return week_; }
    bool composing() const { return !preedit_.isEmpty(); }
    // Shows the stored notes unless the field holds something unwritten.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    void changed();
    void applyLineHeight();
    QPointer<Store> store_;
    WeekId week_;
    QString preedit_;
    bool setting_ = false;
};

class NotesCard : public QWidget {
    Q_OBJECT
public:
    explicit NotesCard(QWidget* parent = nullptr);
    // Reuses the field while the week is the same one.
    void set(Store* store, WeekId week);
    NotesEdit* edit() const { return edit_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TextLabel* title_;
    QPointer<NotesEdit> edit_;
};

// The room the training card keeps above its box for the stamp.
qreal sideTopRoom();

class WeekSide : public QWidget {
    Q_OBJECT
public:
    WeekSide(Store* store, Nav* nav, QWidget* parent = nullptr);
    void set(const WeekModel& m, bool compact);
    SideCard* trainingCard() const { return training_; }
    SideCard* foodCard() const { return food_; }
    NotesCard* notes() const { return notes_; }
    bool compactRow() const { return compact_; }

private:
    QPointer<Store> store_;
    QPointer<Nav> nav_;
    QDate date_;
    bool compact_ = false;
    QBoxLayout* cards_;
    SideCard* training_;
    SideCard* food_;
    NotesCard* notes_;
};

} // namespace kirro
