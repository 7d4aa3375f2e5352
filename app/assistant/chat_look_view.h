#pragma once
// What the chat panel's rows, composer and panel share: the measures of a
// bubble and its text, the icons they have in common and a few small helpers.

#include "kit/ui_widget.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QRgb>

class QKeyEvent;
class QPainter;
class QWidget;

namespace kirro {

struct Photo;

namespace chat_look {

inline const char* const kCross = R"(<path d="M18 6 6 18M6 6l12 12"/>)";

inline constexpr QRgb kWarn = 0xFF8A3300;
inline constexpr int kSide = 16;

inline constexpr qreal kBubblePadX = 14;
inline constexpr qreal kBubblePadY = 9;
inline constexpr qreal kBubbleDrop = 3;

TextStyle bubbleStyle();

// Space, Return and Enter without modifiers press the panel's controls.
bool activates(const QKeyEvent* e);
void paintSvg(QPainter& p, const QString& markup, qreal stroke, QColor color, const QRectF& box);
QImage decoded(const Photo& photo);
QWidget* transparent(QWidget* w);

} // namespace chat_look

} // namespace kirro
