/*
 * Checks the flow layout's line breaking and placement, and the geometry and painting of dashed
 * paths. The layout tests give widgets of fixed size hints to a FlowLayout and compare its answers
 * with sums done by hand, without showing a window. The dash tests first check where dashedPath
 * cuts a path, then use that same function as the reference for strokeDashed, so an error in the
 * cutting has to be caught by the first two.
 */
#include "kit/dash.h"
#include "kit/flow_layout_widget.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kirro {
namespace {

// Reports a chosen size hint, so the layout sums do not depend on fonts or style. The host passed
// as parent deletes it.
class Fixed : public QWidget {
public:
    explicit Fixed(QSize s, QWidget* parent) : QWidget(parent), s_(s) {}
    QSize sizeHint() const override { return s_; }

private:
    QSize s_;
};

TEST(FlowLayout, WrapsWhenTheNextItemDoesNotFit)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 12, 4);
    auto* a = new Fixed(QSize(100, 30), &host);
    auto* b = new Fixed(QSize(80, 20), &host);
    flow->addWidget(a);
    flow->addWidget(b);
    struct Case {
        int width;
        int lines;
        int height;
    };
    // One line needs 100 + 12 + 80 = 192, so 192 just fits and 191 wraps. Wrapped, the two line
    // heights add up with the vertical gap of 4 between them.
    for (const Case c : {Case{192, 1, 30}, Case{191, 2, 30 + 4 + 20}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(flow->lineCount(c.width), c.lines);
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
    }
}

TEST(FlowLayout, JustifiedLinePushesItemsToBothEndsAndAlignsBottoms)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 12, 4);
    flow->setJustify(true);
    flow->setLineAlignment(Qt::AlignBottom);
    auto* a = new Fixed(QSize(100, 30), &host);
    auto* b = new Fixed(QSize(80, 20), &host);
    flow->addWidget(a);
    flow->addWidget(b);
    flow->setGeometry(QRect(0, 0, 300, 30));
    EXPECT_EQ(a->geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(b->geometry(), QRect(220, 10, 80, 20));
}

TEST(Dash, DashesStartAtThePathStartAndRepeat)
{
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(25, 0);
    const QPainterPath d = dashedPath(line, 6, 4);
    const QList<QPolygonF> parts = d.toSubpathPolygons();
    // The pattern repeats every 6 + 4 = 10, so dashes start at 0, 10 and 20. The last would reach
    // 26 but is cut at the path's end, 25.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].first(), QPointF(0, 0));
    EXPECT_EQ(parts[0].last(), QPointF(6, 0));
    EXPECT_EQ(parts[1].first(), QPointF(10, 0));
    EXPECT_EQ(parts[2].first(), QPointF(20, 0));
    EXPECT_EQ(parts[2].last(), QPointF(25, 0));
}

TEST(Dash, ADashRunsAroundACorner)
{
    QPainterPath corner;
    corner.moveTo(0, 0);
    corner.lineTo(4, 0);
    corner.lineTo(4, 10);
    const QList<QPolygonF> parts = dashedPath(corner, 6, 4).toSubpathPolygons();
    ASSERT_GE(parts.size(), 1);
    // The first dash covers 4 px along x and 2 px down.
    EXPECT_EQ(parts[0].last(), QPointF(4, 2));
}

// The dashes go to the painter in two ways (straight ones as lines, bent
// ones as paths); either way they must cover what stroking every dash as a
// path covers, with anti-aliased edges that differ by a few levels at most.
TEST(Dash, PaintsWhatStrokingEachDashPaints)
{
    QPainterPath box;
    box.addRoundedRect(QRectF(10.75, 8.25, 38.5, 150.5), 10, 10);
    QPainterPath line;
    line.moveTo(3, 180.5);
    line.lineTo(57.5, 180.5);
    struct Case {
        const char* what;
        QPainterPath path;
        Dash dash;
    };
    // The translucent case shows up overlaps: its green of 27 at alpha 140 leaves about 130 on
    // white when painted once, but about 73 when painted twice.
    for (const Case& c : {Case{"rounded box", box, Dash{4, 3, 1.5, QColor(0x9C, 0x95, 0xB8)}},
                          Case{"line", line, Dash{5, 4, 2, QColor(0x4B, 0x2E, 0xD1)}},
                          Case{"translucent box", box, Dash{6, 4, 2, QColor(30, 27, 46, 140)}}}) {
        SCOPED_TRACE(c.what);
        QImage drawn(64, 192, QImage::Format_ARGB32_Premultiplied);
        QImage stroked = drawn;
        drawn.fill(Qt::white);
        stroked.fill(Qt::white);
        {
            QPainter p(&drawn);
            p.setRenderHint(QPainter::Antialiasing);
            strokeDashed(p, c.path, c.dash);
        }
        {
            QPainter p(&stroked);
            p.setRenderHint(QPainter::Antialiasing);
            QPen pen(c.dash.color, c.dash.width);
            // QPen's default square cap would lengthen each dash by half the pen width at both
            // ends, turning 4 on and 3 off at width 1.5 into 5.5 and 1.5.
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.drawPath(dashedPath(c.path, c.dash.on, c.dash.off));
        }
        int worst = 0;
        qint64 inkDrawn = 0, inkStroked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = stroked.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                // Green's distance from the white ground serves as the amount of ink, so untouched
                // pixels add nothing.
                inkDrawn += 255 - qGreen(a);
                inkStroked += 255 - qGreen(b);
            }
        EXPECT_LE(worst, 24);
        // The total catches what the per-pixel limit misses, such as many small differences that
        // all lean the same way.
        EXPECT_NEAR(double(inkDrawn), double(inkStroked), double(inkStroked) * 0.01);
    }
}

} // namespace
} // namespace kirro
