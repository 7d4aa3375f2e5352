// The training page's sheet: the day as text in the quick note, copying an
// earlier day, and saving or dropping the draft.

#include "training/training_view.h"

#include "base/guard.h"
#include "base/line_merge.h"
#include "editor/copy_box_view.h"
#include "editor/note_highlight.h"
#include "editor/quick_note_sheet_view.h"
#include "editor/quick_note_view.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training_summary.h"

#include <QKeyEvent>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

// Process-wide: the sheet's last tab.
QuickTab g_lastTab = QuickTab::text;

} // namespace

QString TrainingView::copyFrom(QDate date)
{
    // The earlier day's plan is merged into the stored text, not put in its place, so what the day
    // already holds goes into the merge as well.
    write(mergeTraining(stored(), planOf(store_.day(date).training)));
    return l10n().trainingCopied(weekdayDayMonthShort(date));
}

void TrainingView::save()
{
    if (!pending_) return;
    const QString draft = pending_->trimmed();
    // Read afresh, since the stored text may have moved on from draftBase_ while the draft was
    // being typed.
    const QString now = stored();
    // Another change since the draft began is merged, never overwritten.
    const std::optional<QString> merged = mergeLines(draftBase_, draft, now, LineConflict::refuse);
    if (!merged) {
        // Both changed the same lines: keep the draft, show what is stored
        // beside it by making the draft start from it, and let the next
        // save (made knowingly) go through.
        draftBase_ = now;
        QApplication::beep();
        refresh();
        return;
    }
    // The merged text now carries the draft, so it ends here and the refresh below finds none
    // pending.
    pending_.reset();
    write(merged->trimmed());
    // The merge can bring in lines the editor never showed, and trimming can shorten the text, so
    // the sheet is brought in line with the store. text_ is tested because a draft can exist
    // before the sheet is built.
    if (text_ && text_->text() != stored()) text_->setText(stored());
    refresh();
}

void TrainingView::discard()
{
    pending_.reset();
    // onQuick ignores text set by the program, so putting the stored text back does not begin a
    // new draft.
    if (text_) text_->setText(stored());
    refresh();
}

QList<QDate> TrainingView::sessions()
{
    QList<QDate> dates;
    try {
        // Fetches more dates than the list shows, as days without an exercise are dropped
        // afterwards by copyableDays, which stops at its default of 12. ISO dates sort as text, so
        // the comparison and the order hold, and the open day itself is excluded.
        const QList<Row> rows = store_.db().query(
            u"SELECT DISTINCT date FROM training WHERE deleted = 0 AND date < ? ORDER BY date DESC LIMIT 40"_s,
            {isoDate(date_)});
        for (const Row& r : rows) {
            const QDate d = QDate::fromString(r.value(u"date"_s).toString(), Qt::ISODate);
            if (d.isValid()) dates << d;
        }
    } catch (const std::exception& e) {
        // A failed query is logged and treated as no earlier days, which leaves the copy tab empty
        // instead of breaking the sheet.
        qWarning("training copy list: %s", e.what());
        return {};
    }
    return copyableDays(dates, [this](QDate d) { return store_.day(d).training; });
}

QList<CopyChoice> TrainingView::choices()
{
    QList<CopyChoice> out;
    for (const QDate& d : sessions()) {
        const Session s = parsedTraining(store_.day(d).training);
        QStringList names;
        for (const Exercise& e : s.exercises) names << e.name;
        CopyChoice c;
        c.date = d;
        c.title = kindName(s.title);
        c.detail = names.join(u" · "_s);
        // The choice is held by the copy box and may be run after the view is gone; it then
        // returns an empty message.
        c.action = [p = QPointer<TrainingView>(this), d]() -> QString { return p ? p->copyFrom(d) : QString(); };
        out << c;
    }
    return out;
}

QWidget* TrainingView::copyView(QWidget* current)
{
    // An existing box is refilled and kept; a null or different widget fails the cast and leads to
    // a new box.
    if (auto* box = qobject_cast<CopyBox*>(current)) {
        box->setChoices(choices());
        return box;
    }
    return new CopyBox(choices(), l10n().trainingCopyHelp(), l10n().trainingCopyEmpty());
}

void TrainingView::onQuick(const QString& text)
{
    // Unfinished input method text is not a draft yet, and text set by the program is no edit.
    if (composing(text_) || text_->settingText()) return;
    const std::optional<QString> was = pending_;
    // Typing back to exactly the stored text ends the draft.
    if (text == stored()) pending_.reset();
    else {
        // The base is fixed when the draft begins and not moved by later keystrokes; save needs it
        // to tell the user's changes from those made elsewhere meanwhile.
        if (!pending_) draftBase_ = stored();
        pending_ = text;
    }
    // Most keystrokes only alter an existing draft and need no refresh. It runs when a draft
    // appears or ends, or when its match with the stored text flips.
    if (was.has_value() != pending_.has_value() || (was && pending_ && (*was == stored()) != (*pending_ == stored())))
        refresh();
}

bool TrainingView::onQuickKey(QKeyEvent* k)
{
    // During composition Return and Escape belong to the input method.
    if (k->type() != QEvent::KeyPress || composing(text_)) return false;
    // Return without Ctrl or Meta falls through and stays an ordinary key of the editor.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        (k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        guarded("training save", [this] { save(); });
        return true;
    }
    // Escape is taken only while there is a draft to drop; otherwise false leaves it to its usual
    // handling.
    if (k->key() == Qt::Key_Escape && pending_) {
        guarded("training discard", [this] { discard(); });
        return true;
    }
    return false;
}

void TrainingView::buildSheet()
{
    auto styleFor = [](const QString& line, const QString& token) -> std::optional<TextStyle> {
        switch (trainingTokenStyle(line, token)) {
        case TrainingTokenStyle::heading: return noteHeading();
        case TrainingTokenStyle::number: return noteNumber();
        case TrainingTokenStyle::detail: return noteDetail();
        case TrainingTokenStyle::plain: return std::nullopt;
        }
        return std::nullopt;
    };
    text_ = new HighlightController(styleFor, stored(), this);
    text_->setMaxLength(kMaxDayText);
    // Connected after the controller has received the stored text, so that first filling cannot
    // reach onQuick.
    connect(text_, &TextController::textChanged, this,
            [this](const QString& t) { guarded("training sheet", [&] { onQuick(t); }); });
    textNote_ = new TextNote(text_);
    textNote_->setCanSave([this] { return dirty(); });
    // Nothing to do here, because edits already arrive through textChanged.
    textNote_->setOnChanged([](const QString&) {});
    textNote_->setOnSave([this] { save(); });
    textNote_->setOnDiscard([this] { discard(); });
    textNote_->setSaveLabel(l10n().trainingUpdateCards());
    textNote_->setHint(l10n().trainingTextHint());
    textNote_->setHelp(l10n().trainingTextHelp());
    textNote_->setKeyHandler([this](QKeyEvent* k) { return onQuickKey(k); });
    editor_ = textNote_->field();
    box_ = new QuickBox(textNote_);
    box_->setCopyView([this](QWidget* current) { return copyView(current); });
    box_->setOnTab([this](QuickTab tab) {
        // Remembered for the process, so a sheet built later for another view opens on the same
        // tab.
        g_lastTab = tab;
        box_->setTab(tab);
        if (tab == QuickTab::text)
            QTimer::singleShot(0, this, [p = QPointer<TrainingView>(this)] {
                if (p && p->editor_) p->editor_->setFocus(Qt::OtherFocusReason);
            });
    });
    box_->setTab(g_lastTab);
    quick_ = new QuickOverlay(this, box_, !compact_);
    // Guarded by a QPointer so that a close arriving after the view's end does nothing.
    quick_->setOnClose([p = QPointer<TrainingView>(this)] {
        if (p) p->closeSheet();
    });
}

bool TrainingView::sheetOpen() const { return quick_ && quick_->isShown(); }

QVariant TrainingView::handOver() const
{
    // A draft is handed over even with the sheet closed; with neither there is nothing to carry.
    if (!sheetOpen() && !pending_) return {};
    QVariantMap m{{QStringLiteral("date"), date_}, {QStringLiteral("sheet"), sheetOpen()}};
    if (pending_) m.insert(QStringLiteral("draft"), *pending_);
    // An open sheet implies that buildSheet has run, so textNote_ exists.
    if (sheetOpen()) m.insert(QStringLiteral("note"), textNote_->handOver());
    return m;
}

void TrainingView::takeOver(const QVariant& state)
{
    const QVariantMap m = state.toMap();
    // State of another day is refused, so a draft cannot land on the wrong date. An empty state
    // has no valid date and stops here too.
    if (m.value(QStringLiteral("date")).toDate() != date_) return;
    if (m.contains(QStringLiteral("draft"))) setPending(m.value(QStringLiteral("draft")).toString());
    if (!m.value(QStringLiteral("sheet")).toBool()) return;
    // Must come before the note's takeOver, since textNote_ is only created by the first opening.
    openSheet();
    textNote_->takeOver(m.value(QStringLiteral("note")).toMap());
}

void TrainingView::openSheet()
{
    // Built once, on first opening; closeSheet merely hides it, so the editor and its text survive
    // until the next one.
    if (!quick_) buildSheet();
    // The draft may have changed while the sheet was hidden, so the mark is set again on each
    // opening.
    box_->setDirty(dirty());
    quick_->show();
    if (box_->tab() == QuickTab::text)
        QTimer::singleShot(0, this, [p = QPointer<TrainingView>(this)] {
            if (p && p->editor_) p->editor_->setFocus(Qt::OtherFocusReason);
        });
}

void TrainingView::closeSheet()
{
    if (quick_) quick_->hide();
}

} // namespace kirro
