/*
 * Supplies the calendar pages with shared parts: styled widgets, a vertical stacking pass and the
 * wiring that redraws them. The builders hand back raw pointers to the labels, switch and pills
 * inside their boxes; Qt's parent tree owns these, so a page fills them in later without deleting
 * them. Changes in store, nav or settings then reach the page through guarded callbacks that end
 * with it.
 */
#include "views/calendar_page_view.h"

#include "base/guard.h"
#include "kit/flow_layout_widget.h"
#include "kit/page_widget.h"
#include "kit/ui_widget.h"
#include "store/settings.h"
#include "store/store.h"

#include <QBoxLayout>

namespace kirro {

Screen screenOf(Layer layer)
{
    switch (layer) {
    case Layer::food: return Screen::food;
    case Layer::training: return Screen::training;
    case Layer::todos: return Screen::week;
    }
    return Screen::week;
}

TextStyle compactTitleStyle()
{
    TextStyle s = t(34, 800);
    s.height = 1.0;
    s.letterSpacing = -1;
    return s;
}

QWidget* subtitleRow(QWidget* lead, Qt::Alignment leadAlignment, TextLabel** subtitle)
{
    auto* row = new QWidget;
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(10);
    lead->setParent(row);
    *subtitle = new TextLabel({}, t(14, 700, calendarcolors::kMuted), row);
    (*subtitle)->setFit(Fit::elide);
    r->addWidget(lead, 0, leadAlignment);
    r->addWidget(*subtitle, 1);
    return row;
}

LayerTotals layerTotals(int pills, std::function<void(const Layer&)> onLayer, QWidget* parent)
{
    LayerTotals out;
    out.box = new QWidget(parent);
    auto* flow = new FlowLayout(out.box, 8, 8);
    flow->setJustify(true);
    flow->setLineAlignment(Qt::AlignVCenter);
    out.layerSwitch = new LayerSwitch(Layer::todos, std::move(onLayer), out.box);
    // The outer flow has just two items, the switch and this box, so the pills move below the
    // switch as one group.
    auto* pillBox = new QWidget(out.box);
    auto* pf = new FlowLayout(pillBox, 8, 8);
    for (int i = 0; i < pills; ++i) {
        auto* pill = new StatPill({}, {}, {}, pillBox);
        pf->addWidget(pill);
        out.pills.append(pill);
    }
    QSizePolicy hfw(QSizePolicy::Preferred, QSizePolicy::Preferred);
    hfw.setHeightForWidth(true);
    pillBox->setSizePolicy(hfw);
    out.box->setSizePolicy(hfw);
    flow->addWidget(out.layerSwitch);
    flow->addWidget(pillBox);
    return out;
}

// Heights of 40 and 60 with a gap of 10 put the parts at 0 and 50 and return 110: no gap follows
// the last part, and an empty list gives 0. Hidden parts take up room too.
int stackParts(const QList<QWidget*>& parts, int w, int gap, bool apply)
{
    int y = 0;
    for (int i = 0; i < parts.size(); ++i) {
        QWidget* part = parts[i];
        const int h = part->hasHeightForWidth() ? part->heightForWidth(w) : part->sizeHint().height();
        if (apply) part->setGeometry(0, y, w, h);
        y += h;
        if (i + 1 < parts.size()) y += gap;
    }
    return y;
}

void refreshOnChanges(QObject* page, const char* where, Store* store, Nav* nav, Settings* settings,
                      std::function<void()> refresh, std::function<void()> onStore)
{
    // Each handler copies the callback but keeps only the pointer where, so that text must outlive
    // the connections, as a string literal does.
    auto run = [where](const std::function<void()>& f) { return [where, f] { guarded(where, f); }; };
    QObject::connect(store, &Store::notified, page, run(onStore ? onStore : refresh));
    QObject::connect(nav, &Nav::changed, page, run(refresh));
    if (settings) QObject::connect(settings, &Settings::changed, page, run(refresh));
}

} // namespace kirro
