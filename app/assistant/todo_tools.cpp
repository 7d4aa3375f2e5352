// add_todo, check_todo and edit_todo: they change a day's outline rows in
// place; a row's subtree (the rows below it that are deeper) goes with it.

#include "assistant/agent_tools.h"
#include "assistant/tool_args.h"
#include "base/js_regex.h"
#include "store/store.h"

namespace kirro {

using namespace tools;

namespace {

// Finds rows of a day's outline by their text and adds, checks, rewords, moves or removes them.
// The outline is a flat list in which depth alone makes the tree, so row order must be kept and a
// subtree is handled as one unbroken slice. An edit runs in a fixed order: read the arguments,
// find the row, touch the day, alter it, report it with changed, and append a Change to changes_.
// A failed lookup throws ToolError before the day is touched, so it leaves the outline as it was.
QString key(const Item& it)
{
    return jsTrim(it.text).toLower();
}

// One past the last row of the subtree at i.
qsizetype subtreeEnd(const QList<Item>& items, qsizetype i)
{
    // Starting at i + 1 makes a row without children a subtree of one. With depths 0 1 2 1 0, row
    // 0 ends at 4 and row 1 ends at 3.
    qsizetype j = i + 1;
    while (j < items.size() && items[j].depth > items[i].depth) ++j;
    return j;
}

QString indented(const Item& it)
{
    // Two spaces per level, so depth 2 is indented by four; a negative depth counts as 0.
    return QString(2 * std::max(it.depth, 0), QLatin1Char(' ')) + QStringLiteral("- ") + it.text;
}

// Exact text first, then a row holding the query (open ones first), then
// the row holding most of the query's words, when it holds at least half.
std::optional<qsizetype> bestMatch(const QList<Item>& items, const QList<qsizetype>& rows, const QString& query)
{
    const QString q = query.toLower();
    for (qsizetype i : rows) {
        if (key(items[i]) == q) return i;
    }
    std::optional<qsizetype> firstHit;
    for (qsizetype i : rows) {
        if (!items[i].text.toLower().contains(q)) continue;
        // An open row wins at once, even below a checked one: "milk" picks an open "Oat milk" over
        // a done "Buy milk" above it. The first done hit is kept only as a fallback.
        if (!items[i].done) return i;
        if (!firstHit) firstHit = i;
    }
    if (firstHit) return firstHit;

    static const QRegularExpression spaces(QStringLiteral("[") + jsSpaceClassBody() + QStringLiteral("]+"));
    QStringList words;
    for (const QString& w : q.split(spaces)) {
        // One-character words are dropped, since they occur inside too many texts to tell rows
        // apart.
        if (w.size() >= 2) words << w;
    }
    std::optional<qsizetype> best;
    double bestScore = 0;
    for (qsizetype i : rows) {
        const QString text = items[i].text.toLower();
        int hits = 0;
        for (const QString& w : words) hits += text.contains(w) ? 1 : 0;
        // The share of query words found in the row. For "call dentist", a row "Dentist at 9"
        // scores 1 / 2 = 0.5 and is just accepted; "call the dentist" gives 1 / 3 and is not. With
        // no words left the divisor is 1, which avoids 0 / 0 and gives 0.
        const double score = double(hits) / double(words.isEmpty() ? 1 : words.size());
        // On equal scores the earlier row stays, unless it is done and the later one is open.
        if (score > bestScore || (best && score == bestScore && items[*best].done && !items[i].done)) {
            best = i;
            bestScore = score;
        }
    }
    if (best && bestScore >= 0.5) return best;
    return std::nullopt;
}

} // namespace

// Without a topic the row goes last at the top level. With one it goes under that heading, which
// is added to the day when no heading matches.
QString JournalTools::addTodo(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    const QString text = str(args, "text");
    const QString topic = str(args, "topic", false);
    const bool note = isTrue(arg(args, "note"));
    const ChangeKind kind = note ? ChangeKind::note : ChangeKind::todo;

    touch(date);
    if (topic.isEmpty()) {
        store_.day(date).items.append(Item(text, {.depth = 0, .done = false, .id = std::nullopt, .note = note}));
        changed(date);
        changes_.append(Change{kind, QStringLiteral("added"), {}, date, {text}, std::nullopt, std::nullopt});
        return QStringLiteral("Added \"") + text + QStringLiteral("\" to ") + isoDate(date) + QStringLiteral(".");
    }

    const QString t = topic.toLower();
    auto findTopic = [&]() -> std::optional<qsizetype> {
        const QList<Item>& items = store_.day(date).items;
        for (qsizetype i = 0; i < items.size(); ++i) {
            // The exact pass covers the whole day before any partial match counts, so "home" finds
            // a "Home" below "Home office".
            if (items[i].depth == 0 && key(items[i]) == t) return i;
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString k = key(items[i]);
            // Either text may contain the other: "garden work" finds "Garden". Blank headings must
            // be skipped because every string contains the empty one, so they would match any
            // topic.
            if (items[i].depth == 0 && !k.isEmpty() && (k.contains(t) || t.contains(k))) return i;
        }
        return std::nullopt;
    };
    std::optional<qsizetype> at = findTopic();
    if (!at) {
        // The database must hold this turn's edits before it is asked.
        store_.save();
        const QList<Row> found = store_.db().query(
            QStringLiteral("SELECT text FROM items WHERE depth = 0 AND deleted = 0 AND lower(text) = lower(?) "
                           "ORDER BY date DESC LIMIT 1"),
            {topic});
        // Takes the spelling of the latest day that used this heading, so "garden" becomes
        // "Garden" if that is how it was last written.
        const QString heading = found.isEmpty() ? topic : found.first().value(QStringLiteral("text")).toString();
        QList<Item>& items = store_.day(date).items;
        items.append(Item(heading));
        at = items.size() - 1;
    }
    QList<Item>& items = store_.day(date).items;
    // A copy, because the insert below may move the list's elements and leave a reference
    // dangling; the title is still read afterwards.
    const Item topicRow = items[*at];
    // Inserted after the topic's last descendant: a topic at row 2 with children at 3 and 4 gets
    // the new row at index 5.
    items.insert(subtreeEnd(items, *at),
        Item(text, {.depth = topicRow.depth + 1, .done = false, .id = std::nullopt, .note = note}));
    changed(date);
    const QString title = jsTrim(topicRow.text);
    changes_.append(Change{kind, QStringLiteral("added"), title, date, {text}, std::nullopt, std::nullopt});
    return QStringLiteral("Added \"") + text + QStringLiteral("\" under ") + title + QStringLiteral(" on ")
        + isoDate(date) + QStringLiteral(".");
}

QString JournalTools::checkTodo(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    const QString text = str(args, "text");
    const bool done = !isFalse(arg(args, "done"));

    const QList<Item>& items = store_.day(date).items;
    QList<qsizetype> candidates;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Notes have nothing to check off, so they can't match here. The indexes are those of the
        // full list, which lets the result be used on day.items directly.
        if (!items[i].note && !jsTrim(items[i].text).isEmpty()) candidates << i;
    }
    const auto row = bestMatch(items, candidates, text);
    if (!row) {
        QString msg = QStringLiteral("No to-do on ") + isoDate(date) + QStringLiteral(" matches \"") + text
            + QStringLiteral("\".");
        QStringList open;
        for (qsizetype i : candidates) {
            if (!items[i].done) open << QStringLiteral("- ") + items[i].text;
        }
        if (!open.isEmpty()) msg += QStringLiteral(" Open ones:\n") + open.join(QLatin1Char('\n'));
        throw ToolError(msg);
    }

    Day& day = touch(date);
    // Only this row changes; its sub-items keep their own state.
    day.items[*row].done = done;
    const QString rowText = day.items[*row].text;
    changed(date);
    changes_.append(Change{ChangeKind::todo, done ? QStringLiteral("checked") : QStringLiteral("unchecked"), {}, date,
        {rowText}, std::nullopt, std::nullopt});
    return (done ? QStringLiteral("Checked off \"") : QStringLiteral("Unchecked \"")) + rowText
        + QStringLiteral("\" on ") + isoDate(date) + QStringLiteral(".");
}

QString JournalTools::editTodo(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    const QString query = str(args, "item").toLower();

    const QList<Item>& items = store_.day(date).items;
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!jsTrim(items[i].text).isEmpty()) rows << i;
    }
    // Unlike checkTodo, which settles for the best row, an edit needs exactly one match, as it may
    // delete a whole subtree. Notes and topics can be matched too.
    QList<qsizetype> matches;
    for (qsizetype i : rows) {
        if (key(items[i]) == query) matches << i;
    }
    // Partial matches are tried only when no text is equal, so "milk" means the row "Milk" even if
    // "Buy milk" exists.
    if (matches.isEmpty()) {
        for (qsizetype i : rows) {
            if (items[i].text.toLower().contains(query)) matches << i;
        }
    }
    auto listing = [&](const QList<qsizetype>& which) {
        QStringList out;
        for (qsizetype i : which) out << indented(items[i]);
        return out.join(QLatin1Char('\n'));
    };
    if (matches.isEmpty()) {
        QString msg = QStringLiteral("No to-do on ") + isoDate(date) + QStringLiteral(" matches \"") + query
            + QStringLiteral("\".");
        if (!rows.isEmpty()) msg += QStringLiteral(" The day has:\n") + listing(rows);
        throw ToolError(msg);
    }
    if (matches.size() > 1) {
        throw ToolError(QLatin1Char('"') + query + QStringLiteral("\" matches more than one row on ") + isoDate(date)
            + QStringLiteral("; give more of its words:\n") + listing(matches));
    }

    const qsizetype at = matches.first();
    const qsizetype end = subtreeEnd(items, at);
    // The row itself is not counted: at = 2 and end = 5 give 2 sub-items.
    const qsizetype n = end - at - 1;
    const QString suffix = n == 0 ? QString()
        : QStringLiteral(" and its ") + QString::number(n) + (n == 1 ? QStringLiteral(" sub-item") : QStringLiteral(" sub-items"));

    // Removal comes first and returns, so other fields given with it are not read.
    if (isTrue(arg(args, "remove"))) {
        QStringList lines;
        for (qsizetype i = at; i < end; ++i) lines << items[i].text;
        // Copied, like the texts above, before the rows are taken out; the change and the answer
        // still need them.
        const Item row = items[at];
        Day& day = touch(date);
        day.items.remove(at, end - at);
        changed(date);
        changes_.append(Change{row.note ? ChangeKind::note : ChangeKind::todo, QStringLiteral("removed"), {}, date, lines,
            std::nullopt, std::nullopt});
        return QStringLiteral("Removed \"") + row.text + QLatin1Char('"') + suffix + QStringLiteral(" from ")
            + isoDate(date) + QStringLiteral(".");
    }

    std::optional<QString> newText;
    if (given(args, "text")) newText = str(args, "text");
    const auto done = boolean(arg(args, "done"), QStringLiteral("done"));
    const auto note = boolean(arg(args, "note"), QStringLiteral("note"));
    const QString moveTo = str(args, "move_to", false);
    const QDate target = moveTo.isEmpty() ? date : parseDate(moveTo, QStringLiteral("move_to"));
    // Moving to the day the row is already on is no move, and given alone it ends in the error
    // below.
    const bool moving = target != date;
    if (!newText && !done && !note && !moving) {
        throw ToolError(QStringLiteral("Nothing to change: give text, done, note, move_to, or remove"));
    }

    const QString oldText = items[at].text;
    Day& day = touch(date);
    Item& row = day.items[at];
    if (newText) row.text = *newText;
    if (note) row.note = *note;
    if (done) row.done = *done;
    else if (note && *note) row.done = false;
    // The copy outlives row, which refers into a list that a move cuts up.
    const Item now = row;

    if (moving) {
        QList<Item> moved = day.items.mid(at, end - at);
        day.items.remove(at, end - at);
        // Read before the loop, which sets the first row's own depth to 0. A row at depth 2 with a
        // child at 3 arrives as 0 and 1, so the subtree keeps its shape at the top level.
        const int base = moved.first().depth;
        for (Item& it : moved) it.depth -= base;
        Day& to = touch(target);
        to.items.append(moved);
        changed(target);
    }
    changed(date);

    const QString state = now.note ? QStringLiteral("note") : now.done ? QStringLiteral("done") : QStringLiteral("to do");
    const bool textChanged = newText && *newText != oldText;
    // One verb covers several edits: a move outranks a change of text or kind, and checked or
    // unchecked is used only when done was all that had an effect.
    QString verb;
    if (moving) verb = QStringLiteral("moved");
    else if (textChanged || note || !done) verb = QStringLiteral("changed");
    else verb = *done ? QStringLiteral("checked") : QStringLiteral("unchecked");
    std::optional<QString> detail;
    if (moving) detail = QStringLiteral("from ") + isoDate(date);
    else if (note) detail = QStringLiteral("now a ") + state;
    // Filed under the day where the row is now; the old text is kept only if the text really
    // differs.
    changes_.append(Change{now.note ? ChangeKind::note : ChangeKind::todo, verb, {}, target, {now.text},
        textChanged ? std::optional<QString>(oldText) : std::nullopt, detail});
    return QStringLiteral("Changed to \"") + now.text + QStringLiteral("\" (") + state + QStringLiteral("), ")
        + (moving ? QStringLiteral("moved") + suffix + QStringLiteral(" to ") + isoDate(target)
                  : QStringLiteral("on ") + isoDate(date))
        + QStringLiteral(".");
}

} // namespace kirro
