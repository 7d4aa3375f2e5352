#pragma once
// The screens that set the daily targets: the body step, the aim step with
// its exact number rows, the targets card, and the goals page that shows the
// two steps over the whole window.

#include "onboarding/goals_draft.h"
#include "onboarding/onboarding_kit_view.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGridLayout;
class QStackedLayout;

namespace kirro {

class Nav;
class Settings;
class FlowLayoutWidget;

// One exact number: a digits field between the label and the unit, and
// minus and plus keys. It never clamps; the draft does.
class NumberRow : public StepperRow {
    Q_OBJECT
public:
    // lo and hi: the range the owner bounds the number to, which a note
    // names when a typed number is moved into it.
    NumberRow(const QString& label, const QString& unit, int value, int step, int lo, int hi,
              std::function<void(int)> onChanged, QWidget* parent = nullptr);
    // A new value; the field keeps what the user typed while it has focus.
    void setValue(int value);
    int value() const { return value_; }
    QLineEdit* field() const { return field_; }
    // Enter or focus leaving: the typed number, then the current value shown.
    void commit();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QLineEdit* field_;
    int value_;
    int step_;
    std::function<void(int)> onChanged_;
    bool committing_ = false;
    QString range_;
};

// Sex cards and the age, height and weight rows.
class BodyStep : public QWidget {
    Q_OBJECT
public:
    explicit BodyStep(GoalsDraft* draft, QWidget* parent = nullptr);
    PickCard* sexCard(bool female) const { return female ? female_ : male_; }
    StepperRow* row(int i) const { return rows_[i]; }
    void refresh();

private:
    void typed(int row, int value);
    QPointer<GoalsDraft> draft_;
    PickCard* male_;
    PickCard* female_;
    StepperRow* rows_[3];
};

// The targets card.
class GoalsCard : public QWidget {
    Q_OBJECT
public:
    explicit GoalsCard(GoalsDraft* draft, QWidget* parent = nullptr);
    void refresh();
    QString kcalText() const;
    QString proteinText() const;
    QString carbsText() const;
    QString fatText() const;
    // Says a goal was cut to its bound; "" while none was.
    QString boundText() const;

private:
    QPointer<GoalsDraft> draft_;
    Sticker* card_;
    TextLabel* eyebrow_;
    TextLabel* kcal_;
    TextLabel* protein_;
    TextLabel* kcalUnit_;
    TextLabel* proteinUnit_;
    TextLabel* carbs_;
    TextLabel* fat_;
    TextLabel* note_;
    TextLabel* bound_;
};

// Activity and aim cards, or the two exact numbers; then the card.
class AimStep : public QWidget {
    Q_OBJECT
public:
    explicit AimStep(GoalsDraft* draft, QWidget* parent = nullptr);
    void refresh();
    PickCard* activityCard(int i) const { return activity_[i]; }
    PickCard* aimCard(int i) const { return aims_[i]; }
    NumberRow* kcalRow() const { return kcalRow_; }
    NumberRow* proteinRow() const { return proteinRow_; }
    GoalsCard* card() const { return card_; }

private:
    QPointer<GoalsDraft> draft_;
    QWidget* estimate_;
    QWidget* exact_;
    PickCard* activity_[4];
    PickCard* aims_[3];
    NumberRow* kcalRow_;
    NumberRow* proteinRow_;
    GoalsCard* card_;
};

// The goals page, pushed over the whole shell as a route of Nav and closed
// by popping it; on the body step at first.
class GoalsPage : public QWidget {
    Q_OBJECT
public:
    // Pushes the page; done(true) once the targets were saved, done(false)
    // when the page closed without saving.
    static void open(Nav& nav, std::function<void(bool saved)> done);

    // pop closes the page with its answer; the page calls it once.
    GoalsPage(Settings* settings, std::function<void(bool saved)> pop, QWidget* parent = nullptr);
    bool onAim() const { return aim_; }
    GoalsDraft* draft() const { return draft_; }
    StepFrame* frame() const { return frame_; }
    BigKey* mainKey() const { return key_; }
    TextLink* link() const { return link_; }
    // A system back request: the body step on the aim step, else closes.
    void requestBack();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void showStep(bool aim);
    void refresh();
    void close(bool saved);
    QPointer<Settings> settings_;
    GoalsDraft* draft_;
    bool aim_ = false;
    StepFrame* frame_ = nullptr;
    BodyStep* body_ = nullptr;
    AimStep* aimStep_ = nullptr;
    BigKey* key_ = nullptr;
    TextLink* link_ = nullptr;
    std::function<void(bool)> pop_;
    bool closed_ = false;
};

} // namespace kirro
