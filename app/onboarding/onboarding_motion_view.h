#pragma once
// The entrance and bob motions of the onboarding kit.

#include "base/clock.h"
#include "kit/motion.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace kirro {

// Shows its child after an entrance (pop: scale and fade; drop: fall, turn
// and fade) or bobbing forever; the moving child is painted from a grab and
// the live child is shown at rest.
class Motion : public QWidget {
    Q_OBJECT
public:
    enum class Kind { pop, drop, bob };
    Motion(QWidget* child, Kind kind, int delayMs = 0, QWidget* parent = nullptr);
    // Bob: height, period each way, starting phase (0 to 1).
    void setBob(qreal height, int periodMs, qreal phase);
    QWidget* child() const { return child_; }
    // At rest: the live child is shown untransformed.
    bool atRest() const;
    // For tests and painting: opacity, offset, scale and turn now.
    struct Pose {
        qreal opacity = 1, dy = 0, scale = 1, radians = 0;
    };
    Pose pose() const;
    // The hidden child painted something new (a picture that finished
    // loading): the moving copy is taken again.
    void retake();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void start();
    void snapshot();
    void bobLeg();
    void frame();
    QWidget* child_;
    Kind kind_;
    int delay_;
    bool started_ = false;
    Anim t_;
    qreal bobHeight_ = 5;
    int bobPeriod_ = 1600;
    qreal bobPhase_ = 0;
    bool bobUp_ = true;
    // The live child is hidden and a copy moves in its place.
    bool moving_ = false;
    bool running_ = false; // start() ran: the moving copy is on show
    bool snapping_ = false;
    QPixmap grab_;
};

} // namespace kirro
