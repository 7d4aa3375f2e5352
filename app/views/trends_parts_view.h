#pragma once
// The pieces every trends card is made of: tap targets over painted parts,
// value tiles, a text per week column, and the helpers that draw and label
// the weekly columns.

#include "views/calendar_page_view.h"
#include "views/tap_widget.h"
#include "views/trends.h"
#include "views/trends_chart.h"
#include "kit/kept_picture.h"
#include "kit/motion.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/nav.h"

#include <QPointer>
#include <functional>

class QPainter;
class QPainterPath;
class QVBoxLayout;

namespace kirro {

class Nav;

// A tap target over a painted part: tooltip, name for assistive tools, the
// focus ring; its parent paints what it stands for.
class TrendHit : public Tappable {
    Q_OBJECT
public:
    explicit TrendHit(QWidget* parent = nullptr);
    // A target without an action only tells its tooltip.
    void setAction(std::function<void()> f);
    bool reacts() const { return reacts_; }
    void setTip(const QString& text);
    QString tip() const { return tip_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool reacts_ = false;
    QString tip_;
};

// A value above a caption on a rounded tile; a tile with an action is a button.
class TrendTile : public TrendHit {
    Q_OBJECT
public:
    explicit TrendTile(QWidget* parent = nullptr);
    void set(const QString& value, const QString& caption, QColor color, bool compact);
    QString value() const { return value_; }
    QString caption() const { return caption_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString value_, caption_;
    QColor color_;
    bool compact_ = false;
    mutable QSize hint_;
};

// One text per week column (rates, offsets, counts, week labels).
class WeekTexts : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QString text;
        QColor color;
        bool operator==(const Cell&) const = default;
    };
    explicit WeekTexts(QWidget* parent = nullptr);
    void set(QList<Cell> cells, qreal gap, qreal lead, qreal trail, const TextStyle& style);
    // Makes each text a tap target.
    void setActions(QList<std::function<void()>> actions);
    const QList<Cell>& cells() const { return cells_; }
    const QList<TrendHit*>& hits() const { return hits_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<Cell> cells_;
    qreal gap_ = 0, lead_ = 0, trail_ = 0;
    TextStyle style_;
    QList<TrendHit*> hits_;
    KeptPicture picture_;
    quint64 version_ = 0;
};

// What the card files share; not for use outside the trends page.
namespace trendkit {

constexpr int kWeeks = 12;
using namespace calendarcolors;

QColor withAlpha(QColor c, qreal a);
qreal weekGap(bool compact);
TextStyle weekLabelStyle(bool compact);
QList<WeekTexts::Cell> weekLabels(const QList<TrendWeek>& weeks, bool compact);
// The soft yellow fill behind the last week's column.
void paintNowShade(QPainter& p, const QRectF& column);
// The dashed goal or average line: a 2 px box, dashes 5 on, 4 off.
void paintGoalLine(QPainter& p, const QRectF& box, QColor color);
// A rectangle with radius top at the top corners and bottom at the bottom.
QPainterPath roundedBar(const QRectF& r, qreal top, qreal bottom);
void fillBar(QPainter& p, const QPainterPath& shape, QColor fill);
// fillBar() of roundedBar(box, top, bottom), painted once into a picture
// and drawn from it until the bar changes: filling and stroking the curved
// outlines of a chart's bars was a quarter of a Trends refresh, where one
// bar at most changes. A painter off whole device pixels, fading or in
// another composition mode paints directly.
class BarPicture {
public:
    void paint(QPainter& p, const QRectF& box, qreal top, qreal bottom, QColor fill);

private:
    KeptPicture picture_;
};
TextLabel* makeLabel(const QString& text, const TextStyle& style, QWidget* parent, Fit fit = Fit::clip);

// A fixed text of the page that follows the interface language: every
// refresh reads it again from the catalogue.
class LiveText : public TextLabel {
public:
    LiveText(QString (AppLocalizations::*message)() const, const TextStyle& style, QWidget* parent, Fit fit = Fit::clip)
        : TextLabel((l10n().*message)(), style, parent), message_(message)
    {
        setFit(fit);
    }
    void reread() { setText((l10n().*message_)()); }

private:
    QString (AppLocalizations::*message_)() const;
};

// The heading and its caption in a wrapping row.
QWidget* headingRow(TextLabel* heading, TextLabel* caption, qreal vGap, QWidget* parent);
QWidget* tileRow(QList<TrendTile*>& tiles, int count, QWidget* parent);
void setTile(TrendTile* tile, bool shown, const QString& value, const QString& caption, QColor color, bool compact);
void emptyLook(TextLabel* l);
QVBoxLayout* columnLayout(QWidget* w);
void goTo(QPointer<Nav> nav, Screen screen, QDate date);

} // namespace trendkit

} // namespace kirro
