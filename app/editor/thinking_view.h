#pragma once
// Three hopping dots while a reply or a drawing is pending.

#include "kit/motion.h"

#include <QWidget>

namespace kirro {

class Thinking : public QWidget {
    Q_OBJECT
public:
    explicit Thinking(QWidget* parent = nullptr);
    ~Thinking() override;

    // How far dot i (0, 1, 2) is lifted, in px, when the loop is at v (0..1).
    static qreal lift(int dot, qreal v);
    // The loop's current value.
    qreal phase() const;
    // Shows the dots at loop value v; for tests and screenshots.
    void setPhaseForTest(qreal v);

    QSize sizeHint() const override { return QSize(14 + 3 * 10 + 2 * 6 + 14, 14 + 10 + 14); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void loop();
    Anim a_;
    bool fixed_ = false;
};

} // namespace kirro
