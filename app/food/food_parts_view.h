#pragma once
// The food page's pieces: the striped kcal bar of the header, the nutrition
// panel, the week's protein chart and the meal card with its in-place editor.
// None of them writes the journal; the meal card hands new item lists to its
// page.

#include "food/food.h"
#include "food/food_page.h"
#include "kit/ui_widget.h"
#include "base/clock.h"

#include <QDate>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kirro {

class Settings;
class Store;

// Assistive tools hear w as a button; expanded and inert (unavailable)
// follow the properties "kirroExpanded" and "kirroInert" when set.
void foodAccessibleButton(QWidget* w);

// The header's striped bar: green under the goal, orange over it.
class KcalBar : public QWidget {
    Q_OBJECT
public:
    explicit KcalBar(QWidget* parent = nullptr);
    void set(double fraction, bool over);
    double fraction() const { return fraction_; }
    bool over() const { return over_; }
    QSize sizeHint() const override { return QSize(240, 12); }
    QSize minimumSizeHint() const override { return QSize(60, 12); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_ = 0;
    bool over_ = false;
    bool shown_ = false;
    Anim fill_;
};

// Protein, carbs and fat against their goals, and the calorie split.
class NutritionPanel : public Sticker {
    Q_OBJECT
public:
    explicit NutritionPanel(QWidget* parent = nullptr);
    void set(const FoodDay& food, const Settings& settings, bool compact);
    bool splitShown() const { return showSplit_; }
    void toggleSplit();
    // The tiles' captions and the percentages of both bars, for tests.
    QStringList captions() const;
    QString fiberLine() const;

private:
    class Tile;
    class Split;
    void fitTiles();
    QList<Tile*> tiles_;
    Split* split_;
    TextLabel* title_;
    TextLabel* fiber_;
    bool showSplit_ = false;
    Macros macros_;
    MacroGoals goals_;
};

// Seven days of protein against a dashed goal line.
class ProteinWeekView : public Sticker {
    Q_OBJECT
public:
    explicit ProteinWeekView(QWidget* parent = nullptr);
    void set(Store& store, QDate date, int goal);
    // Bar i's tooltip and rectangle in this widget's coordinates.
    QString barTip(int i) const;
    QRect barRect(int i) const;
    bool barCurrent(int i) const;

private:
    class Chart;
    TextLabel* title_;
    TextLabel* goalText_;
    Chart* chart_;
    QList<TextLabel*> days_;
};

// A one-line field that knows about input-method composition and lets its
// owner see keys first.
class FoodField : public QLineEdit {
    Q_OBJECT
public:
    explicit FoodField(bool numeric, QWidget* parent = nullptr);
    bool composing() const { return !preedit_.isEmpty(); }
    // Returns true when it handled the key.
    std::function<bool(QKeyEvent*)> onKey;
    std::function<void(bool focused)> onFocus;
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString preedit_;
};

// One meal as a card; its editor opens in place.
class MealCard : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const std::optional<QList<FoodItem>>&)>;
    MealCard(const Meal& meal, bool dirty, bool startEditing, OnChanged onChanged, QWidget* parent = nullptr);
    ~MealCard() override;

    void set(const Meal& meal, bool dirty);
    const Meal& meal() const { return meal_; }
    bool editing() const { return editing_; }
    bool armed() const { return armed_; }
    bool expanded() const { return expanded_; }
    qint64 shownKcal() const;

    void startAt(int index, bool kcal = false);
    void finish();
    void askDelete();
    void confirmDelete();
    void toggle();

    // For tests and the keyboard: the edit fields.
    int rowCount() const { return int(rows_.size()); }
    FoodField* itemField(int i) const;
    FoodField* kcalField(int i) const;
    FoodField* addField() const { return add_; }
    QWidget* pencil() const;
    QWidget* deleteButton() const;
    QWidget* confirmButton() const;
    QWidget* doneButton() const;
    QWidget* removeButton(int i) const;
    // The view row of item i (the target of a double click).
    QWidget* viewRow(int i) const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Row;
    void start(QWidget* focus);
    void resetRows();
    Row* newRow(const FoodItem& item);
    void blurCheck(Row* row);
    // The row's calorie field holds text that is no count it can take.
    bool kcalRefused(const Row& row) const;
    void commit(bool leaving = false);
    bool takeAdd();
    void addItem();
    void remove(Row* row);
    void close();
    bool fieldKey(QKeyEvent* e, FoodField* field, const std::function<void()>& revert);
    bool addKey(QKeyEvent* e);
    void focusNext(QWidget* from);
    QList<QWidget*> fieldOrder() const;
    QList<FoodItem> rowItems() const;
    void rebuild();
    void rebuildView();
    void disposeRows(std::vector<std::unique_ptr<Row>> rows);

    Meal meal_;
    bool dirty_;
    OnChanged onChanged_;
    bool editing_ = false;
    bool expanded_ = false;
    bool armed_ = false;
    Timer disarm_;
    std::vector<std::unique_ptr<Row>> rows_;
    ColorAnim frame_;
    // What the card's own frame was last asked to show; its children repaint themselves.
    std::optional<bool> framedEditing_;

    class Tag;
    Tag* tag_;
    TextLabel* kcal_;
    QWidget* chevron_;
    QWidget* pencil_;
    QWidget* macroLine_;
    QList<TextLabel*> macroLabels_;
    QWidget* viewBox_;
    QWidget* editBox_;
    QWidget* rowsBox_;
    FoodField* add_;
    Press* delete_;
    Press* confirm_;
    Press* done_;
    QList<FoodItem> viewItems_;
    bool viewDirty_ = false;
    bool viewExpanded_ = false;
    bool viewBuilt_ = false;
};

} // namespace kirro
