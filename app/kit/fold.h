#pragma once
// Keeping floating sheets clear of a vertical fold or hinge. Linux reports no
// display features, so the window's whole width is the pane; the functions
// take the features so the rules stay testable.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace kirro {

struct DisplayFeature {
    enum class Type { fold, hinge, cutout };
    enum class State { unknown, flat, halfOpened };
    Type type = Type::fold;
    State state = State::unknown;
    QRectF bounds;
};

struct FoldSpan {
    qreal left = 0;
    qreal right = 0;
    bool operator==(const FoldSpan&) const = default;
};

// The features the platform reports for the window (none here).
QList<DisplayFeature> displayFeatures();

std::optional<FoldSpan> verticalFold(QSizeF window, const QList<DisplayFeature>& features);
bool foldInUse(const QList<DisplayFeature>& features);

struct FloatPlace {
    qreal left = 0;
    qreal width = 0;
    bool operator==(const FloatPlace&) const = default;
};

// Where a FoldFloat puts its child: centred in the pane left of a fold in use
// (else the window), at most maxWidth wide, margin from the pane's edges.
FloatPlace foldFloatPlace(QSizeF window, const QList<DisplayFeature>& features, qreal maxWidth, qreal margin);

} // namespace kirro
