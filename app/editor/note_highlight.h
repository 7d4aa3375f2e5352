#pragma once
// The quick note's text controller: one QTextDocument that every view of the
// note edits, the input method's composing range, and the highlighter that
// styles each word by the embedding page's rules.

#include "kit/text_limit.h"
#include "kit/theme.h"

#include <QObject>
#include <QString>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class QTextDocument;

namespace kirro {

// The part of the text an input method is still composing; -1 when none.
struct ComposingRange {
    int start = -1;
    int end = -1;
    bool operator==(const ComposingRange&) const = default;
};

// The text of a note and its composing range. Every editor showing the note
// works on document(), so two views of one note always agree.
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(const QString& text = {}, QObject* parent = nullptr);
    ~TextController() override;

    QTextDocument* document() const { return doc_; }
    QString text() const { return text_; }
    // Replaces the whole text (not while composing: callers check composing()).
    void setText(const QString& text);
    // True while setText replaces the text (not a user's edit).
    bool settingText() const { return setting_; }
    // A fixed line height in pixels for every line, now and after setText.
    void setLineHeight(qreal px);
    // Holds what is typed or pasted to max characters (setText is not held);
    // limited() tells the fields when an edit was cut.
    void setMaxLength(int max);
    int maxLength() const { return max_; }

    ComposingRange composingRange() const { return composing_; }
    // Set by the editors from their input method events.
    void setComposingRange(ComposingRange r);

signals:
    // The text changed (format-only changes of the document do not count).
    void textChanged(const QString& text);
    void composingChanged();
    void limited(LimitCut cut);

protected:
    virtual void composingRangeChanged() {}

private:
    void contentsChanged();
    void applyLineHeight();
    QTextDocument* doc_;
    qreal lineHeight_ = 0;
    int max_ = std::numeric_limits<int>::max();
    bool limiting_ = false;
    bool setting_ = false;
    QString text_;
    ComposingRange composing_;
};

// True while an input method composes: the range is valid and not empty.
bool composing(ComposingRange r);
bool composing(const TextController& c);
bool composing(const TextController* c);

// The styles of highlighted note text, made once.
const TextStyle& noteHeading();
const TextStyle& noteNumber();
const TextStyle& noteDetail();

// One run of styled text; no style means the field's base style.
struct NoteRun {
    QString text;
    std::optional<TextStyle> style;
    bool operator==(const NoteRun&) const = default;
};

// styleFor(trimmed line, token): the style of one non-blank token, or none.
using StyleFor = std::function<std::optional<TextStyle>(const QString& line, const QString& token)>;

// White space as the note's token pattern and trimming read it.
bool isNoteSpace(QChar c);
QString trimNoteLine(const QString& line);

// Visits the runs of white space and of other characters that cover line,
// in order, with their start offsets.
void forEachNoteToken(const QString& line, const std::function<void(int start, int length, bool blank)>& f);

// The runs the note draws for text: per line its tokens, a "\n" run between
// lines; while composing one plain run of the whole text.
std::vector<NoteRun> noteRuns(const QString& text, const StyleFor& styleFor, ComposingRange composing = {});

class NoteHighlighter;

// A text controller whose document is highlighted token by token with
// styleFor, block by block as blocks change; plain while composing.
class HighlightController : public TextController {
    Q_OBJECT
public:
    explicit HighlightController(StyleFor styleFor, const QString& text = {}, QObject* parent = nullptr);
    ~HighlightController() override;

    const StyleFor& styleFor() const { return styleFor_; }

protected:
    void composingRangeChanged() override;

private:
    friend class NoteHighlighter;
    StyleFor styleFor_;
    NoteHighlighter* highlighter_;
};

} // namespace kirro
