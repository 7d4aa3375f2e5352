// Hosts one Outline for one date on a card-coloured ground, until a page
// hosts it; not a test.
//   outline_harness                     a window over the journal in TAVELIN_DIR
//                                       (or an in-memory one), today's date
//   outline_harness --shots DIR [LANG]  renders the states into DIR/outline-*.png
#include "editor/outline_view.h"

#include "kit/theme.h"
#include "l10n/app_localizations.h"
#include "store/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <cstdio>

using namespace kirro;

namespace {

// Paints plain white whatever the palette says, so the pictures don't depend on the desktop's
// colours.
class Ground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
    }
};

void seedSample(Store& store, QDate date)
{
    QList<Item>& items = store.day(date).items;
    // A day that already has rows is left as it is.
    if (!items.isEmpty()) return;
    auto add = [&](const QString& text, int depth, bool note = false, bool done = false) {
        items.append(Item(text, Item::Opts{.depth = depth, .done = done, .note = note}));
    };
    // shots() picks rows by position in this list: 1 is "Plan the week", 2 the train, 4 the note
    // about the meeting room. Moving rows here changes what the pictures show.
    add("Call the plumber about the kitchen tap", 0, false, true);
    add("Plan the week", 0);
    add("Book the train for Thursday", 1);
    add("Ask Sam about the slides, and whether the meeting moves to the afternoon", 1, false, true);
    add("The meeting room on the second floor is free after three", 2, true);
    add("Reading", 0, true);
    add("Two chapters before bed", 1);
}

// ground is held by value and owns the rest through Qt's parent links, so area and outline are
// borrowed pointers that die with it. The Outline is built on the Store passed in, and callers
// declare that store first so that it goes last.
struct Window {
    Ground ground;
    QScrollArea* area = nullptr;
    Outline* outline = nullptr;

    Window(Store& store, QDate date, int width, bool compact)
    {
        auto* lay = new QVBoxLayout(&ground);
        lay->setContentsMargins(0, 20, 0, 20);
        area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        // The inner widget follows the width of the viewport, so rows are laid out for the
        // window's width rather than scrolled sideways.
        area->setWidgetResizable(true);
        auto* inner = new Ground;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 0, 0, 0);
        outline = new Outline(store, date);
        outline->setCompact(compact);
        outline->setPadding(compact ? 16 : 26);
        col->addWidget(outline);
        // The stretch takes up the spare height and keeps a short outline at the top.
        col->addStretch();
        area->setWidget(inner);
        lay->addWidget(area);
        ground.resize(width, 520);
    }
};

void shot(Window& w, const QString& path)
{
    w.ground.show();
    // Showing, layout and focus changes arrive as events, some of them posted by earlier ones, so
    // several rounds run before the picture is taken.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const QPixmap pm = w.ground.grab();
    // A failed save is reported and the remaining pictures are still made.
    if (!pm.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A finger held on a row past the long press and lifted: the row menu opens.
void holdRow(Outline* outline, int id)
{
    // Static, so that one device serves the whole run and is not destroyed while Qt may still
    // refer to it after a call.
    static QPointingDevice finger(QStringLiteral("harness finger"), 1, QInputDevice::DeviceType::TouchScreen,
                                  QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
    QWidget* row = outline->rowWidget(id);
    // 120 px into the row at half its height, in global coordinates; the event needs the position
    // relative to the window as well.
    const QPointF at = row->mapToGlobal(QPointF(120, row->height() / 2.0));
    auto send = [&](QEvent::Type type, QEventPoint::State state) {
        QTouchEvent e(type, &finger, Qt::NoModifier, {QEventPoint(1, state, outline->window()->mapFromGlobal(at), at)});
        QApplication::sendEvent(outline, &e);
        QApplication::processEvents();
    };
    send(QEvent::TouchBegin, QEventPoint::State::Pressed);
    // The finger rests in real time while events keep running. A blocking sleep would pass the
    // same 450 ms without letting a long-press timer fire before the lift.
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 450) QApplication::processEvents(QEventLoop::AllEvents, 20);
    send(QEvent::TouchEnd, QEventPoint::State::Released);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

int shots(const QString& dir, const QString& lang)
{
    // Set before any widget exists, so that texts read during construction are already in this
    // language.
    setL10n(lang);
    // English files carry no suffix; with "de" the wide range picture becomes
    // outline-wide-range-de.png.
    const QString suffix = lang == QLatin1String("en") ? QString() : QLatin1Char('-') + lang;
    // A fixed date keeps the pictures from changing with the day they are made.
    const QDate date(2026, 3, 10);
    for (const bool compact : {false, true}) {
        // A new store for each width, so both start from the same sample rows and nothing done in
        // the first pass carries over.
        Store store{QString()};
        seedSample(store, date);
        Window w(store, date, compact ? 380 : 640, compact);
        const QString kind = compact ? QStringLiteral("compact") : QStringLiteral("wide");
        w.ground.show();
        w.ground.activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the key presses below
        // need a receiver.
        QApplication::setActiveWindow(&w.ground);
        QList<Item>& items = store.day(date).items;
        w.outline->focusRow(items[2].id, 8);
        shot(w, QStringLiteral("%1/outline-%2%3.png").arg(dir, kind, suffix));
        w.outline->focusRow(items[1].id, std::nullopt);
        // Three Shift+Down presses from "Plan the week" extend the selection. The focus widget is
        // looked up for each press, as a press may move the focus.
        for (int i = 0; i < 3; ++i) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &down);
        }
        shot(w, QStringLiteral("%1/outline-%2-range%3.png").arg(dir, kind, suffix));
        if (!compact) {
            // The row menu over a held row, then the page scrolled under it.
            w.ground.resize(640, 300);
            holdRow(w.outline, items[4].id);
            shot(w, QStringLiteral("%1/outline-%2-menu%3.png").arg(dir, kind, suffix));
            w.area->verticalScrollBar()->setValue(70);
            shot(w, QStringLiteral("%1/outline-%2-menu-scrolled%3.png").arg(dir, kind, suffix));
        }
    }
    // Nothing is seeded here, so the outline shows a day without rows.
    Store empty{QString()};
    Window w(empty, QDate(2026, 3, 11), 640, false);
    w.outline->focusGhost();
    shot(w, QStringLiteral("%1/outline-empty%2.png").arg(dir, suffix));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object comes first, since fonts and widgets need it.
    QApplication app(argc, argv);
    loadKitFonts();
    QApplication::setFont(t(14).font());
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--shots"))
        return shots(args[2], args.size() >= 4 ? args[3] : QStringLiteral("en"));

    // One answer decides two things: with a directory the store on disk is opened and its rows
    // stay untouched, without one the sample is seeded.
    const auto dir = Store::defaultImportDir();
    Store store(dir ? Store::defaultDataDir() : QString());
    const QDate date = QDate::currentDate();
    if (!dir) seedSample(store, date);
    Window w(store, date, 640, false);
    w.ground.setWindowTitle(QStringLiteral("Outline"));
    w.ground.show();
    w.outline->focusGhost();
    return app.exec();
}
