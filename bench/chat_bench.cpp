// The chat panel over a conversation of 200 turns, each reply with two food
// cards: opening the panel to its first paint (target: under 16 ms) and one
// more turn (the question and its reply) to the repainted panel, without
// rebuilding the list (target: under 2 ms). Rows are made only near the view,
// so neither grows with the conversation. Also one frame of the panel's
// blurred opening motion.
// The open is a real first open: each round makes a new panel in a window
// already on screen, lays it out (the rows in view made and measured) and
// paints it once; the round counts that the panel was painted. Its floor:
// the same panel painted once more (BM_ChatRepaintOnly); the rest is making
// the panel's widgets and its rows.
// Floor of the append: BM_ChatRepaintOnly (the panel painted once) plus
// making the two new rows (BM_ChatAppendReplyNoPaint, the append alone).
// Under `taskset -c 2-7` on the shared machine, five runs taken in turns with
// the code before at a load of 2.9 to 3.3: the append 1.13-1.24 ms of
// processor time against 1.92-2.51 ms before; the repaint alone 0.23-0.25 ms
// (0.40-0.63 before) and the append without painting 0.51-0.83 ms
// (0.92-1.39 before); the open 2.7-3.1 ms against 3.5-4.5 ms (the code
// before measured with this benchmark). The gains: a bubble paints its laid
// out text and makes its selectable text view only once the pointer comes
// over it (the view measured while hidden also made every wrapped bubble too
// tall); the scroll bar keeps the bands of its picture that did not change;
// the header's and composer's icons and the cards' macro dots are drawn from
// kept pictures; a panel made before it is laid out places no rows until it
// has its size. What is left over the floor is the first paint of the two
// new rows (the cards' pictures, the bubbles' text).

#include "assistant/agent.h"
#include "assistant/chat_panel_view.h"
#include "kit/theme.h"
#include "shell/chat_host_view.h"
#include "store/settings.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace kirro;

namespace {

struct Conversation {
    QTemporaryDir dir;
    Store store{dir.path()};
    Settings settings{dir.filePath("settings.json")};
    Chat chat{[] {}, settings, store, [] { return Viewing{today(), Screen::week}; }};
    // The fake server's day, read once: reading the clock is not the panel's work.
    const QDate day = today();
    int turn = 0;

    // `turns` turns, said before anything watches them.
    explicit Conversation(int turns)
    {
        loadKitFonts(); // the app's own fonts, as the running app paints with them
        settings.provider = Provider::kirro;
        settings.tokenGetter = [] { return std::optional<QString>(QStringLiteral("token")); };
        // Replies come back at once, as the server would send them.
        chat.serverTurn = [this](const QList<Photo>&) {
            ChatMessage row;
            row.text = QStringLiteral("Logged breakfast number %1. Good start to the day!").arg(turn);
            Change food;
            food.kind = ChangeKind::food;
            food.verb = QStringLiteral("added");
            food.title = QStringLiteral("Breakfast");
            food.date = day;
            food.lines = {QStringLiteral("eggs 140kcal P12 C1 F10"), QStringLiteral("toast 90kcal P3 C15 F1")};
            Change todo;
            todo.kind = ChangeKind::todo;
            todo.verb = QStringLiteral("checked");
            todo.lines = {QStringLiteral("Buy oats")};
            row.changes = {food, todo};
            row.undoToken = QStringLiteral("u%1").arg(turn);
            chat.reply(row);
            chat.endTurn();
        };
        for (int i = 0; i < turns; ++i) say();
    }
    void say() { chat.send(QStringLiteral("2 eggs and toast for breakfast, turn %1").arg(++turn)); }
};

// The panel at its usual size, shown and laid out.
void showPanel(ChatPanel& panel)
{
    panel.resize(400, 814);
    panel.show();
    QApplication::processEvents();
}

// What the event loop does after the frame (rows let go are deleted) is not
// on the way to it.
void settleUntimed(benchmark::State& state)
{
    state.PauseTiming();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
}

// Counts the paints a widget gets.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void BM_ChatOpenToFirstPaint(benchmark::State& state)
{
    Conversation c(200);
    // The window the panel opens in, already on screen.
    QWidget window;
    window.resize(400, 814);
    window.show();
    QApplication::processEvents();
    int rows = 0, painted = 0;
    for (auto _ : state) {
        auto* panel = new ChatPanel(&c.chat, [] {}, true, &window);
        PaintCount count;
        panel->installEventFilter(&count);
        panel->setGeometry(0, 0, 400, 814);
        panel->show();
        panel->repaint();
        state.PauseTiming();
        rows = panel->rowsBuilt();
        painted += count.paints > 0 ? 1 : 0;
        delete panel;
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    // 1 when every round painted the panel.
    state.counters["painted"] = double(painted) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_ChatOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_ChatAppendReply(benchmark::State& state)
{
    Conversation c(200);
    ChatPanel panel(&c.chat, [] {}, true);
    showPanel(panel);
    for (auto _ : state) {
        c.say(); // the panel updates on the notifications
        panel.repaint();
        settleUntimed(state);
    }
    state.counters["rows"] = double(panel.rowsBuilt());
}
BENCHMARK(BM_ChatAppendReply)->Unit(benchmark::kMillisecond);

// For comparison: a repaint of the same panel with nothing new.
void BM_ChatRepaintOnly(benchmark::State& state)
{
    Conversation c(200);
    ChatPanel panel(&c.chat, [] {}, true);
    showPanel(panel);
    for (auto _ : state) panel.repaint();
}
BENCHMARK(BM_ChatRepaintOnly)->Unit(benchmark::kMillisecond);

void BM_ChatAppendReplyNoPaint(benchmark::State& state)
{
    Conversation c(200);
    ChatPanel panel(&c.chat, [] {}, true);
    showPanel(panel);
    for (auto _ : state) {
        c.say();
        settleUntimed(state);
    }
}
BENCHMARK(BM_ChatAppendReplyNoPaint)->Unit(benchmark::kMillisecond);

// One frame of the opening motion: the grabbed panel blurred by 6 units
// (half open), moved, scaled and faded.
void BM_ChatMotionFrame(benchmark::State& state)
{
    Conversation c(20);
    QWidget window;
    window.resize(1280, 860);
    ChatHost host(&c.chat, [] {}, &window);
    host.place(QRect(1280 - 20 - 400, 20, 400, 860 - 20 - 26));
    window.show();
    host.setState(true, 0.5, true);
    QApplication::processEvents();
    for (auto _ : state) host.repaint();
}
BENCHMARK(BM_ChatMotionFrame)->Unit(benchmark::kMillisecond);

} // namespace
