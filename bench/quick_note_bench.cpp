// One keystroke in a 200-line highlighted note: only the edited line is
// styled again. Target: under 1 ms a keystroke.

#include "editor/note_highlight.h"
#include "editor/quick_note_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

using namespace kirro;

// Lines are joined without a trailing newline, so block n of the document is line i = n. Every
// tenth one, from 0, is the heading and the other 180 are food rows.
QString note200()
{
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        if (i % 10 == 0) lines << QStringLiteral("Lunch:");
        else lines << QStringLiteral("  soup with bread 350kcal 12g protein %1").arg(i);
    }
    return lines.join(QLatin1Char('\n'));
}

// The returned function holds a reference to `calls`, so the counter must outlive the controller
// that is given it. The heading test looks at the whole line and wins over the token tests; in a
// food row "350kcal" gets the number style, "12g" the detail style and "soup" none.
StyleFor counting(qint64& calls)
{
    return [&calls](const QString& line, const QString& token) -> std::optional<TextStyle> {
        ++calls;
        if (line.endsWith(QLatin1Char(':'))) return noteHeading();
        if (token.endsWith(QLatin1String("kcal"))) return noteNumber();
        if (token.endsWith(QLatin1Char('g'))) return noteDetail();
        return std::nullopt;
    };
}

// The document alone: the highlighter's share of a keystroke.
void BM_HighlightOneKeystroke(benchmark::State& state)
{
    qint64 calls = 0;
    HighlightController hc(counting(calls), note200());
    // Block 101 is a food row (101 % 10 is 1), so the edit falls on a line whose tokens are tested
    // one by one.
    QTextCursor c(hc.document()->findBlockByNumber(101));
    c.movePosition(QTextCursor::EndOfBlock);
    // Drops any calls made during set-up, so the counter covers the timed edits alone.
    calls = 0;
    qint64 strokes = 0;
    for (auto _ : state) {
        c.insertText(QStringLiteral("x"));
        // Takes the letter back, so the line is the same length at the start of each round.
        c.deletePreviousChar();
        strokes += 2;
    }
    state.counters["style_calls_per_keystroke"] = double(calls) / double(strokes);
}
BENCHMARK(BM_HighlightOneKeystroke)->Unit(benchmark::kMicrosecond);

// A key press through the note's field: the editor, the highlighter and
// the layout of the changed line (no painting).
void BM_NoteFieldKeystroke(benchmark::State& state)
{
    qint64 calls = 0;
    HighlightController hc(counting(calls), note200());
    TextNote note(&hc);
    note.resize(600, 4000);
    NoteField* f = note.field();
    QTextCursor c(hc.document()->findBlockByNumber(101));
    c.movePosition(QTextCursor::EndOfBlock);
    f->setTextCursor(c);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(f, &press);
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(f, &back);
    }
    // A round is two key presses: the time shown is for the pair, the item rate for single keys.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NoteFieldKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
