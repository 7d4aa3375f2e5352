/*
 * Turns plain values into what the kit's widgets show: shortcut, amount and date texts, SVG
 * documents, and the geometry of the pop-out picture. The functions keep no state between calls,
 * so they need no set order. The one natural chain is the pop-out's: visibleBounds() finds the
 * opaque part of a picture, and the size of that part feeds popOutTarget().
 */
#include "kit/ui.h"
#include "kit/theme.h"

#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace kirro {

bool CmdKey::accepts(const QKeyEvent* e) const
{
    if (!e || e->type() != QEvent::KeyPress) return false;
    if (e->key() != key) return false;
    // Ctrl with a keypad digit matches like the same digit on the main row, since both report the
    // same key().
    const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
    return (m & Qt::ControlModifier) && !(m & (Qt::ShiftModifier | Qt::MetaModifier | Qt::AltModifier));
}

QString cmd() { return QStringLiteral("Ctrl+"); }

QString keyNames(QString text) { return text.replace(QChar(0x21E7), QStringLiteral("Shift+")); }

QString grams(double value)
{
    // 12.5 gives "13" and 3.0 gives "3", while 3.25 goes on to oneDecimal().
    if (std::abs(value) >= 10 || value == std::trunc(value)) {
        // Halves away from zero.
        const double r = std::round(value);
        return QString::number(qint64(r));
    }
    return oneDecimal(value);
}

QString rangeLabel(QDate start)
{
    // Both ends are inclusive, so six days on makes seven; start is taken as given, not moved to a
    // week's first day.
    return dayMonthRange(start, addDays(start, 6));
}

QString strokeIconSvg(const QString& markup, qreal strokeWidth, QColor color)
{
    // Two zero-padded digits per channel; alpha is dropped, so a translucent colour strokes
    // opaque.
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(color.red(), 2, 16, QChar('0'))
                            .arg(color.green(), 2, 16, QChar('0'))
                            .arg(color.blue(), 2, 16, QChar('0'));
    // One arg() call fills all three places in a single pass, so a "%1" inside markup stays as it
    // is.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"%1\" "
                          "stroke-width=\"%2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">%3</svg>")
        .arg(hex.toLower(), QString::number(strokeWidth), markup);
}

QString flameSvg()
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"6 1 12 17\" fill=\"#FF7A1A\" stroke=\"#8A3300\" "
                          "stroke-width=\"1.3\" stroke-linejoin=\"round\"><path d=\"M12 2s5 5 5 10a5 5 0 0 1-10 0c0-2 1-4 "
                          "2-5 0 2 1 3 2 3 0-3-1-5 1-8Z\"/></svg>");
}

QString sparkleSvg(const QString& stroke)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"#FFD43B\" stroke=\"%1\" "
                          "stroke-width=\"1.5\" stroke-linejoin=\"round\"><path d=\"M12 2l2.2 6.2L20 10l-5.8 1.8L12 18l-2.2-6.2L4 "
                          "10l5.8-1.8Z\"/><path d=\"M19 15l.9 2.1L22 18l-2.1.9L19 21l-.9-2.1L16 18l2.1-.9Z\"/></svg>")
        .arg(stroke.toHtmlEscaped());
}

std::optional<QRect> visibleBounds(const QImage& image)
{
    // This format fixes the byte order on any machine, with alpha as the fourth byte of each
    // pixel.
    const QImage img = image.convertToFormat(QImage::Format_RGBA8888);
    int minX = img.width(), minY = img.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            if (row[x * 4 + 3] > 23) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // maxX still at -1 means no pixel passed, which covers a null image too.
    if (maxX < 0) return std::nullopt;
    return QRect(QPoint(minX, minY), QPoint(maxX, maxY)); // inclusive corners: (max + 1) exclusive
}

QRectF popOutTarget(QSizeF bounds, qreal size)
{
    const qreal h = 1.35 * size;
    // Both sides of bounds must be above zero. With size 100 and bounds 200 x 100 the scale is
    // min(0.6, 1.35) = 0.6, giving a 120 x 60 picture at (-10, 75).
    const qreal scale = std::min(size * 1.2 / bounds.width(), h / bounds.height());
    const qreal w = bounds.width() * scale, th = bounds.height() * scale;
    return QRectF(size / 2 - w / 2, h - th, w, th);
}

QString diffText(int diff)
{
    return diff >= 0 ? QStringLiteral("+%1").arg(diff) : QString::number(diff);
}

void paintFocusRing(QPainter& p, const QRectF& r, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(argb(palette::violet), 2));
    // The pen is 2 wide and centred on its path, so the inset of 1 puts its outer edge on r.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

} // namespace kirro
