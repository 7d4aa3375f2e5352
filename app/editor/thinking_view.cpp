/*
 * Draws three dots whose heights all derive from one animation value: showing the widget starts a
 * run from 0 to 1, frames trigger repaints, and the finish callback starts the next run while the
 * widget stays visible.
 */
#include "editor/thinking_view.h"

#include "kit/theme.h"

#include <QPainter>
#include <cmath>

namespace kirro {

namespace {
constexpr int kLoopMs = 800;
constexpr QRgb kDots[3] = {0xFF6D4AFF, 0xFFFF8A3D, 0xFFFFD43B};
} // namespace

Thinking::Thinking(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    a_.setOnFrame([this] { update(); });
    a_.setOnFinished([this] { loop(); });
    a_.jumpTo(0);
}

Thinking::~Thinking() = default;

qreal Thinking::lift(int dot, qreal v)
{
    // Each dot trails the one before by 0.15 of a loop. fmod keeps the sign, so dot 1 at v = 0
    // gives -0.15, which wraps to 0.85.
    qreal p = std::fmod(v - 0.15 * dot, 1.0);
    if (p < 0) p += 1;
    return 8 * std::sin(M_PI * p);
}

qreal Thinking::phase() const { return a_.value(); }

void Thinking::setPhaseForTest(qreal v)
{
    // From here on loop() and hideEvent() leave the value alone; nothing clears the flag.
    fixed_ = true;
    a_.jumpTo(v);
    update();
}

void Thinking::loop()
{
    // Repeats from 0 while shown; the dots stand still with reduced motion.
    if (fixed_ || !isVisible() || reducedMotion()) return;
    a_.jumpTo(0);
    a_.animateTo(1, kLoopMs, linearCurve());
}

void Thinking::showEvent(QShowEvent*) { loop(); }

void Thinking::hideEvent(QHideEvent*)
{
    if (!fixed_) a_.jumpTo(0);
}

void Thinking::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal v = a_.value();
    for (int i = 0; i < 3; ++i) {
        const qreal x = 14 + i * (10 + 6);
        // The peak lift of 8 still leaves 6 px above the dot.
        const qreal y = 14 - lift(i, v);
        p.setBrush(argb(kDots[i]));
        p.drawEllipse(QRectF(x, y, 10, 10));
    }
}

} // namespace kirro
