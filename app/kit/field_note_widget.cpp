/*
 * Shows a small yellow note beside an input field, as an overlay child of the field's window. The
 * field carries a pointer to its note in a dynamic property, so the free functions find and reuse
 * one note for each field. An event filter on the field and its ancestors moves the note along and
 * ends it on hiding or loss of focus. While shown, the note's text also stands in for the field's
 * accessible description, which end() puts back.
 */
#include "kit/field_note_widget.h"

#include "base/guard.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kirro {

namespace {

const char* const kNoteProp = "kirroFieldNote";

TextStyle noteStyle() { return t(12, 700, argb(palette::ink)); }

// Drawn over the window, below its field; it takes no clicks and follows the
// field while anything between it and the window moves.
class FieldNote : public QWidget {
public:
    FieldNote(QWidget* field) : QWidget(field->window()), field_(field)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A field gets no event when one of its ancestors moves, so the filter sits on each widget
        // from the field up to and including the window.
        for (QWidget* w = field; w; w = w->isWindow() ? nullptr : w->parentWidget()) w->installEventFilter(this);
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            // textEdited comes from the user's editing, not from setText(), so filling the field
            // in code leaves the note standing.
            connect(line, &QLineEdit::textEdited, this, [this] {
                if (ends_ == NoteEnds::edited) end();
            });
        }
        connect(field, &QObject::destroyed, this, &QObject::deleteLater);
    }

    void show(const QString& text, NoteEnds ends)
    {
        ends_ = ends;
        text_ = text;
        setAccessibleName(text);
        // Saved only on the way from hidden to shown; a second note in a row would otherwise save
        // the first note's text as the original description.
        if (field_ && !shown_) before_ = field_->accessibleDescription();
        if (field_) field_->setAccessibleDescription(text);
        shown_ = true;
        place();
        raise();
        QWidget::show();
        update();
    }

    void end()
    {
        if (!shown_) return;
        shown_ = false;
        text_.clear();
        hide();
        if (field_) field_->setAccessibleDescription(before_);
    }

    QString text() const { return shown_ ? text_ : QString(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!shown_) return false;
        switch (e->type()) {
        case QEvent::Hide:
            // Hiding the field or a container between ends the note; hiding the whole window does
            // not.
            if (o != window()) end();
            break;
        case QEvent::FocusOut:
            // A field that is no QLineEdit has no textEdited signal here, so its note ends with
            // the focus whichever ending was asked for.
            if (o == field_ && (ends_ == NoteEnds::focusLeaves || !qobject_cast<QLineEdit*>(field_))) end();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            guarded("field note", [this] { place(); });
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        InkBox box;
        box.color = argb(palette::yellow);
        box.radius = 8;
        box.borderWidth = 1.5;
        box.drop = 2;
        box.paint(p, QRectF(0, 0, width(), height() - 2));
        paintText(p, QRectF(8, 0, width() - 16, height() - 2), text_, noteStyle(), Qt::AlignCenter, Fit::shrink);
    }

private:
    // Centres the note below the field, at least 4 px from the window's left edge, and puts it
    // above when it would pass the bottom. In a window 300 high, a field at y 260, 30 high, with a
    // note 26 high would end at 320, so y becomes 260 - 26 - 4 = 230.
    void place()
    {
        if (!field_ || !parentWidget()) return;
        QWidget* win = parentWidget();
        const QSizeF m = measureText(text_, noteStyle());
        const int w = std::min(int(std::ceil(m.width())) + 18, std::max(40, win->width() - 8));
        const int h = int(std::ceil(m.height())) + 10;
        const QPoint at = field_->mapTo(win, QPoint(0, 0));
        int x = at.x() + (field_->width() - w) / 2;
        x = std::clamp(x, 4, std::max(4, win->width() - w - 4));
        int y = at.y() + field_->height() + 4;
        if (y + h > win->height()) y = std::max(0, at.y() - h - 4);
        setGeometry(x, y, w, h);
    }

    QPointer<QWidget> field_;
    QString text_;
    QString before_;
    NoteEnds ends_ = NoteEnds::edited;
    bool shown_ = false;
};

FieldNote* noteOf(const QWidget* field)
{
    // FieldNote has no Q_OBJECT macro, so qobject_cast cannot be used. An unset property gives
    // null.
    return field ? dynamic_cast<FieldNote*>(field->property(kNoteProp).value<QObject*>()) : nullptr;
}

} // namespace

void showFieldNote(QWidget* field, const QString& text, NoteEnds ends)
{
    if (!field) return;
    FieldNote* note = noteOf(field);
    // A field moved to another window needs a new note, as the old one is still a child of the
    // former window.
    if (note && note->parentWidget() != field->window()) {
        note->deleteLater();
        note = nullptr;
    }
    if (!note) {
        note = new FieldNote(field);
        field->setProperty(kNoteProp, QVariant::fromValue<QObject*>(note));
    }
    note->show(text, ends);
}

void clearFieldNote(QWidget* field)
{
    if (FieldNote* note = noteOf(field)) note->end();
}

QString fieldNote(const QWidget* field)
{
    const FieldNote* note = noteOf(field);
    return note ? note->text() : QString();
}

void noteRefusals(QLineEdit* field, std::function<QString()> text)
{
    // The text is asked for at each refusal, so it can follow the current language or state. With
    // the field as context the connection ends with it.
    QObject::connect(field, &QLineEdit::inputRejected, field, [field, text = std::move(text)] {
        guarded("field refusal", [&] { showFieldNote(field, text(), NoteEnds::focusLeaves); });
    });
}

void noteLimit(QWidget* field, LimitCut cut, int max)
{
    const QString n = number(max);
    showFieldNote(field, cut == LimitCut::partly ? l10n().textLimitPasteCut(n) : l10n().textLimitFull(n),
                  NoteEnds::focusLeaves);
}

} // namespace kirro
