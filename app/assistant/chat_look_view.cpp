/*
 * Small helpers for the chat's widgets: a text style, a test for keys that press a control, and
 * thin wrappers for icons, photo decoding and clear backgrounds.
 */
#include "assistant/chat_look_view.h"

#include "assistant/agent.h"
#include "assistant/change_card_view.h"
#include "kit/ui.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace kirro::chat_look {

TextStyle bubbleStyle() { return t(15, 600); }

bool activates(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && e->modifiers() == Qt::NoModifier;
}

void paintSvg(QPainter& p, const QString& markup, qreal stroke, QColor color, const QRectF& box)
{
    paintStrokeIcon(p, markup, stroke, color, box);
}

QImage decoded(const Photo& photo)
{
    // Stays null when the bytes cannot be read as an image; PhotoThumb then paints just its
    // backing.
    QImage img;
    img.loadFromData(photo.bytes);
    return img;
}

QWidget* transparent(QWidget* w)
{
    w->setAutoFillBackground(false);
    return w;
}

} // namespace kirro::chat_look
