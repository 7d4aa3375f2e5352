#pragma once
// What the month, year and trends pages share: their colours, where a
// layer's days open, the line under the wide title, the layer switch with its
// totals, the compact title, parts stacked down the page and the refresh on
// every change a page shows.

#include "kit/theme.h"
#include "store/nav.h"

#include <QList>
#include <functional>

class QObject;
class QWidget;

namespace kirro {

class LayerSwitch;
class Settings;
class StatPill;
class Store;
class TextLabel;

// Shorthands for the palette colours the pages paint with.
namespace calendarcolors {
inline const QColor kInk = argb(palette::ink);
inline const QColor kMuted = argb(palette::muted);
inline const QColor kVioletDark = argb(palette::deepViolet);
} // namespace calendarcolors

// The page that shows a day of the layer.
Screen screenOf(Layer layer);

// The compact header's big title.
TextStyle compactTitleStyle();

// The row under the wide title: lead (ticks, a bar) at the left, then the
// subtitle, which elides; the subtitle is returned through subtitle.
QWidget* subtitleRow(QWidget* lead, Qt::Alignment leadAlignment, TextLabel** subtitle);

// The wide totals: the layer switch and a row of stat pills, justified, that
// flow to a second line on narrow pages.
struct LayerTotals {
    QWidget* box = nullptr;
    LayerSwitch* layerSwitch = nullptr;
    QList<StatPill*> pills;
};
LayerTotals layerTotals(int pills, std::function<void(const Layer&)> onLayer, QWidget* parent);

// Stacks parts down a page of width w, gap apart, each as tall as it asks at
// that width; sets their geometry only when apply is set. Returns the height.
int stackParts(const QList<QWidget*>& parts, int w, int gap, bool apply);

// Runs refresh, guarded as where, when the journal, the navigation or the
// settings change; onStore, when given, runs in its place for the journal.
void refreshOnChanges(QObject* page, const char* where, Store* store, Nav* nav, Settings* settings,
                      std::function<void()> refresh, std::function<void()> onStore = {});

} // namespace kirro
