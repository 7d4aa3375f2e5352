#pragma once
// The food page: one day's food against the goals, its meal cards, the
// buttons that add missing meals, and a sheet that edits the whole day as
// text or copies food from earlier days.

#include "food/food.h"
#include "kit/handover.h"
#include "store/nav.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QKeyEvent;
class QHBoxLayout;
class QVBoxLayout;

namespace kirro {

class DateSticker;
class DayTile;
class Waiting;
class KcalBar;
class MealCard;
class NutritionPanel;
class Overlay;
class PageHeader;
class Pager;
class Press;
class ProteinWeekView;
class Settings;
class Store;
class TextLabel;

enum class SheetTab { text, copy };

// What the header shows.
struct FoodHeaderTexts {
    QString eyebrow;
    QString kcal;    // the number; the unit follows in a lighter colour
    QString status;  // left or over, joined with the count without kcal (compact)
    QString without; // own row in the wide header, "" when none
    double fraction = 0;
    bool over = false;
};
FoodHeaderTexts foodHeaderTexts(const FoodDay& food, int kcalGoal, bool compact, QDate date, QDate today);

// One earlier day the copy tab offers.
struct CopyDay {
    QDate date;
    QString title;
    QString detail;
    QStringList parts; // meal titles when the day has two meals or more
};

class FoodView : public QWidget, public LanguageHandover {
    Q_OBJECT
public:
    QVariant handOver() const override;
    void takeOver(const QVariant& state) override;
    FoodView(Store& store, Nav& nav, Settings& settings, QWidget* parent = nullptr);
    ~FoodView() override;

    void refresh();
    void showDraft(bool isDirty);

    // The page's state, for the shell and tests.
    QDate date() const { return date_; }
    bool dirty() const;
    std::optional<QString> draft() const { return draft_; }
    bool sheetOpen() const;
    SheetTab sheetTab() const { return tab_; }
    QList<MealCard*> cards() const;
    MealCard* card(MealKey key) const;
    int cardColumnCount() const { return columns_; }
    bool chartBeside() const;
    QList<Press*> addButtons() const { return addButtons_; }
    QWidget* addRow() const { return addRow_; }
    // The add row's wrapper: faded and deaf to the pointer while a draft waits.
    Waiting* addWaiting() const { return addWaiting_; }
    QWidget* sheetButton() const { return sheetButton_; }
    NutritionPanel* nutrition() const { return nutrition_; }
    ProteinWeekView* proteinWeek() const { return protein_; }
    QString statusText() const;
    QString withoutText() const;
    bool compactHeader() const;

    // The sheet's operations.
    void openSheet();
    void closeSheet();
    void setTab(SheetTab tab);
    void typeDraft(const QString& text);
    void saveDraft();
    void discardDraft();
    QWidget* sheetEditor() const;
    // The open sheet, or null.
    class NoteSheet* sheet() const;
    // The copy tab's days and the copy of one day (all meals, or the one
    // meal at index part); returns the status text.
    QList<CopyDay> copyDays();
    QString copy(QDate day, std::optional<int> part);
    // The one line written when the copy list could not be read, or "".
    QString copyError() const { return copyError_; }

    // The text sheet's last tab, for the life of the process.
    static SheetTab lastTab;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    class Body;
    void newDate();
    void setFood(QDate date, const std::function<QString(const QString&)>& fn);
    void addMeal(MealKey key);
    void placeCards(const QList<Meal>& meals);
    QList<QDate> fedDays();
    bool sheetKey(QKeyEvent* e);
    QString food() const;

    Store& store_;
    Nav& nav_;
    Settings& settings_;
    QDate date_;
    std::optional<QString> draft_;
    QString draftBase_;
    std::optional<MealKey> added_;
    SheetTab tab_ = SheetTab::text;
    class HighlightController* text_ = nullptr;
    class TextNote* note_ = nullptr;
    class QuickBox* box_ = nullptr;
    class QuickOverlay* overlay_ = nullptr;
    QString copyError_;
    int columns_ = 1;
    bool refreshing_ = false;

    // Header.
    QWidget* wide_;
    QWidget* compact_;
    Press* back_;
    TextLabel* backLabel_;
    DateSticker* wideSticker_;
    DayTile* compactTile_;
    TextLabel* wideEyebrow_;
    TextLabel* compactEyebrow_;
    TextLabel* compactKcal_;
    KcalBar* wideBar_;
    KcalBar* compactBar_;
    TextLabel* wideStatus_;
    TextLabel* wideWithout_;
    TextLabel* compactStatus_;
    QWidget* sheetButton_;
    QWidget* compactSheetButton_;
    Pager* pager_;
    PageHeader* header_;

    // Body.
    Body* body_;
    QWidget* content_;
    NutritionPanel* nutrition_;
    QWidget* empty_;
    TextLabel* emptyText_;
    QWidget* cardsBox_;
    QVBoxLayout* columnsLeft_;
    QVBoxLayout* columnsRight_;
    QHash<QString, QPointer<MealCard>> cards_;
    QStringList placed_;
    QWidget* addRow_;
    Waiting* addWaiting_;
    TextLabel* addLabel_;
    QHBoxLayout* addLayout_;
    QList<Press*> addButtons_;
    QHash<int, Press*> addByKey_;
    ProteinWeekView* protein_;
};

} // namespace kirro
