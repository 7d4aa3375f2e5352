#pragma once
// The training page: one day's exercises as cards whose sets are ticked off,
// the header with the sets and time pills, the rest switch of an empty day,
// the week-versus-last-week panel, the sheet that edits the day as text or
// copies an earlier day, and the celebration of a completed day.

#include "kit/fold_widget.h"
#include "kit/handover.h"
#include "kit/motion.h"
#include "kit/overlay_widget.h"
#include "training/exercise_card_view.h"
#include "training/sunrise_cat_view.h"
#include "training/training_pills_view.h"
#include "training/vs_grid_view.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QKeyEvent;
class QGraphicsOpacityEffect;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kirro {

class DateSticker;
class DayTile;
class PageHeader;
class Nav;
class Pager;
class QuickBox;
class QuickAccessory;
class QuickButton;
class QuickOverlay;
class TextNote;
class HighlightController;
class CopyBox;
class Press;
class Settings;
class Sticker;
class Store;
class TextLabel;
class Toggle;


class TrainingView : public QWidget, public LanguageHandover {
    Q_OBJECT
public:
    QVariant handOver() const override;
    void takeOver(const QVariant& state) override;
    TrainingView(Store& store, Nav& nav, Settings& settings, QWidget* parent = nullptr);
    ~TrainingView() override;

    // Reads the day again and updates the widgets in place.
    void refresh();

    // The page's edits (each writes the day's text and reports the change).
    void tick(const Exercise& exercise, qint64 done);
    void setSets(const Exercise& exercise, const std::optional<QList<TSet>>& sets, const std::optional<Extent>& extent);
    void setMinutes(std::optional<qint64> minutes);
    void moveExercise(qsizetype from, qsizetype to);
    void setRest(bool on);
    QString copyFrom(QDate date);
    void save();
    void discard();
    void openSheet();
    void closeSheet();
    void clickDay(QDate date, Qt::KeyboardModifiers mods);
    void pickDay(QDate date);
    void toggleCompare();

    // Earlier days the copy tab offers.
    QList<QDate> sessions();
    // Reordering cards: press and hold lifts a card, moves follow the
    // pointer (scrolling the page near its edges), release drops it.
    void liftCard(ExerciseCard* card, QPoint globalPos);
    void dragCard(QPoint globalPos);
    void dropCard(QPoint globalPos);
    bool cardLifted() const { return lifted_ != nullptr; }
    QWidget* liftedPicture() const { return lifted_; }
    // The comparison shown by Ctrl-click, for the shell's tests.
    static std::function<void(QWidget*, Store&, QDate, QDate, std::function<void()>)> compareOpener;

    QDate date() const { return date_; }
    bool dirty() const;
    std::optional<QString> pending() const { return pending_; }
    void setPending(const QString& text);
    QList<ExerciseCard*> cards() const;
    ExerciseCard* card(const QString& key) const { return cards_.value(key).data(); }
    // The header's pills and title as shown in the current layout.
    TimePill* timePill() const { return compact_ ? compactTime_ : time_; }
    Toggle* restToggle() const { return restToggle_; }
    SetsPill* setsPill() const { return compact_ ? compactSets_ : setsPill_; }
    TextLabel* titleLabel() const { return compact_ ? compactTitle_ : title_; }
    bool compactLayout() const { return compact_; }
    QWidget* compactHeader() const { return compactHeader_; }
    QuickButton* compactSheetButton() const { return compactSheetButton_; }
    QuickAccessory* sheetAccessory() const { return accessory_; }
    PillLine* pillLine() const { return pillLine_; }
    // Extra room at the foot of the page while a day pick keeps the week
    // panel in place.
    int tail() const { return tail_; }
    bool holding() const { return holding_; }
    QWidget* panel() const;
    // Where the compact header finds the fold's side strip (tests stand in).
    static std::function<std::optional<SideStrip>(const QWidget*)> sideStripOf;
    TextLabel* noteLabel() const { return noteText_; }
    TextLabel* progressLabel() const { return progress_; }
    VsGrid* grid() const { return grid_; }
    QTextEdit* sheetEditor() const { return editor_; }
    bool sheetOpen() const;
    QuickBox* quickBox() const { return box_; }
    bool panelBeside() const;
    static bool cheered(QDate date);
    static void forgetCheers();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void write(const QString& text);
    QString stored();
    void layoutBody();
    void applyHeader();
    void applyTail();
    void buildCompactHeader();
    void refreshCards(const Session& s);
    void refreshPanel(const Session& s);
    void refreshHeader(const Session& s, qint64 done, qint64 total);
    void buildSheet();
    QWidget* copyView(QWidget* current);
    QList<struct CopyChoice> choices();
    void onQuick(const QString& text);
    bool onQuickKey(QKeyEvent* e);
    void setSets(const Exercise& exercise, const std::optional<QList<TSet>>& sets,
                 const std::optional<Extent>& extent, std::optional<qint64> done);

    Store& store_;
    Nav& nav_;
    Settings& settings_;
    QDate date_;
    // The date and today the date sticker was last drawn for.
    std::pair<QDate, QDate> stickerFor_;
    std::optional<QString> pending_;
    QString draftBase_;
    QSet<QString> editingKeys_;
    bool comparing_ = false;
    std::optional<QDate> first_;
    bool compact_ = false;
    bool refreshing_ = false;

    QVBoxLayout* column_ = nullptr;
    Press* back_ = nullptr;
    TextLabel* backLabel_ = nullptr;
    DateSticker* sticker_ = nullptr;
    DayTile* dayTile_ = nullptr;
    PageHeader* header_ = nullptr;
    QWidget* titleBox_ = nullptr;
    TextLabel* eyebrow_ = nullptr;
    TextLabel* title_ = nullptr;
    QWidget* pills_ = nullptr;
    SetsPill* setsPill_ = nullptr;
    TimePill* time_ = nullptr;
    QWidget* wideHeader_ = nullptr;
    QWidget* headerGap_ = nullptr;
    QWidget* compactHeader_ = nullptr;
    QWidget* compactRow_ = nullptr;
    QWidget* tileGap_ = nullptr;
    TextLabel* compactEyebrow_ = nullptr;
    TextLabel* compactTitle_ = nullptr;
    QWidget* pillsGap_ = nullptr;
    PillLine* pillLine_ = nullptr;
    SetsPill* compactSets_ = nullptr;
    TimePill* compactTime_ = nullptr;
    QuickButton* compactSheetButton_ = nullptr;
    QuickAccessory* accessory_ = nullptr;
    QWidget* tailBox_ = nullptr;
    int tail_ = 0;
    bool holding_ = false;
    QuickButton* sheetButton_ = nullptr;
    Pager* pager_ = nullptr;
    QBoxLayout* body_ = nullptr;
    QWidget* cardsArea_ = nullptr;
    QVBoxLayout* cardsCol_ = nullptr;
    QWidget* note_ = nullptr;
    TextLabel* noteText_ = nullptr;
    QWidget* restRow_ = nullptr;
    Toggle* restToggle_ = nullptr;
    QGraphicsOpacityEffect* restDim_ = nullptr;
    QHash<QString, QPointer<ExerciseCard>> cards_;
    Sticker* panel_ = nullptr;
    TextLabel* panelTitle_ = nullptr;
    Press* compareToggle_ = nullptr;
    VsGrid* grid_ = nullptr;
    TextLabel* foot_ = nullptr;
    TextLabel* progress_ = nullptr;
    TextLabel* clickHint_ = nullptr;

    struct Hold {
        QPointer<ExerciseCard> card;
        QPoint at;
    };
    std::optional<Hold> hold_;
    Timer* holdTimer_ = nullptr;
    // Lives on the page area's viewport, over the page's own margins.
    QPointer<QWidget> lifted_;
    QPointer<ExerciseCard> liftedCard_;
    int liftedFrom_ = -1;
    // Where the lifted picture sat when lifted, and the pointer's height then
    // (both in its parent): the card moves along the list only, keeping the
    // spot it was held by under the pointer.
    QPoint liftedAt_;
    int liftedY_ = 0;
    Timer* scroller_ = nullptr;
    int scrollSpeed_ = 0;
    // The page area that scrolls this page, when it has one.
    QScrollArea* pageArea() const;
    int dropIndex(QPoint globalPos) const;

    HighlightController* text_ = nullptr;
    TextNote* textNote_ = nullptr;
    QuickBox* box_ = nullptr;
    QuickOverlay* quick_ = nullptr;
    QPointer<QTextEdit> editor_;
};

} // namespace kirro
