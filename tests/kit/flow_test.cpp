#include "kit/dash.h"
#include "kit/flow_layout_widget.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace kirro {
namespace {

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

} // namespace
} // namespace kirro
