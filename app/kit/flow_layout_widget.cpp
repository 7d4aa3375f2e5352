/*
 * Wraps items into rows in two steps: place() first groups the visible items into lines, then, if
 * asked to apply, gives each its rectangle. heightForWidth() runs the same code without applying
 * it, so the height a parent reserves and the height the rows take come from one calculation.
 * Items that report themselves empty, such as hidden widgets, take no room and no gap.
 */
#include "kit/flow_layout_widget.h"

#include <QWidget>
#include <cmath>

namespace kirro {

namespace {
// A flowing item takes its natural size, whatever its size policy says
// (labels that may shrink ignore their width in ordinary layouts).
QSize natural(QLayoutItem* item)
{
    if (QWidget* w = item->widget()) {
        // The maximum is applied last, so it wins over both the hint and the minimum.
        const QSize s = w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
        return s.isValid() ? s : item->sizeHint();
    }
    return item->sizeHint();
}
} // namespace

FlowLayout::FlowLayout(QWidget* parent, qreal hSpacing, qreal vSpacing) : QLayout(parent), h_(hSpacing), v_(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not the widgets in them, which stay with their parent widget. The
// loop ends when takeAt() gives null for the empty list.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int i)
{
    if (i < 0 || i >= items_.size()) return nullptr;
    return items_.takeAt(i);
}

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    QSize s;
    // Every item can have a line of its own, so the widest single minimum is enough.
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One line when nothing forces a wrap.
    int w = 0, h = 0, n = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = natural(item);
        // The gap is rounded up so that the hinted width still holds one line. Three items of 40
        // with a gap of 8 give 136.
        w += s.width() + (n++ ? int(std::ceil(h_)) : 0);
        h = qMax(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& r)
{
    QLayout::setGeometry(r);
    place(r, true);
}

int FlowLayout::lineCount(int width) const
{
    int lines = 0;
    qreal x = 0;
    bool first = true;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        // The width is the room for the items alone: margins are not taken off here.
        const int w = qMin(natural(item).width(), width);
        if (first || x + h_ + w > width) {
            ++lines;
            x = w;
        } else {
            x += h_ + w;
        }
        first = false;
    }
    return lines;
}

int FlowLayout::place(const QRect& rect, bool apply) const
{
    const QRect r = rect.marginsRemoved(contentsMargins());
    const int width = qMax(r.width(), 0);
    struct Line {
        QList<QLayoutItem*> items;
        int used = 0;
        int height = 0;
    };
    QList<Line> lines;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = natural(item);
        const int w = qMin(s.width(), width);
        // At width 100 with gap 8, items of 40, 40 and 30 wrap before the third, since 88 + 8 + 30
        // is 126. An item wider than the row was cut to its width, so it gets a line to itself.
        if (lines.isEmpty() || (lines.last().used + qRound(h_) + w > width && !lines.last().items.isEmpty())) lines.append(Line{});
        Line& l = lines.last();
        l.used += (l.items.isEmpty() ? 0 : qRound(h_)) + w;
        l.items.append(item);
        // The height is asked for at the cut width, so text that has to wrap makes its line
        // taller.
        const int ih = item->hasHeightForWidth() ? item->heightForWidth(w) : s.height();
        l.height = qMax(l.height, ih);
    }
    int y = r.y();
    for (int li = 0; li < lines.size(); ++li) {
        const Line& l = lines[li];
        if (li) y += qRound(v_);
        if (apply) {
            const int n = int(l.items.size());
            // Two items using 88 of 100 get 12 extra between them, which brings the second one's
            // right edge to 100. A lone item stays at the left.
            const qreal extra = justify_ && n > 1 ? qreal(width - l.used) / (n - 1) : 0;
            qreal x = r.x();
            if (!justify_ && (start_ & Qt::AlignRight)) x += qMax(0, width - l.used);
            else if (!justify_ && (start_ & Qt::AlignHCenter)) x += qMax(0, width - l.used) / 2.0;
            for (QLayoutItem* item : l.items) {
                // Size and cut must match the first pass, or items would outgrow the line measured
                // for them.
                const int w = qMin(natural(item).width(), width);
                const int ih = item->hasHeightForWidth() ? item->heightForWidth(w) : natural(item).height();
                int iy = y;
                if (lineAlign_ & Qt::AlignBottom) iy = y + l.height - ih;
                else if (lineAlign_ & Qt::AlignVCenter) iy = y + (l.height - ih) / 2;
                item->setGeometry(QRect(qRound(x), iy, w, ih));
                x += w + h_ + extra;
            }
        }
        y += l.height;
    }
    const QMargins m = contentsMargins();
    // Lines of 20 and 30 with a gap of 8 give 58 plus margins; with no visible items only the
    // margins remain.
    return y - r.y() + m.top() + m.bottom();
}

} // namespace kirro
