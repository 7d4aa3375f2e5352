#pragma once
// The comparison of two training days, opened from the week panel: day
// cards, totals with their changes and exercise rows side by side.

#include <QDate>
#include <functional>

class QWidget;

namespace kirro {

class Store;

// Orders the dates itself; onClosed runs once the comparison is closed.
QWidget* showCompare(QWidget* context, Store& store, QDate a, QDate b, std::function<void()> onClosed = {});

} // namespace kirro
