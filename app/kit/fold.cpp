/*
 * Works out where a floating sheet goes from the window's size and its display features; a
 * vertical fold narrows the pane only while some fold or hinge is half opened.
 */
#include "kit/fold.h"

#include <algorithm>

namespace kirro {

QList<DisplayFeature> displayFeatures() { return {}; }

std::optional<FoldSpan> verticalFold(QSizeF window, const QList<DisplayFeature>& features)
{
    for (const DisplayFeature& f : features) {
        if (f.type == DisplayFeature::Type::cutout) continue;
        const QRectF b = f.bounds;
        const qreal centre = b.left() + b.width() / 2;
        // In a window of 1000 x 800 the fold must be at least 720 high, under 250 wide and centred
        // between 40 and 960.
        if (b.height() >= 0.9 * window.height() && b.width() < window.width() / 4 && centre > 40 &&
            centre < window.width() - 40)
            return FoldSpan{b.left(), b.right()};
    }
    return std::nullopt;
}

bool foldInUse(const QList<DisplayFeature>& features)
{
    return std::any_of(features.begin(), features.end(), [](const DisplayFeature& f) {
        return f.type != DisplayFeature::Type::cutout && f.state == DisplayFeature::State::halfOpened;
    });
}

FloatPlace foldFloatPlace(QSizeF window, const QList<DisplayFeature>& features, qreal maxWidth, qreal margin)
{
    qreal pane = window.width();
    if (foldInUse(features))
        if (const auto fold = verticalFold(window, features)) pane = fold->left;
    // A pane of 490 with margin 20 and maxWidth 400 gives width 400 at left 45. A pane smaller
    // than its margins gives width 0.
    const qreal width = std::clamp(pane - 2 * margin, 0.0, std::max<qreal>(0, maxWidth));
    return {(pane - width) / 2, width};
}

} // namespace kirro
