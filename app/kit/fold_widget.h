#pragma once
// FoldFloat: floats its child in the pane left of a fold in use (else across
// the window), at most maxWidth wide, sliding to a new place when the window
// changes. Widths seen inside it are the floated width.

#include "kit/fold.h"
#include "kit/motion.h"

#include <QPointer>
#include <QRectF>
#include <optional>
#include <QWidget>

namespace kirro {

class FoldFloat : public QWidget {
    Q_OBJECT
public:
    FoldFloat(qreal maxWidth, qreal margin, bool fill, QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    // The place the float is moving to, and where it is now.
    FloatPlace target() const;
    FloatPlace current() const { return {left_.value(), width_.value()}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    bool hasHeightForWidth() const override { return !fill_; }
    int heightForWidth(int w) const override;

    // Display features of the window; the platform reports none here.
    static void setFeaturesForTest(QList<DisplayFeature> features);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    bool event(QEvent* e) override;

private:
    QSize window() const;
    void retarget(bool jump);
    void place();
    qreal childHeight(qreal width) const;
    qreal maxWidth_;
    qreal margin_;
    bool fill_;
    QPointer<QWidget> child_;
    QPointer<QWidget> watched_;
    Anim left_;
    Anim width_;
};

// The width a view sees: the floated width inside a FoldFloat, else its window's.
qreal mediaWidth(const QWidget* w);
// compact() for a view, by the width it sees.
bool compact(const QWidget* w);

// Hooks through which a page could use a strip along the right edge, keep a
// header clear of a camera cutout, or mark a day shown beside the page. No
// display here has such a strip or cutout and nothing builds the marker, so
// they give their "nothing" answers and pages keep their usual layout.
struct SideStrip {
    QRectF rect;
};
std::optional<SideStrip> sideStrip(const QWidget* context);
std::optional<QRectF> statusCorner(const QWidget* context);
// The header unchanged.
QWidget* besideStatus(const QWidget* context, QWidget* header);

// Would put its child into the side strip; with none it is an empty 0 x 0 box.
class StripAccessory : public QWidget {
    Q_OBJECT
public:
    explicit StripAccessory(QWidget* child, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(0, 0); }
};

struct DayBeside {
    static bool of(const QWidget* context);
};

} // namespace kirro
