// The week Markdown format: export, the one-time import and the outline's
// clipboard text.
#include "base/js_regex.h"
#include "store/store.h"
#include "base/utf8.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace kirro {

namespace {
// Indexed by position in Week::days, so the order has to stay Monday first. Only format() uses the
// names: parse() finds a day by the date in its heading and ignores the word after it.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString trimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && isJsSpace(s[n - 1])) --n;
    return s.left(n);
}

// Leading spaces count 1, tabs 2.
int indentOf(const QString& line)
{
    // A tab weighs as much as two spaces, so a tab-indented row and one indented by two spaces
    // land on the same level. Counting stops at the first other character.
    int k = 0;
    for (QChar c : line) {
        if (c == QLatin1Char(' '))
            k += 1;
        else if (c == QLatin1Char('\t'))
            k += 2;
        else
            break;
    }
    return k;
}

QString trimLeft(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && isJsSpace(s[i])) ++i;
    return s.mid(i);
}

// One list line without its indentation: an open or done to-do, else a note.
Item listItem(const QString& line)
{
    // The mark must be followed by a space or end the line, so "[x]y" stays a note with its
    // brackets.
    static const QRegularExpression doneMark(QStringLiteral("^\\[[xX]\\]( |$)"));
    QString s = line;
    // Only one bullet is taken off: "- - a" becomes the text "- a".
    if (s.startsWith(QLatin1String("- ")) || s.startsWith(QLatin1String("* ")) || s.startsWith(QLatin1String("+ ")))
        s = s.mid(2);
    // The bare "[ ]" is a to-do without text. format() writes it with a trailing space, which
    // parse() has trimmed by the time the line gets here.
    if (s.startsWith(QLatin1String("[ ] ")) || s == QLatin1String("[ ]")) return Item(trimLeft(s.mid(3)));
    if (doneMark.match(s).hasMatch()) return Item(trimLeft(s.mid(3)), {.done = true});
    // Whatever has no box is a note, which is how formatItems() writes notes: a bullet and then
    // the text.
    return Item(s, {.note = true});
}

// Depth from the indentation of the lines above, not from spaces ÷ 2.
int depthFor(QList<int>& stack, int k)
{
    while (!stack.isEmpty() && stack.last() >= k) stack.removeLast();
    // What is left on the stack are the indentations of this row's ancestors, strictly increasing,
    // so their number is the depth. Indentations 0, 4, 8, 4 give depths 0, 1, 2, 1: the last row
    // removes 8 and the earlier 4, leaving only 0 above it. Callers pass the rows in order and use
    // a fresh or cleared stack for each outline.
    const int depth = int(stack.size());
    stack.append(k);
    return depth;
}

QDate readIsoDate(const QString& word)
{
    QDate d = QDate::fromString(word, Qt::ISODate);
    // A heading may also carry a full date-time; its date part is then used. When both readings
    // fail the result is invalid, which parse() checks for.
    if (!d.isValid()) d = QDateTime::fromString(word, Qt::ISODate).date();
    return d;
}
} // namespace

QString formatItems(const QList<Item>& items)
{
    // The search for the lowest depth starts from the first row, so an empty list has to leave
    // here.
    if (items.isEmpty()) return {};
    // Indentation is relative to the shallowest row, so a copied subtree starts at the left
    // margin: depths 2, 3, 2 are written with 0, 2 and 0 spaces.
    int low = items.first().depth;
    for (const Item& it : items) low = std::min(low, it.depth);
    // "\r\n" stands first among the alternatives so that the pair becomes one space and not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    for (const Item& it : items) {
        QString text = it.text;
        // A row must stay on one line, since reading the text back makes a row of each line.
        text.replace(breaks, QStringLiteral(" "));
        const QString mark = it.note ? QString() : (it.done ? QStringLiteral("[x] ") : QStringLiteral("[ ] "));
        lines << QString(2 * (it.depth - low), QLatin1Char(' ')) + QStringLiteral("- ") + mark + text;
    }
    return lines.join(QLatin1Char('\n'));
}

QString format(const Week& week)
{
    QStringList lines;
    // For readers only: parse() takes the week from its id argument and does not look at this
    // heading's numbers.
    lines << QStringLiteral("# Week %1/%2").arg(week.id.week).arg(WeekId::weeksIn(week.id.year));
    const QString notes = jsTrim(week.notes);
    if (!notes.isEmpty()) lines << QString() << QStringLiteral("## Notes") << notes;
    for (size_t i = 0; i < week.days.size(); ++i) {
        const Day& day = week.days[i];
        const QString training = jsTrim(day.training);
        const QString food = jsTrim(day.food);
        const bool hasItems = !day.items.isEmpty();
        // A day with nothing in it gets no heading; parse() leaves such a day empty, so nothing is
        // lost.
        if (!hasItems && training.isEmpty() && food.isEmpty()) continue;
        lines << QString() << QStringLiteral("## %1 %2").arg(isoDate(day.date), QLatin1String(kWeekdays[i]));
        if (hasItems) lines << formatItems(day.items);
        if (!training.isEmpty()) {
            if (hasItems) lines << QString();
            lines << QStringLiteral("### Training") << training;
        }
        if (!food.isEmpty()) {
            if (hasItems || !training.isEmpty()) lines << QString();
            lines << QStringLiteral("### Food") << food;
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

Week parse(WeekId id, const QString& text)
{
    Week week(id);
    // Points into week.days while a day's section is open. It is null before the first day
    // heading, under notes, and under a heading whose date is not in this week, and outline lines
    // are then dropped.
    Day* day = nullptr;
    // The value none together with a non-null day means that lines are outline rows.
    enum class Target { none, notes, block } target = Target::none;
    QString block; // "training" or "food" while one is open
    QStringList blockLines;
    QStringList notesLines;
    QList<int> stack;

    // Stores the open training or food block in the current day. It has to run before day is
    // changed or cleared, or the text would go to the wrong day or be lost. A second block of the
    // same kind replaces the first.
    auto closeBlock = [&] {
        if (!block.isEmpty() && day) {
            const QString joined = jsTrim(blockLines.join(QLatin1Char('\n')));
            if (block == QLatin1String("training"))
                day->training = joined;
            else
                day->food = joined;
        }
        block.clear();
        blockLines.clear();
    };

    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = trimRight(line);
        const QString s = trimLeft(t);
        if (s.startsWith(QLatin1Char('#'))) {
            qsizetype level = 0;
            while (level < s.size() && s[level] == QLatin1Char('#')) ++level;
            const QString title = jsTrim(s.mid(level));
            const QString lower = title.toLower();
            // Other level 3 headings, and deeper ones, are not structure: they fall through and
            // are kept as notes text, block text or an outline row, depending on what is open.
            if (level == 3 && day && (lower == QLatin1String("training") || lower == QLatin1String("food"))) {
                closeBlock();
                block = lower;
                target = Target::block;
                continue;
            }
            if (level == 2) {
                closeBlock();
                day = nullptr;
                if (lower == QLatin1String("notes")) {
                    target = Target::notes;
                } else {
                    target = Target::none;
                    // From "2024-01-15 Mon" this takes "2024-01-15". A bare "##" yields an empty
                    // word, which is no valid date.
                    const QString first = title.split(jsRegex(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0);
                    const QDate date = readIsoDate(first);
                    if (date.isValid()) {
                        for (Day& d : week.days) {
                            if (d.date == date) day = &d;
                        }
                        // Each day nests on its own; indentations left over from the day above
                        // would make its first rows too deep.
                        stack.clear();
                    }
                }
                continue;
            }
            if (level == 1) {
                closeBlock();
                day = nullptr;
                target = Target::none;
                continue;
            }
        }
        // Blank lines are kept in notes and blocks, where they separate paragraphs; the final trim
        // removes only the outer ones. In an outline they are skipped.
        if (target == Target::notes) {
            notesLines << t;
        } else if (target == Target::block) {
            blockLines << t;
        } else if (day && !s.isEmpty()) {
            Item item = listItem(s);
            // Measured on t because s has already lost its leading white space.
            item.depth = depthFor(stack, indentOf(t));
            day->items.append(std::move(item));
        }
    }
    // The last block has no heading after it to close it.
    closeBlock();
    week.notes = jsTrim(notesLines.join(QLatin1Char('\n')));
    week.bound();
    return week;
}

QList<Item> parseItems(const QString& text)
{
    // Lines with a bullet or a box are read as parse() reads them. Any other line becomes an open
    // to-do here, where parse() would make it a note.
    static const QRegularExpression listLine(QStringLiteral("^([-*+] |\\[[ xX]\\])"));
    QList<Item> out;
    QList<int> stack;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString s = jsTrim(line);
        if (s.isEmpty()) continue;
        const int k = indentOf(line);
        Item item = listLine.match(s).hasMatch() ? listItem(s) : Item(s);
        // The cap applies to the row alone; the stack keeps the true indentations, so later rows
        // still find their level.
        item.depth = std::min(depthFor(stack, k), kMaxDepth);
        item.text = clampText(item.text, kMaxRowText);
        out.append(std::move(item));
        if (out.size() >= kMaxDayRows) break;
    }
    return out;
}

// Stops with an exception at the first folder or file that fails; the weeks written before it stay
// on disk. Otherwise returns the number of files written.
int Store::exportMarkdown(const QString& folder)
{
    save();
    int written = 0;
    for (const WeekId& id : weeks()) {
        const QString dir = QDir(folder).filePath(QString::number(id.year));
        if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
        const QString path = QDir(dir).filePath(id.toString() + QStringLiteral(".md"));
        // QSaveFile replaces the target only on commit, so a failed write leaves an earlier export
        // of the week as it was.
        QSaveFile file(path);
        const QByteArray bytes = format(week(id)).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
        ++written;
    }
    return written;
}

void Store::importMarkdown(const QString& folder)
{
    if (!QDir(folder).exists()) return;
    weekList_.reset();
    // Not anchored at the start, because it is matched against the whole path. "2024-W3.md" does
    // not match: the week needs two digits.
    static const QRegularExpression name(QStringLiteral("([0-9]{4})-W([0-9]{2})\\.md\\z"));
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    // A stable order, so that of two files for one week the same one wins.
    std::sort(paths.begin(), paths.end());
    Staged staged;
    QList<ImportSkip> skipped;
    const QDir base(folder);
    db_->transaction([&] {
        for (const QString& path : paths) {
            const auto m = name.match(path);
            if (!m.hasMatch()) continue;
            const WeekId id{m.captured(1).toInt(), m.captured(2).toInt()};
            // One bad file must not keep the good ones out.
            auto skip = [&](ImportSkip::Reason why) { skipped.append({base.relativeFilePath(path), why}); };
            const QFileInfo info(path);
            if (!info.isFile()) {
                skip(ImportSkip::Reason::unreadable);
                continue;
            }
            // Checked before opening, so that an oversized file is not read at all.
            if (info.size() > kMaxWeekFileBytes) {
                skip(ImportSkip::Reason::tooLarge);
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                skip(ImportSkip::Reason::unreadable);
                continue;
            }
            // One byte beyond the limit is asked for, so a file that has grown since its size was
            // taken is still noticed.
            const QByteArray bytes = file.read(kMaxWeekFileBytes + 1);
            if (bytes.size() > kMaxWeekFileBytes) {
                skip(ImportSkip::Reason::tooLarge);
                continue;
            }
            const std::optional<QString> text = decodeUtf8(bytes);
            if (!text) {
                skip(ImportSkip::Reason::notUtf8);
                continue;
            }
            Week week = parse(id, *text);
            // Every file starts from no rows, so both of two files for one
            // week become live rows.
            write(week, Snapshot(), staged);
        }
    });
    // Reached only when the transaction did not throw, so a failed import leaves the previous list
    // in place.
    importSkipped_ = skipped;
}

} // namespace kirro
