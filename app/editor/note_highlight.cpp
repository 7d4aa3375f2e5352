#include "editor/note_highlight.h"

#include "base/guard.h"

#include <QAbstractTextDocumentLayout>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace kirro {

TextController::TextController(const QString& text, QObject* parent) : QObject(parent), doc_(new QTextDocument(this))
{
    doc_->setUndoRedoEnabled(true);
    doc_->setPlainText(text);
    text_ = doc_->toPlainText();
    // A document reports which part changed only once it has a layout; the
    // highlighter needs that to restyle just the edited lines.
    doc_->documentLayout();
    connect(doc_, &QTextDocument::contentsChanged, this, [this] { guarded("note text", [&] { contentsChanged(); }); });
}

TextController::~TextController() = default;

void TextController::setText(const QString& text)
{
    if (text == text_) return;
    setting_ = true;
    doc_->setPlainText(text);
    applyLineHeight();
    setting_ = false;
}

void TextController::setLineHeight(qreal px)
{
    lineHeight_ = px;
    applyLineHeight();
}

void TextController::setMaxLength(int max)
{
    max_ = max;
    if (limiting_) return;
    limiting_ = true;
    limitLength(
        doc_, [this] { return setting_ ? std::numeric_limits<int>::max() : max_; },
        [this](LimitCut cut) { emit limited(cut); });
}

void TextController::applyLineHeight()
{
    if (lineHeight_ <= 0) return;
    // New lines copy the format of the line they split from, so setting it
    // once per reset is enough.
    QTextBlockFormat f;
    f.setLineHeight(lineHeight_, QTextBlockFormat::FixedHeight);
    const bool undo = doc_->isUndoRedoEnabled();
    doc_->setUndoRedoEnabled(false);
    QTextCursor c(doc_);
    c.select(QTextCursor::Document);
    c.mergeBlockFormat(f);
    doc_->setUndoRedoEnabled(undo);
}

void TextController::contentsChanged()
{
    // The highlighter's format changes also arrive here; only text counts.
    QString now = doc_->toPlainText();
    if (now == text_) return;
    text_ = std::move(now);
    emit textChanged(text_);
}

void TextController::setComposingRange(ComposingRange r)
{
    if (r == composing_) return;
    const bool was = composing(composing_);
    composing_ = r;
    if (was != composing(composing_)) composingRangeChanged();
    emit composingChanged();
}

bool composing(ComposingRange r) { return r.start >= 0 && r.end >= 0 && r.start != r.end; }
bool composing(const TextController& c) { return composing(c.composingRange()); }
bool composing(const TextController* c) { return c && composing(*c); }

const TextStyle& noteHeading()
{
    static const TextStyle s = t(16, 800, argb(0xFFFFD43B));
    return s;
}

const TextStyle& noteNumber()
{
    static const TextStyle s = t(16, 600, argb(0xFFFFD6B8));
    return s;
}

const TextStyle& noteDetail()
{
    static const TextStyle s = t(16, 400, argb(0xFF8E88A8));
    return s;
}

bool isNoteSpace(QChar c)
{
    // The white space of the token pattern's \s: Unicode space separators,
    // the ASCII controls, the line and paragraph separators and the BOM.
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
    }
}

QString trimNoteLine(const QString& line)
{
    qsizetype a = 0, b = line.size();
    while (a < b && isNoteSpace(line.at(a))) ++a;
    while (b > a && isNoteSpace(line.at(b - 1))) --b;
    return line.mid(a, b - a);
}

void forEachNoteToken(const QString& line, const std::function<void(int, int, bool)>& f)
{
    const int n = int(line.size());
    int i = 0;
    while (i < n) {
        const bool blank = isNoteSpace(line.at(i));
        int j = i + 1;
        while (j < n && isNoteSpace(line.at(j)) == blank) ++j;
        f(i, j - i, blank);
        i = j;
    }
}

std::vector<NoteRun> noteRuns(const QString& text, const StyleFor& styleFor, ComposingRange composingRange)
{
    std::vector<NoteRun> out;
    if (composing(composingRange)) {
        out.push_back({text, std::nullopt});
        return out;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString& line = lines.at(l);
        const QString trimmed = trimNoteLine(line);
        forEachNoteToken(line, [&](int start, int length, bool blank) {
            const QString token = line.mid(start, length);
            std::optional<TextStyle> style;
            if (!blank && styleFor) style = styleFor(trimmed, token);
            out.push_back({token, style});
        });
        if (l + 1 < lines.size()) out.push_back({QStringLiteral("\n"), std::nullopt});
    }
    return out;
}

// Each block is a line of the note; Qt re-highlights only the blocks that
// changed.
class NoteHighlighter : public QSyntaxHighlighter {
public:
    NoteHighlighter(HighlightController* owner) : QSyntaxHighlighter(owner->document()), owner_(owner) {}

protected:
    void highlightBlock(const QString& line) override
    {
        guarded("note highlight", [&] {
            // A line keeps its shaped glyphs after layout: without them
            // every paint of the field shapes each shown line again.
            if (QTextLayout* l = currentBlock().layout()) l->setCacheEnabled(true);
            if (composing(owner_) || !owner_->styleFor_) return;
            const QString trimmed = trimNoteLine(line);
            forEachNoteToken(line, [&](int start, int length, bool blank) {
                if (blank) return;
                const std::optional<TextStyle> s = owner_->styleFor_(trimmed, line.mid(start, length));
                if (!s) return;
                QTextCharFormat f;
                f.setFont(s->font(), QTextCharFormat::FontPropertiesAll);
                f.setForeground(s->color);
                setFormat(start, length, f);
            });
        });
    }

private:
    HighlightController* owner_;
};

HighlightController::HighlightController(StyleFor styleFor, const QString& text, QObject* parent)
    : TextController(text, parent), styleFor_(std::move(styleFor))
{
    highlighter_ = new NoteHighlighter(this);
    // Qt defers the first pass to the event loop and ignores edits until it
    // has run; run it now, so the note is styled from its first paint.
    QMetaObject::invokeMethod(highlighter_, "_q_delayedRehighlight", Qt::DirectConnection);
}

HighlightController::~HighlightController() = default;

void HighlightController::composingRangeChanged()
{
    // Composing starts: every line plain; it ends: the styles come back.
    highlighter_->rehighlight();
}

} // namespace kirro
