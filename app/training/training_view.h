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

// The day's time: a pill that becomes a minutes field when clicked.
class TimePill : public QWidget {
    Q_OBJECT
public:
    TimePill(std::function<void(std::optional<qint64>)> onSet, QWidget* parent = nullptr);
    void set(std::optional<qint64> minutes, bool own);
    void start();
    void done();
    void cancel();
    bool editing() const { return editing_; }
    QLineEdit* field() const { return field_; }
    QString text() const;
    // Drawn scaled down (never up) where its line is too narrow.
    void setScale(qreal scale);
    qreal scale() const { return scale_; }
    QSizeF naturalSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void placeField();
    std::function<void(std::optional<qint64>)> onSet_;
    std::optional<qint64> minutes_;
    bool own_ = false;
    bool editing_ = false;
    qreal scale_ = 1;
    QLineEdit* field_;
};

// The sets pill: "done / total sets" on a white sticker, scaled like the
// time pill beside it.
class SetsPill : public QWidget {
    Q_OBJECT
public:
    explicit SetsPill(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setScale(qreal scale);
    qreal scale() const { return scale_; }
    QSizeF naturalSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    qreal scale_ = 1;
};

// The compact header's one line of pills, scaled down together to fit its
// width and kept to the left.
class PillLine : public QWidget {
    Q_OBJECT
public:
    PillLine(SetsPill* sets, TimePill* time, QWidget* parent = nullptr);
    qreal scaleAt(qreal width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(0)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    QSizeF natural() const;
    void place();
    SetsPill* sets_;
    TimePill* time_;
};

// The sun and the cat rising over the window once a day's sets are all done.
class SunriseCat : public QWidget {
    Q_OBJECT
public:
    // Nothing under reduced motion; returns the scene otherwise.
    static SunriseCat* show(QWidget* context);
    qreal value() const { return c_.value(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    explicit SunriseCat(QWidget* window);
    void place();
    Anim c_;
};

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
