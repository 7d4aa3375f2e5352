/*
 * Keeps a blinking caret as a child widget placed after the last wrapped line of a text. caretPos
 * works out its spot from the lines the text wraps into; setText and resizes both move the caret
 * there. heightForWidth asks caretPos too, so the widget grows when the caret needs a line of its
 * own.
 */
#include "onboarding/onboarding_caret_view.h"

#include "base/guard.h"
#include "kit/ui.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kirro {

Caret::Caret(QWidget* parent) : QWidget(parent)
{
    setFixedSize(4, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // On the process clock, so a driven clock drives the blink in tests.
    blink_ = new Timer(500, false, [this] {
        guarded("caret", [this] {
            lit_ = !lit_;
            update();
        });
    }, this);
    blink_->start();
}

bool Caret::blinking() const { return blink_->isActive(); }

void Caret::paintEvent(QPaintEvent*)
{
    if (!lit_) return;
    QPainter p(this);
    p.fillRect(QRectF(2, 0, 2, 20), argb(palette::violet));
}

CaretText::CaretText(const TextStyle& style, QWidget* parent) : QWidget(parent), style_(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    caret_ = new Caret(this);
}

void CaretText::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    // A new text at the same width brings no resize event, so the caret is moved here as well.
    caret_->move(caretPos(width()));
    update();
}

QStringList CaretText::lines(int width) const
{
    // A width of 0 or less, as before the first layout, wraps as 1.
    return wrapText(text_, style_, std::max(1, width));
}

QPoint CaretText::caretPos(int width) const
{
    const QStringList ls = lines(width);
    const qreal lh = style_.lineHeight();
    const qreal x = QFontMetricsF(style_.font()).horizontalAdvance(ls.isEmpty() ? QString() : ls.last());
    const int last = std::max<int>(0, int(ls.size()) - 1);
    // With a line height of 24 and two lines, y is 24 + 2 = 26. If the last line is 198 wide in a
    // width of 200, 198 + 4 is too much and the caret goes to (0, 50).
    const qreal y = last * lh + (lh - 20) / 2;
    // No room after the last word: the caret starts the next line.
    if (!text_.isEmpty() && x + caret_->width() > width) return QPoint(0, int(std::round(y + lh)));
    return QPoint(int(std::round(x)), int(std::round(y)));
}

int CaretText::heightForWidth(int w) const
{
    // Empty text still takes one row, which holds the caret.
    const int rows = std::max<int>(1, int(lines(w).size()));
    return std::max(int(std::ceil(rows * style_.lineHeight())), caretPos(w).y() + 20);
}

QSize CaretText::sizeHint() const
{
    // The caret's width is added so that a single line at this width doesn't push it down.
    const int w = int(std::ceil(QFontMetricsF(style_.font()).horizontalAdvance(text_))) + caret_->width();
    return QSize(w, heightForWidth(w));
}

QSize CaretText::minimumSizeHint() const { return QSize(caret_->width(), int(std::ceil(style_.lineHeight()))); }

void CaretText::resizeEvent(QResizeEvent*) { caret_->move(caretPos(width())); }

void CaretText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintText(p, QRectF(rect()), text_, style_, Qt::AlignLeft | Qt::AlignTop, Fit::wrap);
}


} // namespace kirro
