/*
 * Measures, wraps and paints text, and builds the hand-painted widgets on top of it: labels,
 * cards, buttons, icons, key caps and switches, with what assistive tools hear of them. Text takes
 * one of two cached paths: wrapLines keeps the lines a text breaks into, and shaped keeps the
 * glyph runs that paintLines and paintText draw. TextLabel adds sizes of its own, which must be
 * dropped through forgetSizes when its text, style or fit changes. Press and Toggle send mouse,
 * keys and accessible actions through one method each, tap and flip. Accessible interfaces come
 * from factories, and events go through tellTools to an optional listener and then to Qt. The
 * thread-local caches are per thread, while widgets, focus and the listener belong to the GUI
 * thread.
 */
#include "kit/ui_widget.h"

#include "kit/ui.h"
#include "base/guard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QKeyEvent>
#include <QEnterEvent>
#include <QCache>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/brkiter.h>

namespace kirro {

// ---- text ----------------------------------------------------------------

namespace {
// Centres vertically unless a top or bottom flag is given. A block of 20 in a box from 10 with
// height 40 starts at 20; a block taller than the box sticks out equally above and below.
qreal lineTop(const QRectF& box, qreal blockHeight, Qt::Alignment align)
{
    if (align & Qt::AlignTop) return box.top();
    if (align & Qt::AlignBottom) return box.bottom() - blockHeight;
    return box.top() + (box.height() - blockHeight) / 2;
}

// Left is the fallback, so justified text or an alignment with only a vertical flag starts at the
// left edge.
qreal lineX(const QRectF& box, qreal width, Qt::Alignment align)
{
    if (align & Qt::AlignHCenter) return box.left() + (box.width() - width) / 2;
    if (align & Qt::AlignRight) return box.right() - width;
    return box.left();
}

QStringList wordLines(const QString& text, const QFont& font, qreal width, int maxLines, bool measured = false);

// The separator between the parts of a caption ("training streak · best 3").
const QString& partSeparator()
{
    static const QString s = QStringLiteral(" \u00B7 ");
    return s;
}

QStringList breakLines(const QString& text, const QFont& font, qreal width, int maxLines, qreal natural);

// The caller's natural width is not part of the key: it follows from text and font, and changes
// only the cost of the answer, not the lines.
struct WrapKey {
    QString text;
    QFont font;
    qreal width;
    int maxLines;
    bool operator==(const WrapKey& o) const
    {
        return width == o.width && maxLines == o.maxLines && text == o.text && font == o.font;
    }
};

// Hashes the same four fields that operator== compares, as QCache needs: equal keys must give
// equal hashes. A field added to the key belongs in both.
size_t qHash(const WrapKey& k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.width, k.maxLines); }

// `natural` is the text's width on one line when the caller has measured it
// already: shaping the text again is most of what a short label costs.
// Painted captions ask for the same lines at every repaint, and laying a
// text out to break it was most of what painting one cost: the last few
// hundred answers are kept, per thread as Qt's font engines are.
QStringList wrapLines(const QString& text, const QFont& font, qreal width, int maxLines, qreal natural = -1)
{
    // Entries cost 1 each, so this holds up to 256 results and drops the least recently used. A
    // hit is returned as a copy, because a later insert may delete the stored list.
    thread_local QCache<WrapKey, QStringList> cache(256);
    WrapKey key{text, font, width, maxLines};
    if (const QStringList* hit = cache.object(key)) return *hit;
    QStringList lines = breakLines(text, font, width, maxLines, natural);
    // The cache owns the new list and may delete it at a later insert, so the caller gets the
    // local one.
    cache.insert(std::move(key), new QStringList(lines));
    return lines;
}

QStringList breakLines(const QString& text, const QFont& font, qreal width, int maxLines, qreal natural)
{
    const QFontMetricsF fm(font);
    // Text with a line break must never take the one-line exits below, however narrow it measures.
    const bool oneLine = !text.contains(QLatin1Char('\n'));
    // Text that measures within the width stays on one line, as its size hint promised.
    if (oneLine && (natural < 0 ? fm.horizontalAdvance(text) : natural) <= width + 0.5) return {text};
    // A one-line text that gets here has just been found too wide, and oneLine tells wordLines so,
    // which saves it a second measuring.
    if (!oneLine || !text.contains(partSeparator())) return wordLines(text, font, width, maxLines, oneLine);
    // A caption made of parts breaks between its parts first, the dot
    // dropped at the break, so no part is torn from its number or left
    // hanging on a dot; a part wider than the line wraps at its words.
    QStringList lines;
    QString line;
    for (const QString& part : text.split(partSeparator())) {
        // Parts are joined greedily. With parts of 60 and 50, a separator of 10 and a width of
        // 100, the join measures 120, so the first part is flushed and the second starts a new
        // line.
        const QString joined = line.isEmpty() ? part : line + partSeparator() + part;
        // An empty line takes the next part without measuring it; a part too wide by itself is
        // broken when it is flushed.
        if (line.isEmpty() || fm.horizontalAdvance(joined) <= width + 0.5) {
            line = joined;
            continue;
        }
        // The limit is 0, meaning none, because how many lines the whole caption needs is known
        // only after the last part.
        lines << wordLines(line, font, width, 0);
        line = part;
    }
    lines << wordLines(line, font, width, 0);
    // With four lines and a limit of two, line one stays, and lines two to four are joined by
    // spaces and elided into the second.
    if (maxLines > 0 && lines.size() > maxLines) {
        const QString rest = lines.mid(maxLines - 1).join(QLatin1Char(' '));
        lines = lines.mid(0, maxLines - 1);
        lines << fm.elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

// A zero-width character that forbids a line break where it stands. joinPhrases puts it in, and
// wordLines takes it out of whatever it returns, so it does not reach the painter from there.
constexpr char16_t kWordJoiner = 0x2060;

// Looks for hiragana, katakana and half-width katakana. Text in kanji alone does not count and
// keeps the usual line breaking.
bool hasKana(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x3040 && u <= 0x30FF) || (u >= 0xFF66 && u <= 0xFF9F);
    });
}

// Japanese has no spaces, and the usual line breaking may break between any
// two kana, inside a word ("サインイ|ン"). Japanese text breaks between its
// phrases instead (ICU's phrase line breaking): the text comes back with
// word joiners between the letters of each phrase, which the layout keeps
// together unless a phrase is longer than a line.
QString joinPhrases(const QString& text)
{
    if (!hasKana(text)) return text;
    // An ICU iterator holds the text it walks, so threads cannot share one. It is made once per
    // thread; if that fails, the null is kept too and texts come back unchanged.
    thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode e = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createLineInstance(icu::Locale("ja@lw=phrase"), e));
        return U_SUCCESS(e) ? std::move(b) : nullptr;
    }();
    if (!breaks) return text;
    // This wraps the QString's own UTF-16 buffer without copying, so text must stay alive and
    // unmodified while the iterator runs. It also makes ICU's boundaries usable as QString
    // indices.
    const icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    breaks->setText(u);
    QString out;
    // At most one joiner goes before each character, so twice the length is always enough.
    out.reserve(text.size() * 2);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        // Starting each phrase with no previous letter leaves the seam between phrases free of a
        // joiner, and that is where a line may break. Phrases of three and two letters get two
        // joiners and one.
        char32_t before = 0;
        for (int32_t i = start; i < end;) {
            // A surrogate pair is read as one character and copied as two units, so a joiner never
            // lands inside it.
            const char32_t c = text.at(i).isHighSurrogate() && i + 1 < end ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                                                           : text.at(i).unicode();
            // Only between letters and digits: marks, spaces and emoji
            // sequences stay as they are.
            if (before && QChar::isLetterOrNumber(before) && QChar::isLetterOrNumber(c)) out += QChar(kWordJoiner);
            const int n = c > 0xFFFF ? 2 : 1;
            out += QStringView(text).mid(i, n);
            before = c;
            i += n;
        }
    }
    return out;
}

// `measured`: the caller found the text wider than the line already.
QStringList wordLines(const QString& source, const QFont& font, qreal width, int maxLines, bool measured)
{
    if (!measured && !source.contains(QLatin1Char('\n')) &&
        QFontMetricsF(font).horizontalAdvance(source) <= width + 0.5)
        return {source};
    const QString text = joinPhrases(source);
    // Line positions refer to the text with joiners in it, so pieces are cut from that text and
    // cleaned afterwards; cutting them from source would shift them.
    const auto plain = [](QString line) { return line.remove(QChar(kWordJoiner)); };
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption opt;
    // A word or phrase longer than the line is split inside rather than left to run past the edge.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A width of zero or less is laid out as 1, so a widget not yet sized still gets lines.
        line.setLineWidth(std::max<qreal>(1, width));
        // The last allowed line takes everything from its start to the end of the text, with line
        // breaks turned into spaces, and is elided as one. With a limit of three this happens once
        // two lines are stored.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            const QString rest = plain(text.mid(line.textStart()).simplified());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << plain(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines << QString();
    return lines;
}
} // namespace

// The height is the style's line height, not the font's own, and the text is measured as a single
// line without wrapping.
QSizeF measureText(const QString& text, const TextStyle& style)
{
    return {QFontMetricsF(style.font()).horizontalAdvance(text), style.lineHeight()};
}

QStringList wrapText(const QString& text, const TextStyle& style, qreal width, int maxLines)
{
    return wrapLines(text, style.font(), width, maxLines);
}

// Counts the lines that painting with the same font, width and limit will use, through the same
// cache, so measured and painted heights agree. Three lines at a line height of 20 give 60.
qreal wrappedHeight(const QString& text, const TextStyle& style, qreal width, int maxLines)
{
    return wrapLines(text, style.font(), width, maxLines).size() * style.lineHeight();
}

namespace {
// A text shaped in a font for a device: its glyph runs, placed from the
// left end of its baseline, and its advance. Pages paint the same short
// texts at every repaint (counts, labels, week names); shaping them again
// each time was most of what painting one cost.
struct Shaped {
    QList<QGlyphRun> runs;
    qreal width = 0;
};

// The resolution is part of the key because glyphs are laid out for a device: the same text on a
// screen of another density needs its own runs. No device counts as 0.
struct ShapedKey {
    QString text;
    QFont font;
    int dpi;
    bool operator==(const ShapedKey& o) const { return dpi == o.dpi && text == o.text && font == o.font; }
};

size_t qHash(const ShapedKey& k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.dpi); }

// Texts a paint shows on one line as given: line breaks and other control
// characters go the painter's own way.
bool plainLine(const QString& text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The reference points into the cache and holds only until a later call on this thread inserts
// another text, which may evict it. Callers use it, or copy its width, before they ask for the
// next.
const Shaped& shaped(const QString& text, const QFont& font, QPaintDevice* device)
{
    // Per thread, as Qt's font engines are; a few hundred texts cover a page.
    // Never destroyed: the runs hold font engines, which must not be let go
    // after the application is gone.
    thread_local QCache<ShapedKey, Shaped>* const cache = new QCache<ShapedKey, Shaped>(512);
    ShapedKey key{text, font, device ? device->logicalDpiY() : 0};
    if (const Shaped* hit = cache->object(key)) return *hit;
    auto made = std::make_unique<Shaped>();
    QTextLayout layout(text, font, device);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
        // Runs come placed below the line's top; moved onto its baseline.
        const qreal ascent = line.ascent();
        for (QGlyphRun run : layout.glyphRuns()) {
            QList<QPointF> at = run.positions();
            for (QPointF& q : at) q.ry() -= ascent;
            run.setPositions(at);
            made->runs << run;
        }
    }
    // Measured as every other width of a text is.
    made->width = QFontMetricsF(font).horizontalAdvance(text);
    // The pointer is taken before ownership passes to the cache. The entry costs 1 of 512, so the
    // insert cannot reject and delete it, and it is still there on return.
    Shaped* out = made.get();
    cache->insert(std::move(key), made.release());
    return *out;
}

// The lines are placed vertically as one block, and horizontally each by its own width. Three
// lines of 20 centred in a box 100 high start at 20, 40 and 60.
void paintLines(QPainter& p, const QRectF& box, const QStringList& lines, const TextStyle& style, Qt::Alignment align)
{
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(style.color);
    const QFont font = style.font();
    p.setFont(font);
    const QFontMetricsF fm(font);
    qreal top = lineTop(box, lines.size() * style.lineHeight(), align);
    for (const QString& l : lines) {
        const qreal baseline = style.baseline(top);
        if (plainLine(l)) {
            const Shaped& glyphs = shaped(l, font, p.device());
            const QPointF at(lineX(box, glyphs.width, align), baseline);
            for (const QGlyphRun& run : glyphs.runs) p.drawGlyphRun(at, run);
        } else {
            p.drawText(QPointF(lineX(box, fm.horizontalAdvance(l), align), baseline), l);
        }
        top += style.lineHeight();
    }
    p.restore();
}

} // namespace

// Wrapping is left to paintLines; the other fits draw a single line here and do not use maxLines.
// Shrink picks a smaller font, elide shortens the text, and clip draws it at full size without
// setting a clip itself.
void paintText(QPainter& p, const QRectF& box, const QString& text, const TextStyle& style, Qt::Alignment align, Fit fit,
               int maxLines)
{
    if (fit == Fit::wrap) {
        paintLines(p, box, wrapLines(text, style.font(), box.width(), maxLines), style, align);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(style.color);
    // Shaping a text is the costly part: it is measured only where the
    // fit or the alignment needs its width, and once.
    TextStyle s = style;
    QFont font = s.font();
    QFontMetricsF fm(font);
    // Negative means not measured yet. Only a shrink that turned out to fit fills it in; after a
    // real shrink the width has to be taken again in the new font.
    qreal advance = -1;
    if (fit == Fit::shrink) {
        const qreal natural = plainLine(text) ? shaped(text, font, p.device()).width : fm.horizontalAdvance(text);
        if (natural > box.width() && natural > 0 && box.width() > 0) {
            // The size scales by the ratio of widths: size 20, a text of 100 and a box of 80 give
            // 16. It stops at 1, and an empty box skips the scaling, so no zero or negative font
            // size arises.
            s = style.withSize(std::max<qreal>(1, style.size * box.width() / natural));
            font = s.font();
            fm = QFontMetricsF(font);
        } else {
            advance = natural;
        }
    }
    // Needed for the drawText path below; glyph runs carry their own font.
    p.setFont(font);
    QString shown = text;
    if (fit == Fit::elide) {
        shown = fm.elidedText(text, Qt::ElideRight, box.width());
        if (shown != text) advance = -1;
    }
    const Shaped* glyphs = plainLine(shown) ? &shaped(shown, font, p.device()) : nullptr;
    qreal x = box.left();
    if (align & (Qt::AlignHCenter | Qt::AlignRight)) {
        if (advance < 0) advance = glyphs ? glyphs->width : fm.horizontalAdvance(shown);
        x = lineX(box, advance, align);
    }
    // The line box keeps the unshrunk height so rows do not jump; the
    // baseline as TextStyle::baseline puts it, from the metrics at hand.
    const qreal top = lineTop(box, style.lineHeight(), align) + (style.lineHeight() - s.lineHeight()) / 2;
    // The glyph height is centred in the line. With a line height of 20, ascent 12 and descent 4,
    // the spare 4 is halved and the baseline lies 14 below the top.
    const qreal baseline = top + (s.lineHeight() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    if (glyphs) {
        for (const QGlyphRun& run : glyphs->runs) p.drawGlyphRun(QPointF(x, baseline), run);
    } else {
        p.drawText(QPointF(x, baseline), shown);
    }
    p.restore();
}

// Qt guesses whether a tooltip is rich text. Text that would pass for markup is escaped so that it
// shows literally; other text is passed on as it is, and an empty one stays empty, which means no
// tooltip.
QString tooltipText(const QString& plain)
{
    if (plain.isEmpty()) return {};
    return Qt::mightBeRichText(plain) ? Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal) : plain;
}

namespace {
// One slot for the whole program, created at first use. It stays empty until a listener is set, so
// it is tested before it is called.
std::function<void(QAccessibleEvent*)>& toolsListener()
{
    static std::function<void(QAccessibleEvent*)> f;
    return f;
}
} // namespace

// The listener hears the event first, then the platform's accessibility bridge. The event is
// passed by pointer and lives on the caller's stack, so a listener must not keep it.
void tellTools(QAccessibleEvent& e)
{
    if (toolsListener()) toolsListener()(&e);
    QAccessible::updateAccessibility(&e);
}

// Replaces the listener set before; an empty function turns listening off.
void setToolsListener(std::function<void(QAccessibleEvent*)> listener) { toolsListener() = std::move(listener); }

void setSpokenName(QWidget* w, const QString& name)
{
    if (!w || w->accessibleName() == name) return;
    w->setAccessibleName(name);
    // Qt sends its own name change from setAccessibleName, so only the listener is told here.
    // Going through tellTools would announce the name to the platform twice.
    if (toolsListener()) {
        QAccessibleEvent ev(w, QAccessible::NameChanged);
        toolsListener()(&ev);
    }
}

namespace {

// A place Tab may land on outside the group: in the same window, visible, enabled and taking Tab
// focus. Widgets with a focus proxy are passed over, since focusing them would send the focus
// elsewhere.
bool tabStop(const QWidget* w, const QWidget* group)
{
    return w != group && !group->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
           w->isEnabled() && w->window() == group->window() && !w->focusProxy();
}

} // namespace

// Walks Qt's circular focus chain from the group itself, not from the focused widget, and skips
// what lies inside the group. Coming round to the group again means there is nowhere to go, and
// the focus stays.
bool focusPast(QWidget* group, bool forward)
{
    if (!group) return false;
    QWidget* w = group;
    // The count bounds the walk even if the chain never comes back to the group.
    for (int guard = 0; guard < 10000; ++guard) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == group) return false;
        if (tabStop(w, group)) {
            // The reason tells the new widget that the keyboard brought the focus, which is what
            // makes a Press show its ring.
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

// Returns true for the keys it claims, and acts on them only for a real key press. In the editor a
// plain Tab is left to the editor, while Ctrl+Tab leaves the group. Escape moves the focus to
// park, and from there plain Tab leaves as well.
bool tabExitKey(QKeyEvent* e, QWidget* group, QWidget* park)
{
    const int k = e->key();
    const bool tab = k == Qt::Key_Tab || k == Qt::Key_Backtab;
    // Shift+Tab can arrive as Backtab or as Tab with Shift held; both go backwards.
    const bool back = k == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool parked = park && park->hasFocus();
    if (tab && (ctrl || parked)) {
        // One keystroke may come first as a shortcut override and then as a press. Moving the
        // focus on both would skip a stop.
        if (e->type() == QEvent::KeyPress) focusPast(group, !back);
        return true;
    }
    // Escape with Shift, Ctrl or another modifier is not claimed, nor is Escape when the focus is
    // already parked, so whatever else listens for it can have it.
    if (k == Qt::Key_Escape && !parked && park && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (e->type() == QEvent::KeyPress) park->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

namespace {

// Applies tabExitKey to both the editor and its parking place. The editor owns this filter as its
// QObject parent; group and park are held weakly, because they may be destroyed first.
class TabExit : public QObject {
public:
    TabExit(QWidget* editor, QWidget* group, QWidget* park) : QObject(editor), group_(group), park_(park)
    {
        editor->installEventFilter(this);
        if (park) {
            // A policy without click focus is replaced by click focus alone, which keeps the
            // parking place out of the Tab order. A policy that already includes it is kept.
            if (!(park->focusPolicy() & Qt::ClickFocus)) park->setFocusPolicy(Qt::ClickFocus);
            park->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
        if (!group_) return false;
        if (!tabExitKey(static_cast<QKeyEvent*>(e), group_, park_)) return false;
        // Accepting a shortcut override makes Qt deliver the keystroke as a normal key press
        // instead of firing a shortcut bound to it. That press then comes back through this filter
        // and does the work.
        e->accept();
        return true;
    }

private:
    QPointer<QWidget> group_;
    QPointer<QWidget> park_;
};

// giveTabExit sets this property on the parking widget, and parkAccessible recognises the widget
// by it.
const char* const kPark = "kirroFocusPark";

// Where Escape parks the focus: a group named like what it holds.
QAccessibleInterface* parkAccessible(const QString&, QObject* o)
{
    // Null lets Qt ask the other factories, so widgets without the mark keep their usual
    // interface.
    if (!o->isWidgetType() || !o->property(kPark).toBool()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(o), QAccessible::Grouping);
}

} // namespace

// Call it once per editor, as every call adds another filter. The factory is installed at the
// first call only; park may be null, and then Escape is left alone.
void giveTabExit(QWidget* editor, QWidget* group, QWidget* park)
{
    static const bool factory = [] {
        QAccessible::installFactory(parkAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    if (park) park->setProperty(kPark, true);
    new TabExit(editor, group, park);
}

namespace {

// Assistive tools read a label as static text with its text as its name.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(TextLabel* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        // A name given explicitly wins; the shown text stands in only when there is none.
        if (t == QAccessible::Name && s.isEmpty()) s = static_cast<TextLabel*>(widget())->text();
        return s;
    }
};

QAccessibleInterface* labelAccessible(const QString&, QObject* o)
{
    auto* l = qobject_cast<TextLabel*>(o);
    return l ? new LabelAccessible(l) : nullptr;
}

} // namespace

namespace {

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer* w) : QAccessibleWidget(w, QAccessible::Notification) {}
};

QAccessibleInterface* announcerAccessible(const QString&, QObject* o)
{
    auto* a = qobject_cast<Announcer*>(o);
    return a ? new AnnouncerAccessible(a) : nullptr;
}

} // namespace

// Exists for assistive tools alone: it takes no mouse and no focus, and covers a single pixel.
Announcer::Announcer(QWidget* parent) : QWidget(parent)
{
    static const bool factory = [] {
        QAccessible::installFactory(announcerAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
}

// The text becomes the accessible name before the events go out, since tools read the name when
// they hear them. Saying the same text twice announces it twice; blank text is dropped.
void Announcer::say(const QString& text)
{
    if (text.trimmed().isEmpty()) return;
    setAccessibleName(text);
    // Tools speak a notification when it shows; the alert is for those that
    // listen for alerts instead.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    tellTools(shown);
    QAccessibleEvent alert(this, QAccessible::Alert);
    tellTools(alert);
}

TextLabel::TextLabel(const QString& text, const TextStyle& style, QWidget* parent) : QWidget(parent), text_(text), style_(style)
{
    static const bool factory = [] {
        QAccessible::installFactory(labelAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    forgetSizes();
    updateGeometry();
    update();
    // Without an explicit name the text is the name, as LabelAccessible answers it, so a new text
    // is a new name. With one, tools would hear a change that did not happen.
    if (accessibleName().isEmpty()) {
        QAccessibleEvent ev(this, QAccessible::NameChanged);
        tellTools(ev);
    }
}

void TextLabel::setStyle(const TextStyle& style)
{
    if (style == style_) return;
    style_ = style;
    forgetSizes();
    updateGeometry();
    update();
}

void TextLabel::setFit(Fit fit, int maxLines)
{
    fit_ = fit;
    maxLines_ = maxLines;
    forgetSizes();
    // With the Ignored policy a layout may make the label narrower than its text, which is what
    // gives shrinking and eliding something to do.
    if (fit == Fit::shrink || fit == Fit::elide) setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    else if (fit == Fit::wrap) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
    update();
}

void TextLabel::setAlignment(Qt::Alignment a)
{
    align_ = a;
    update();
}

namespace {
// How far the glyphs reach past a line box tighter than the font (titles
// set at line height 1): the label keeps that room, half above and half
// below, so descenders and accents are not cut at its edges.
qreal glyphSpill(const TextStyle& style)
{
    const QFontMetricsF fm(style.font());
    // An ascent of 19 and a descent of 5 on a line height of 20 give 4, so 2 above and 2 below. A
    // line height with room to spare gives 0.
    return std::max<qreal>(0, fm.ascent() + fm.descent() - style.lineHeight());
}
} // namespace

// Marks everything measured as unknown: an invalid hint, a negative spill and empty slots are what
// the lazy getters test for. A setter that affects size must call this before updateGeometry.
void TextLabel::forgetSizes()
{
    hint_ = QSize();
    spill_ = -1;
    for (std::optional<Wrapped>& w : wrapped_) w.reset();
}

qreal TextLabel::spill() const
{
    if (spill_ < 0) spill_ = glyphSpill(style_);
    return spill_;
}

// Measures the whole text on one line, whatever the fit, and rounds up so that the text fits in
// whole pixels. The exact width is kept with its font for lines to reuse.
QSize TextLabel::sizeHint() const
{
    if (!hint_.isValid()) {
        const QSizeF s = measureText(text_, style_);
        natural_ = {style_.font(), s.width()};
        hint_ = QSize(int(std::ceil(s.width())), int(std::ceil(s.height() + spill())));
    }
    return hint_;
}

// A clipped label insists on its full text; with the other fits it may be squeezed to no width but
// keeps the height of one line.
QSize TextLabel::minimumSizeHint() const
{
    if (fit_ == Fit::clip) return sizeHint();
    return QSize(0, int(std::ceil(style_.lineHeight() + spill())));
}

// A small cache in front of the shared one, for the few widths a layout tries in turn. The
// reference holds until its slot is reused or forgetSizes runs. The font is compared too, because
// the style is asked for it afresh each time.
const QStringList& TextLabel::lines(int w) const
{
    const QFont font = style_.font();
    for (const std::optional<Wrapped>& c : wrapped_)
        if (c && c->width == w && c->font == font) return c->lines;
    // Slots are filled in rotation, so a miss overwrites the one filled longest ago.
    std::optional<Wrapped>& slot = wrapped_[nextWrapped_++ % wrapped_.size()];
    // Called by its qualified name so that a subclass overriding sizeHint cannot bypass the
    // measuring that fills natural_.
    if (!hint_.isValid()) TextLabel::sizeHint(); // measures natural_
    // The stored width counts only for the font it was measured in; otherwise -1 makes breakLines
    // measure again.
    slot = Wrapped{w, font, wrapLines(text_, font, w, maxLines_, natural_.first == font ? natural_.second : -1)};
    return slot->lines;
}

// Two lines at 20 with a spill of 4 need 44. paintEvent draws from the same lines, so the text
// fits the height promised here.
int TextLabel::heightForWidth(int w) const
{
    return int(std::ceil(lines(w).size() * style_.lineHeight() + spill()));
}

void TextLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal half = spill() / 2;
    const QRectF box = QRectF(rect()).adjusted(0, half, 0, -half);
    if (fit_ == Fit::wrap) paintLines(p, box, lines(width()), style_, align_);
    else paintText(p, box, text_, style_, align_, fit_, maxLines_);
}

// ---- Sticker -------------------------------------------------------------

class Sticker::Ring : public QWidget {
public:
    explicit Ring(Sticker* s) : QWidget(s), s_(s) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const StickerStyle& st = s_->style();
        if (st.borderWidth <= 0 || st.tilt != 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RRect outer{QRectF(rect()), st.radius};
        QPainterPath ring = outer.path();
        ring.addPath(outer.shrunk(st.borderWidth).path());
        // With the even-odd rule the area inside both outlines is left out, so only the band
        // between them is filled.
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, st.borderColor);
    }

private:
    Sticker* s_;
};

// The content lies in a layout but the ring does not, so it has to be sized and raised by hand.
// relayout comes last because it uses both the layout and the ring.
Sticker::Sticker(const StickerStyle& style, QWidget* parent) : QWidget(parent), style_(style)
{
    content_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->addWidget(content_);
    ring_ = new Ring(this);
    watchContent(content_);
    relayout();
}

void Sticker::setStyle(const StickerStyle& style)
{
    if (style == style_) return;
    style_ = style;
    relayout();
    update();
    ring_->update();
}

InkBox Sticker::base() const
{
    InkBox b;
    b.color = style_.fill;
    b.borderColor = style_.borderColor;
    b.shadowColor = style_.shadowColor;
    b.radius = style_.radius;
    b.borderWidth = style_.borderWidth;
    b.drop = style_.drop;
    return b;
}

// The widget is larger than the card it shows. An upright card with a drop of 3.5 keeps 4 free
// below; a tilted one keeps 6 on every side and 10 below.
QMargins Sticker::overflow() const
{
    // Room for the hard shadow and for the corners of a turned card.
    const int turn = style_.tilt != 0 ? 6 : 0;
    return QMargins(turn, turn, turn, turn + int(std::ceil(std::max<qreal>(0, style_.drop))));
}

QRectF Sticker::boxRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(overflow()));
}

void Sticker::relayout()
{
    QMarginsF in = style_.padding;
    // A tight card leaves the border out of its margins, so its content runs under the ring.
    // Otherwise padding 12 with border 2 and drop 4, untilted, gives margins of 14 and 18 at the
    // bottom.
    if (!style_.tight) in += QMarginsF(style_.borderWidth, style_.borderWidth, style_.borderWidth, style_.borderWidth);
    const QMargins o = overflow();
    layout()->setContentsMargins(o.left() + qRound(in.left()), o.top() + qRound(in.top()), o.right() + qRound(in.right()),
                                 o.bottom() + qRound(in.bottom()));
    ring_->setGeometry(boxRect().toRect());
    ring_->raise();
}

void Sticker::resizeEvent(QResizeEvent*)
{
    ring_->setGeometry(boxRect().toRect());
    ring_->raise();
}

void Sticker::childEvent(QChildEvent* e)
{
    QWidget::childEvent(e);
    // A new child is stacked on top, so the ring is raised again. ring_ is tested because the
    // content is added before the ring exists.
    if (e->added() && ring_ && e->child() != ring_) ring_->raise();
}

// Paint events go to each widget by itself, so holding them back takes a filter on the whole tree
// and not just on its root. Children added later are picked up in eventFilter.
void Sticker::watchContent(QObject* o)
{
    o->installEventFilter(this);
    for (QObject* c : o->children()) watchContent(c);
}

bool Sticker::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::ChildAdded) watchContent(static_cast<QChildEvent*>(e)->child());
    if (o == content_ && e->type() == QEvent::Resize && style_.tight) {
        // Content that reaches the edge is cut to the inside of the ring.
        const RRect inset = RRect{boxRect(), style_.radius}.shrunk(style_.borderWidth / 2);
        // A mask is in the content's own coordinates, so the outline is moved from the card's by
        // the content's position.
        content_->setMask(QRegion(inset.path().translated(-QPointF(content_->pos())).toFillPolygon().toPolygon()));
    }
    // A turned card paints its content itself, from a grab.
    if (e->type() == QEvent::Paint && style_.tilt != 0 && !grabbing_) return true;
    return QWidget::eventFilter(o, e);
}

void Sticker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    if (style_.tilt == 0) {
        base().paint(p, box);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels: content of 100 by 50 at a ratio of 2 gets 200 by 100 pixels, and
    // still draws at 100 by 50 but sharp.
    QPixmap pm((QSizeF(content_->size()) * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    grabbing_ = true;
    content_->render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
    grabbing_ = false;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the card's centre, turns, and moves back, so what follows uses upright
    // coordinates and comes out turned about the centre.
    p.translate(box.center());
    p.rotate(qRadiansToDegrees(tiltRadians(style_.tilt)));
    p.translate(-box.center());
    base().paint(p, box);
    const RRect s{box, style_.radius};
    // The clip holds for the content only. It is lifted before the border is drawn, which would
    // otherwise lose its outer half.
    p.save();
    p.setClipPath(s.shrunk(style_.borderWidth / 2).path());
    p.drawPixmap(content_->pos(), pm);
    p.restore();
    if (style_.borderWidth > 0) {
        QPainterPath ring = s.path();
        ring.addPath(s.shrunk(style_.borderWidth).path());
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, style_.borderColor);
    }
}

// ---- Press ---------------------------------------------------------------

namespace {

// The name a press without an accessible name is heard by: its labels' texts.
QString labelsOf(const QWidget* w)
{
    // Collects the labels at any depth below the press, so one with the labels "Start" and "5 min"
    // is heard as "Start, 5 min". Empty labels add no stray comma.
    QStringList texts;
    for (const TextLabel* l : w->findChildren<TextLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
    return texts.join(QStringLiteral(", "));
}

class PressAccessible : public QAccessibleWidget {
public:
    explicit PressAccessible(Press* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = labelsOf(widget());
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) static_cast<Press*>(widget())->tap();
    }
};

QAccessibleInterface* pressAccessible(const QString&, QObject* o)
{
    auto* p = qobject_cast<Press*>(o);
    return p ? new PressAccessible(p) : nullptr;
}

// Installed before any page installs its own, so that a page which gives one
// of its presses another role or state still decides for it.
const bool pressFactory = [] {
    // Qt asks the factory installed last first, so this one answers only when later ones have
    // passed.
    QAccessible::installFactory(pressAccessible);
    return true;
}();

// Set while the press holds focus that came from the keyboard: only then the
// ring shows, as on the pages' other controls.
const char* const kKeyboardFocus = "kirroKeyboardFocus";

bool activates(const QKeyEvent* e)
{
    const int k = e->key();
    // Enter on the number pad carries the keypad modifier, so that one is ignored; with Ctrl,
    // Shift or Alt the key is not an activation.
    return (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) &&
           (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

// Takes the content as its child, and so owns it, and makes it transparent to the mouse so that
// clicks on it reach the button.
Press::Press(QWidget* content, std::function<void()> onTap, const PressStyle& style, QWidget* parent)
    : QWidget(parent), content_(content), onTap_(std::move(onTap)), style_(style)
{
    Q_UNUSED(pressFactory);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    if (content_) {
        content_->setParent(this);
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The face is painted but the content is a real child widget, so each frame has to move the
    // content as well as repaint, or the label would stay behind.
    auto frame = [this] {
        update();
        place();
    };
    offset_.setOnFrame(frame);
    drop_.setOnFrame(frame);
    offset_.setDuration(120);
    drop_.setDuration(120);
    // Both values run for the same time on the same straight curve, so the shadow shrinks exactly
    // as fast as the face sinks.
    offset_.setCurve(linearCurve());
    drop_.setCurve(linearCurve());
    offset_.value(0);
    drop_.value(style_.drop);
    setToolTip(tooltipText(style_.tooltip));
    setSizePolicy(QSizePolicy::Fixed, style_.height ? QSizePolicy::Fixed : QSizePolicy::Preferred);
}

void Press::setStyle(const PressStyle& style)
{
    style_ = style;
    setToolTip(tooltipText(style_.tooltip));
    // Targets are chosen from the current state, so a style that changes while the button is held
    // keeps it looking pressed.
    drop_.jumpTo(pressed_ ? 0 : style_.drop);
    offset_.jumpTo(pressed_ ? style_.drop : hovered_ ? -style_.lift : 0);
    updateGeometry();
    update();
}

InkBox Press::box() const
{
    InkBox b;
    b.color = style_.fill;
    b.borderColor = argb(palette::ink);
    b.shadowColor = style_.shadowColor;
    b.radius = style_.radius;
    // This border is the 2 on each side that place takes off and the 4 that sizeHint adds; the
    // three must change together.
    b.borderWidth = 2;
    b.drop = drop_.value();
    b.padded = true;
    return b;
}

// The face at rest, with room kept above for the lift and below for the drop. A height of 50 with
// lift 2 and drop 4 gives a face from 2 to 46, which can rise to 0 or sink to 50 without being
// cut.
QRectF Press::boxRect() const
{
    const qreal top = std::ceil(std::max<qreal>(0, style_.lift));
    const qreal bottom = std::ceil(std::max<qreal>(0, style_.drop));
    return QRectF(0, top, width(), height() - top - bottom);
}

QSize Press::sizeHint() const
{
    const QSize c = content_ ? content_->sizeHint() : QSize();
    const qreal w = c.width() + style_.padding.left() + style_.padding.right() + 4;
    // A height set in the style is the face's alone; room for lift and drop comes on top. Content
    // 20 high with padding 8, lift 2 and drop 4 gives 20 + 16 + 4 + 6 = 46.
    const qreal h = style_.height ? *style_.height : c.height() + style_.padding.top() + style_.padding.bottom() + 4;
    return QSize(int(std::ceil(w)), int(std::ceil(h + std::ceil(style_.lift) + std::ceil(style_.drop))));
}

void Press::place()
{
    if (!content_) return;
    // Starts from the face where it is now, moved by the animation. Content larger than the inside
    // is cut down to it before being centred.
    const QRectF face = boxRect().translated(0, offset_.value()).marginsRemoved(style_.padding + QMarginsF(2, 2, 2, 2));
    QSizeF c = content_->sizeHint();
    c = c.boundedTo(face.size());
    QRectF r(QPointF(0, 0), c);
    r.moveCenter(face.center());
    content_->setGeometry(r.toRect());
}

void Press::resizeEvent(QResizeEvent*) { place(); }

void Press::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF face = boxRect().translated(0, offset_.value());
    box().paint(p, face);
    if (focusRingShown() && property(kKeyboardFocus).toBool()) paintFocusRing(p, face, style_.radius);
}

// Mouse, keys and assistive tools all end here, so a press behaves the same however it is made.
// Without a callback nothing happens.
void Press::tap()
{
    if (onTap_) guarded("press", onTap_);
}

void Press::keyPressEvent(QKeyEvent* e)
{
    if (!activates(e)) return QWidget::keyPressEvent(e);
    // Repeats of a held key are accepted but do not tap: holding Enter fires once, and the repeats
    // do not travel on to the parent.
    e->accept();
    if (!e->isAutoRepeat()) tap();
}

void Press::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // The window coming back keeps what the focus had been.
    const Qt::FocusReason r = e->reason();
    if (r != Qt::ActiveWindowFocusReason)
        setProperty(kKeyboardFocus, r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason);
    update();
}

void Press::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    // When the window loses activation the mark is kept, so the ring is back when the window is.
    if (e->reason() != Qt::ActiveWindowFocusReason) setProperty(kKeyboardFocus, false);
    update();
}

// Tests the face at rest and not where the animation has it, so a button that lifts or sinks under
// a still pointer does not slip out from under it.
bool Press::inside(QPointF pt) const
{
    const QRectF r = boxRect();
    return box().hitTest(r.size(), pt - r.topLeft());
}

void Press::setState(bool hovered, bool pressed)
{
    if (hovered == hovered_ && pressed == pressed_) return;
    hovered_ = hovered;
    pressed_ = pressed;
    // Pressed wins over hovered. With drop 4 and lift 2 the offset is 0 at rest, -2 hovered and 4
    // pressed, and the shadow is 4, 4 and 0; a pressed face lands where its shadow was.
    offset_.value(pressed_ ? style_.drop : hovered_ ? -style_.lift : 0);
    drop_.value(pressed_ ? 0 : style_.drop);
    update();
}

void Press::enterEvent(QEnterEvent*) { setState(true, pressed_); }

void Press::leaveEvent(QEvent*) { setState(false, false); }

void Press::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !inside(e->position())) {
        // Ignoring the event passes it to the parent, so other buttons and clicks in the free room
        // or outside the face do not stop here.
        e->ignore();
        return;
    }
    setState(true, true);
}

void Press::mouseMoveEvent(QMouseEvent* e)
{
    // Leaving while held cancels the tap and returns the button to rest.
    if (pressed_ && !rect().contains(e->position().toPoint())) setState(false, false);
}

void Press::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // Read before setState clears pressed_. The tap itself comes last, once the button is already
    // on its way back up.
    const bool tapped = pressed_ && inside(e->position());
    setState(rect().contains(e->position().toPoint()), false);
    if (tapped) tap();
}

// ---- small pieces --------------------------------------------------------

CheckMark::CheckMark(qreal size, QWidget* parent) : QWidget(parent), size_(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QSize CheckMark::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void CheckMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintAt(p, QRectF(0, 0, size_, size_));
}

// The mark is drawn on a grid of 24 scaled by the box's width, so the box should be square. A box
// of 48 doubles it: points at (10, 24), (20, 34) and (38, 14), with a pen 8 wide.
void CheckMark::paintAt(QPainter& p, const QRectF& box)
{
    p.save();
    const qreal s = box.width() / 24;
    QPen pen(Qt::white, 4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF o = box.topLeft();
    const QPointF pts[] = {o + QPointF(5 * s, 12 * s), o + QPointF(10 * s, 17 * s), o + QPointF(19 * s, 7 * s)};
    p.drawPolyline(pts, 3);
    p.restore();
}

SvgBox::SvgBox(const QString& svg, QSizeF size, QWidget* parent) : QWidget(parent), size_(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    setSvg(svg);
}

void SvgBox::setSvg(const QString& svg)
{
    // The test for a renderer lets the constructor's first call through even when the text equals
    // the still empty svg_.
    if (svg == svg_ && renderer_) return;
    svg_ = svg;
    renderer_ = std::make_unique<QSvgRenderer>(svg.toUtf8());
    renderer_->setAspectRatioMode(Qt::KeepAspectRatio);
    update();
}

QSize SvgBox::sizeHint() const { return QSize(int(std::ceil(size_.width())), int(std::ceil(size_.height()))); }

void SvgBox::paintEvent(QPaintEvent*)
{
    if (!renderer_ || !renderer_->isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(QPointF(0, 0), size_);
    // The widget's size is rounded up to whole pixels, so a drawing 12.5 wide is centred in 13
    // rather than pushed to the left.
    r.moveCenter(QRectF(rect()).center());
    renderer_->render(&p, r);
}

// The markup and stroke width are kept because the colour is written into the SVG itself: changing
// it means building the SVG again.
StrokeIcon::StrokeIcon(const QString& markup, qreal size, qreal strokeWidth, QColor color, QWidget* parent)
    : SvgBox(strokeIconSvg(markup, strokeWidth, color), QSizeF(size, size), parent), markup_(markup),
      strokeWidth_(strokeWidth), color_(color)
{
}

void StrokeIcon::setColor(QColor c)
{
    if (c == color_) return;
    color_ = c;
    setSvg(strokeIconSvg(markup_, strokeWidth_, color_));
}

// The size is the height, and the width follows at 12 to 17: a flame 34 high is 24 wide.
Flame::Flame(qreal size, QWidget* parent) : SvgBox(flameSvg(), QSizeF(size * 12 / 17, size), parent) {}

Sparkle::Sparkle(qreal size, const QString& stroke, QWidget* parent) : SvgBox(sparkleSvg(stroke), QSizeF(size, size), parent) {}

Kbd::Kbd(const QString& label, QWidget* parent) : QWidget(parent), label_(label)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QSize Kbd::sizeHint() const
{
    const QSizeF s = measureText(label_, t(12, 600, argb(palette::haze)));
    // The 12 and 4 are the insets of 6 and 2 on each side that paintEvent takes off again, and
    // both must use the same text style or the label will not fit.
    return QSize(int(std::ceil(s.width() + 12)), int(std::ceil(s.height() + 4)));
}

void Kbd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(RRect{QRectF(rect()), 6}.path(), argb(palette::night));
    paintText(p, QRectF(rect()).adjusted(6, 2, -6, -2), label_, t(12, 600, argb(palette::haze)), Qt::AlignCenter);
}

namespace {
// Assistive tools hear a switch: its name, and on or off.
class ToggleAccessible : public QAccessibleWidget {
public:
    explicit ToggleAccessible(Toggle* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    Toggle* toggle() const { return static_cast<Toggle*>(widget()); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = toggle()->value();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        // The value is spoken for as text too, "1" for on and "0" for off, beside the checked
        // state.
        if (t == QAccessible::Value) return toggle()->value() ? QStringLiteral("1") : QStringLiteral("0");
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        if (name == toggleAction()) toggle()->flip();
    }
};

QAccessibleInterface* toggleAccessible(const QString&, QObject* o)
{
    auto* t = qobject_cast<Toggle*>(o);
    return t ? new ToggleAccessible(t) : nullptr;
}
} // namespace

Toggle::Toggle(bool value, std::function<void(bool)> onChanged, const QString& label, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged))
{
    static const bool factory = [] {
        QAccessible::installFactory(toggleAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setFixedSize(52, 30);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    fill_.setOnFrame([this] { update(); });
    knob_.setOnFrame([this] { update(); });
    fill_.setDuration(150);
    fill_.setCurve(linearCurve());
    knob_.setDuration(200);
    // The knob overshoots a little and settles, while the colour has its own straight curve and so
    // stays between its two ends.
    knob_.setCurve(easing(QEasingCurve::OutBack));
    fill_.value(value ? 1 : 0);
    knob_.value(value ? 1 : 0);
}

// Moves the switch without calling onChanged_, so the owner can set the value from that callback
// without starting a loop.
void Toggle::setValue(bool v)
{
    if (v == value_) return;
    value_ = v;
    fill_.value(v ? 1 : 0);
    knob_.value(v ? 1 : 0);
    update();
    QAccessible::State changed;
    // In a state change event the flag says which state changed, not its new value, so it is set
    // when switching off too.
    changed.checked = true;
    QAccessibleStateChangeEvent ev(this, changed);
    tellTools(ev);
}

// Only asks for the change: the callback gets the opposite value, and the switch moves when
// setValue is called with it. An owner that declines leaves it as it was.
void Toggle::flip()
{
    if (onChanged_) guarded("toggle", [&] { onChanged_(!value_); });
}

// Accepting the press makes this widget the one that gets the release, where the flip happens;
// QWidget would pass the press to the parent.
void Toggle::mousePressEvent(QMouseEvent* e) { e->accept(); }

void Toggle::mouseReleaseEvent(QMouseEvent* e)
{
    // Releasing outside the switch cancels the flip.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    flip();
}

void Toggle::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && e->modifiers() == Qt::NoModifier) {
        e->accept();
        flip();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Toggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal f = fill_.value();
    const RRect track{QRectF(0, 0, 52, 30), 15};
    p.fillPath(track.path(), argb(palette::ink));
    p.fillPath(track.shrunk(2).path(), mixColor(Qt::white, argb(palette::violet), f));
    // A border of 2 and a gap of 3 put the knob at 5 when off. A travel of 22 puts it at 27 when
    // on, and with its width of 20 it ends at 47, again 5 from the edge of the 52 wide track.
    const qreal x = 2 + 3 + 22 * knob_.value();
    p.setBrush(mixColor(argb(palette::ink), Qt::white, f));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(x, 5, 20, 20));
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 15);
}

} // namespace kirro
