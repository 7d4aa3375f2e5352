#pragma once
// FoldFloat: floats its child in the pane left of a fold in use (else across
// the window), at most maxWidth wide, sliding to a new place when the window
// changes. Widths seen inside it are the floated width.

#include "shell/fold.h"
#include "shell/motion.h"

#include <QPointer>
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

} // namespace kirro
