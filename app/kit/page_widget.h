#pragma once
// Page furniture shared by the calendar, food and training pages: the header,
// the pager, the back button, day ticks, pills, the date card and the
// segmented switch. Each keeps its identity and takes new values through its
// setters, so a page refreshes them in place.

#include "store/nav.h"
#include "kit/ui_widget.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;

namespace kirro {

// Sticker, title, rows and actions; the actions go right of the title from
// 520 px of width (right of the sticker), else under the rows.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kWideFrom = 520;

    PageHeader(QWidget* sticker, QWidget* title, QList<QWidget*> rows = {}, QList<QWidget*> actions = {},
               QWidget* parent = nullptr);
    // Takes new children; the ones no longer listed are deleted.
    void setParts(QWidget* sticker, QWidget* title, QList<QWidget*> rows, QList<QWidget*> actions);
    // True when the actions share the title's line at this header width.
    bool actionsBesideTitle(int headerWidth) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    struct Placed {
        QList<std::pair<QWidget*, QRectF>> at;
        qreal height = 0;
    };
    Placed arrange(qreal width) const;
    QSizeF actionsSize() const;
    QPointer<QWidget> sticker_;
    QPointer<QWidget> title_;
    QList<QPointer<QWidget>> rows_;
    QList<QPointer<QWidget>> actions_;
};

// Previous, Today and next.
class Pager : public QWidget {
    Q_OBJECT
public:
    Pager(const QString& unit, std::function<void()> onPrev, std::function<void()> onToday, std::function<void()> onNext,
          QWidget* parent = nullptr);
    void setUnit(const QString& unit);
    void setActions(std::function<void()> onPrev, std::function<void()> onToday, std::function<void()> onNext);
    Press* previous() const { return prev_; }
    Press* today() const { return today_; }
    Press* next() const { return next_; }

private:
    Press* prev_;
    Press* today_;
    Press* next_;
};

// The round back button.
class PageBack : public Press {
    Q_OBJECT
public:
    PageBack(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setLabel(const QString& label) { setAccessibleName(label); }
};

// A strip of day ticks; current is 1-based.
class Ticks : public QWidget {
    Q_OBJECT
public:
    Ticks(int count, int current, QWidget* parent = nullptr);
    void set(int count, int current);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int count_;
    int current_;
};

// A signed difference on a mint (zero or more) or peach (negative) pill.
class DiffPill : public QWidget {
    Q_OBJECT
public:
    DiffPill(int diff, std::function<QString(const QString&)> format, QWidget* parent = nullptr);
    void set(int diff, std::function<QString(const QString&)> format);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int diff_;
    std::function<QString(const QString&)> format_;
};

struct StatPillLook {
    QColor color = Qt::white;
    QColor valueColor = argb(palette::ink);
    bool compact = false;
    std::optional<QColor> labelColor;
    bool operator==(const StatPillLook&) const = default;
};

// A value over a caption on a sticker.
class StatPill : public Sticker {
    Q_OBJECT
public:
    StatPill(const QString& value, const QString& label, const StatPillLook& look = {}, QWidget* parent = nullptr);
    void set(const QString& value, const QString& label, const StatPillLook& look);
    TextLabel* valueLabel() const { return value_; }
    TextLabel* captionLabel() const { return label_; }

private:
    void restyle();
    StatPillLook look_;
    TextLabel* value_;
    TextLabel* label_;
};

// The date card: month band, day number, weekday.
class DateSticker : public Sticker {
    Q_OBJECT
public:
    DateSticker(QDate date, qreal tilt, QColor todayColor, QWidget* parent = nullptr);
    void set(QDate date, qreal tilt, QColor todayColor);
    QDate date() const { return date_; }
    // The band's ground and text as painted now.
    QColor bandColor() const;
    QColor bandTextColor() const;

private:
    class Face;
    QDate date_;
    QColor todayColor_;
    bool today_; // whether date_ was today when last painted
    Face* face_;
};

struct SegColors {
    QColor fill;
    QColor text;
};

// The segmented control over indexes; Seg<T> below maps values onto it.
class SegView : public Sticker {
    Q_OBJECT
public:
    SegView(QStringList labels, int selected, std::function<void(int)> onChanged,
            std::function<SegColors(int)> colors, QWidget* parent = nullptr);
    void set(QStringList labels, int selected);
    void setOnChanged(std::function<void(int)> f);
    void setColors(std::function<SegColors(int)> f);
    int selected() const { return selected_; }
    const QStringList& labels() const { return labels_; }
    // The segment and thumb rectangles in widget coordinates, the thumb where
    // it rests for the current selection.
    QRectF segmentRect(int i) const;
    QRectF thumbRect() const;
    // Asks for segment i, as a tap on it does.
    void choose(int i);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    class Track;
    void announceFocus();
    QStringList labels_;
    int selected_;
    std::function<void(int)> onChanged_;
    std::function<SegColors(int)> colors_;
    Track* track_;
};

template <class T>
class Seg : public SegView {
public:
    Seg(QList<T> values, T selected, std::function<QString(const T&)> label, std::function<void(const T&)> onChanged,
        std::function<SegColors(const T&)> colors, QWidget* parent = nullptr)
        : SegView(labelsOf(values, label), int(values.indexOf(selected)), byIndex(values, std::move(onChanged)),
                  byIndex(values, std::move(colors)), parent),
          values_(values), label_(std::move(label))
    {
    }
    // Also re-reads the labels (another language).
    void setSelected(const T& v) { SegView::set(labelsOf(values_, label_), int(values_.indexOf(v))); }
    void setOnChanged(std::function<void(const T&)> f) { SegView::setOnChanged(byIndex(values_, std::move(f))); }
    void setColors(std::function<SegColors(const T&)> f) { SegView::setColors(byIndex(values_, std::move(f))); }

private:
    static QStringList labelsOf(const QList<T>& values, const std::function<QString(const T&)>& label)
    {
        QStringList out;
        for (const T& v : values) out << label(v);
        return out;
    }
    template <class R>
    static std::function<R(int)> byIndex(QList<T> values, std::function<R(const T&)> f)
    {
        if (!f) return {};
        return [values = std::move(values), f = std::move(f)](int i) { return f(values.at(i)); };
    }
    QList<T> values_;
    std::function<QString(const T&)> label_;
};

// Keeps the widget with the keyboard focus inside area's view (margin px
// clear of its edges): when the focus moves into the area, and when the
// page's layout moves or grows the focused field (a meal whose items push
// its "Add an item" field down). A scroll by the user stays where it is
// until the focused field itself moves.
void keepFocusInView(QScrollArea* area, int margin = 24);

// The scroll area a page of the main window stands in: the page with the
// shell's margins over the window's own background, scrolling vertically,
// keeping the focused field in view. The page may be null (an empty area).
QScrollArea* pageScroller(QWidget* page, QWidget* parent);

// To-dos, Training and Food.
class LayerSwitch : public Seg<Layer> {
public:
    LayerSwitch(Layer layer, std::function<void(const Layer&)> onChanged, QWidget* parent = nullptr);
    void setLayer(Layer layer) { setSelected(layer); }
    static SegColors colorsOf(Layer layer);
};

} // namespace kirro
