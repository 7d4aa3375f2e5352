#pragma once
// The week page: header, the strip of seven days, the selected day's card
// with the day editor, and the side column. It refreshes in place from a
// WeekModel whenever the journal, navigation or settings notify; the editor
// is kept per date and the notes field per week.

#include "views/tap_widget.h"
#include "views/week_model.h"
#include "kit/motion.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

class QBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace kirro {

class DateSticker;
class DiffPill;
class Nav;
class PageHeader;
class Pager;
class Settings;
class Sticker;
class Store;
class SwipeStep;
class TextLabel;
class Ticks;
class WeekSide;

enum class WeekPart { all, plan, side };

// A springy 0..1 value: a new target tweens from the shown value over 350 ms
// along a curve that overshoots; what it returns is clamped to 0..1.
class Bounce {
public:
    explicit Bounce(std::function<void()> onFrame);
    qreal value(qreal target);

private:
    Anim a_;
};

class DayButton : public Tappable {
    Q_OBJECT
public:
    explicit DayButton(QWidget* parent = nullptr);
    void set(const DayButtonModel& m, bool compact);
    const DayButtonModel& model() const { return m_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The lines the label needs at the button's width (1 or 2), and the
    // lines every button of the row gives it, so the row keeps one height.
    int labelLinesNeeded() const;
    void setLabelLines(int lines);
    std::function<void()> onResized;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    DayButtonModel m_;
    bool compact_ = false;
    int labelLines_ = 1;
    Anim lift_;
    ColorAnim fill_;
    Bounce bar_;
};

// The day card's striped progress bar.
class DayProgress : public QWidget {
    Q_OBJECT
public:
    explicit DayProgress(QWidget* parent = nullptr);
    void set(int percent);
    int percent() const { return percent_; }
    QSize sizeHint() const override { return QSize(200, 14); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int percent_ = 0;
    Bounce fill_;
};

class WeekView : public QWidget {
    Q_OBJECT
public:
    WeekView(Store* store, Nav* nav, Settings* settings, WeekPart part = WeekPart::all, QWidget* parent = nullptr);

    void refresh();
    // Every day button gives its label the lines the longest one needs.
    void fitDayLabels();
    void onSelect(QDate date);
    const WeekModel& model() const { return model_; }
    bool compact() const { return compact_; }
    // The side column stands beside the day card (820 px and wider).
    bool sideBeside() const { return beside_; }

    QWidget* header() const;
    QWidget* fullHeader() const;
    QWidget* compactHeader() const { return compactHeader_; }
    Tappable* compactTitle() const { return compactTitle_; }
    Pager* pager() const { return pager_; }
    const QList<DayButton*>& dayButtons() const { return days_; }
    Sticker* dayCard() const { return card_; }
    TextLabel* dayTitle() const { return title_; }
    TextLabel* dayProgressText() const { return progress_; }
    QWidget* banner() const { return banner_; }
    TextLabel* keysHint() const { return keys_; }
    WeekSide* side() const { return side_; }
    QWidget* editor() const { return editor_; }
    SwipeStep* swipe() const { return swipe_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void apply();
    void arrange();
    void buildHeader();
    void buildDayCard();
    void placeEditor();
    qreal inset() const { return compact_ ? 16 : 26; }

    QPointer<Store> store_;
    QPointer<Nav> nav_;
    QPointer<Settings> settings_;
    WeekPart part_;
    WeekModel model_;
    bool compact_ = false;
    bool beside_ = true;
    bool built_ = false;

    QVBoxLayout* column_ = nullptr;
    QWidget* top_ = nullptr;
    QVBoxLayout* topLayout_ = nullptr;
    SwipeStep* swipe_ = nullptr;
    // full header
    PageHeader* full_ = nullptr;
    DateSticker* sticker_ = nullptr;
    TextLabel* rangeTitle_ = nullptr;
    Ticks* ticks_ = nullptr;
    TextLabel* weekLine_ = nullptr;
    TextLabel* doneLine_ = nullptr;
    DiffPill* diff_ = nullptr;
    Pager* pager_ = nullptr;
    // compact header
    QWidget* compactHeader_ = nullptr;
    Tappable* compactTitle_ = nullptr;
    Ticks* compactTicks_ = nullptr;
    TextLabel* compactLine_ = nullptr;
    TextLabel* compactDiff_ = nullptr;
    // strip
    QWidget* stripGap_ = nullptr;
    QWidget* bodyGap_ = nullptr;
    QWidget* strip_ = nullptr;
    QBoxLayout* stripLayout_ = nullptr;
    QList<DayButton*> days_;
    // body
    QBoxLayout* body_ = nullptr;
    Sticker* card_ = nullptr;
    QWidget* cardTop_ = nullptr;
    QList<QWidget*> insetRows_;
    TextLabel* title_ = nullptr;
    TextLabel* progress_ = nullptr;
    DayProgress* bar_ = nullptr;
    QWidget* editorSlot_ = nullptr;
    QPointer<QWidget> editor_;
    QString editorKey_;
    qreal editorInset_ = -1;
    QWidget* banner_ = nullptr;
    QWidget* keysGap_ = nullptr;
    TextLabel* keys_ = nullptr;
    WeekSide* side_ = nullptr;
};

} // namespace kirro
