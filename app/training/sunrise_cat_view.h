#pragma once
// The celebration of a completed training day.

#include "kit/motion.h"

#include <QWidget>

namespace kirro {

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

} // namespace kirro
