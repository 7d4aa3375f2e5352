// The card's editor: a field for the reps of every set, the weights and the
// extent, committed when focus leaves them or Enter walks past the last one.

#include "training/exercise_card_view.h"

#include "base/guard.h"
#include "kit/field_note_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "training/card_buttons_view.h"
#include "training/training.h"
#include "training/training_summary.h"

#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

using card::RoundButton;
using card::strokeLines;

QColor ink() { return argb(palette::ink); }
QColor orange() { return argb(palette::orange); }

// The reps of one set in a white circle, with its delete button.
class RepsField : public QWidget {
public:
    // The field is created elsewhere without a place of its own; the constructor reparents it, so
    // from here on it is deleted together with this widget. The text area spans x 6 to 42, centred
    // in the 48 px circle that paintEvent draws.
    RepsField(QLineEdit* edit, std::function<void()> onDelete, QWidget* parent = nullptr) : QWidget(parent), edit_(edit)
    {
        setFixedSize(54, 58);
        edit->setParent(this);
        edit->setGeometry(6, 16, 36, 26);
        // The pattern also accepts an empty text, so a count can be cleared before a new one is
        // typed.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), edit));
        edit->setMaxLength(3);
        noteRefusals(edit, [] { return l10n().fieldWholeNumberUpTo(number(kMaxReps)); });
        edit->setFont(t(18, 800).font());
        auto* x = new RoundButton(
            std::move(onDelete),
            [](QPainter& p, QRectF r) { paintText(p, r, u"×"_s, t(14, 800), Qt::AlignCenter); }, 22, 1,
            l10n().trainingDeleteSet(), orange(), this);
        x->move(32, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        InkBox box;
        box.circle = true;
        box.borderWidth = 2.5;
        box.drop = 4;
        box.radius = 24;
        // The halo follows the field's focus but is painted by this parent, so a focus change has
        // to request a repaint here; ExerciseCard::eventFilter does that.
        if (edit_->hasFocus()) box.shadow = BoxShadow{argb(palette::yellow), {}, 0, 3};
        box.paint(p, QRectF(0, 6, 48, 48));
    }

private:
    QLineEdit* edit_;
};

// A number on a dark pill with its unit.
class NumberField : public QWidget {
public:
    NumberField(QLineEdit* edit, const QString& unit, bool incline, bool decimals, QWidget* parent = nullptr)
        : QWidget(parent), edit_(edit), unit_(unit), incline_(incline)
    {
        const TextStyle st = t(13, 800, Qt::white);
        const int unitW = int(std::ceil(measureText(unit, st).width()));
        const int iconW = incline ? 15 + 6 : 0;
        // From left to right: 8 margin, 21 for the slope icon if present, 42 for the dark inset, 4
        // gap, the unit, 8 margin. A 20 px unit with an icon gives 103. paintEvent repeats these
        // numbers, so both must change together.
        setFixedSize(8 + iconW + 42 + 4 + unitW + 8, 30);
        edit->setParent(this);
        edit->setGeometry(8 + iconW + 2, 4, 38, 22);
        edit->setFont(st.font());
        // Five characters at most, as many as the text grammar reads back.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(decimals ? u"[0-9]{0,5}|[0-9]{0,4}\\.[0-9]{0,3}"_s : u"[0-9]{0,5}"_s), edit));
        edit->setMaxLength(5);
        noteRefusals(edit, [decimals] {
            return decimals ? l10n().fieldNumberUpTo(number(qint64(kMaxKg))) : l10n().fieldWholeNumberUpTo(number(kMaxMinutes));
        });
        edit->setPlaceholderText(u"–"_s);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, Qt::white);
        pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 97));
        edit->setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ink());
        p.drawRoundedRect(rect(), 10, 10);
        const qreal iconW = incline_ ? 21 : 0;
        if (incline_) strokeLines(p, QRectF(8, 0, 15, height()), 15, 2.6, Qt::white, {{{3, 19}, {21, 19}, {21, 6}, {3, 19}}});
        const QRectF inner(8 + iconW, 2, 42, height() - 4);
        if (edit_->hasFocus()) {
            p.setBrush(argb(palette::yellow));
            p.drawRoundedRect(inner.adjusted(-2, -2, 2, 2), 8, 8);
        }
        p.setBrush(argb(palette::night));
        p.drawRoundedRect(inner, 6, 6);
        paintText(p, QRectF(inner.right() + 4, 0, width() - inner.right() - 4, height()), unit_, t(13, 800, Qt::white));
    }

private:
    QLineEdit* edit_;
    QString unit_;
    bool incline_;
};

} // namespace

// sync() comes before rebuild() so that the fields for the current exercise exist by then. Focus
// waits for the next turn of the event loop and looks its field up by key at that time; if the
// field is gone by then, focusField does nothing.
void ExerciseCard::startEdit(std::optional<int> focusIndex)
{
    if (locked_) return;
    editing_ = true;
    sync();
    rebuild();
    if (focusIndex) {
        const QString key = u"r"_s + QString::number(*focusIndex);
        QPointer<ExerciseCard> self(this);
        QTimer::singleShot(0, this, [self, key] {
            if (self) self->focusField(key);
        });
    }
}

void ExerciseCard::stopEdit()
{
    // The typed texts are committed before the editing state is dropped and the card is rebuilt.
    commit();
    editing_ = false;
    confirming_ = false;
    deleteTimer_->stop();
    rebuild();
}

// The new set repeats the reps and weight of the last stored set, or starts at 10 reps without a
// weight when there is none.
void ExerciseCard::add()
{
    if (locked_) return;
    const std::optional<TSet> last = exercise_.sets.isEmpty() ? std::nullopt : std::optional(exercise_.sets.last());
    // Pending texts travel in the same list as the new set. emitSets lets a single call through
    // while emitted_ is unset, so a separate commit first would use it up and the new set would be
    // dropped.
    QList<TSet> list = editing_ ? collectSets(exercise_.sets, fieldValues()) : exercise_.sets;
    list << TSet(last ? last->reps : 10, last ? last->kg : std::nullopt);
    const std::optional<Extent> ext = editing_ ? collectExtent(exercise_, fieldValues()) : std::nullopt;
    // Remembered before emitSets, because the callback may change the editing state.
    const bool wasEditing = editing_;
    emitSets(list, ext);
    if (wasEditing) {
        QPointer<ExerciseCard> self(this);
        // The index is worked out when the timer fires, from the exercise held then: once a fourth
        // set has arrived, the key is "r3".
        QTimer::singleShot(0, this, [self] {
            if (self && !self->exercise_.sets.isEmpty())
                self->focusField(u"r"_s + QString::number(self->exercise_.sets.size() - 1));
        });
    }
}

// Compares what the fields say with the stored exercise and emits on a difference, so walking
// through unchanged fields stays silent. `drop` is the index of a set to leave out, which makes
// the lists differ. An unchanged extent is passed as nullopt.
void ExerciseCard::commit(std::optional<qsizetype> drop)
{
    const QHash<QString, QString> values = fieldValues();
    const QList<TSet> sets = collectSets(exercise_.sets, values, drop);
    const std::optional<Extent> ext = collectExtent(exercise_, values);
    const bool extChanged = ext && *ext != exercise_.extent();
    if (sets != exercise_.sets || extChanged) emitSets(sets, extChanged ? ext : std::nullopt);
}

void ExerciseCard::emitSets(const std::optional<QList<TSet>>& sets, const std::optional<Extent>& extent)
{
    if (emitted_) return;
    // Set before the callback runs, so a commit caused by it, such as a field losing focus, is
    // swallowed.
    emitted_ = true;
    if (cb_.onSets) cb_.onSets(sets, extent);
}

QHash<QString, QString> ExerciseCard::fieldValues() const
{
    QHash<QString, QString> out;
    for (auto it = fields_.begin(); it != fields_.end(); ++it)
        if (it.value()) out.insert(it.key(), it.value()->text());
    return out;
}

QLineEdit* ExerciseCard::field(const QString& key) const { return fields_.value(key).data(); }

QLineEdit* ExerciseCard::makeField(const QString& key, const QString& text)
{
    auto* e = new QLineEdit(text);
    // eventFilter and sync find a field by this key, so the object name has to stay equal to its
    // key in fields_.
    e->setObjectName(key);
    e->setFrame(false);
    e->setAlignment(Qt::AlignCenter);
    e->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    e->setPalette(pal);
    e->installEventFilter(this);
    return e;
}

// Brings the fields in line with the exercise: creates missing ones, reloads changed ones, removes
// those no longer wanted. New fields have no parent until placeFields gives them a holder.
void ExerciseCard::sync()
{
    const QHash<QString, QString> wanted = fieldTexts(exercise_);
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        QLineEdit* f = fields_.value(it.key());
        if (!f) {
            fields_.insert(it.key(), makeField(it.key(), it.value()));
            loaded_.insert(it.key(), it.value());
            continue;
        }
        // The comparison is with the text last loaded, not the text shown. If "10" was loaded and
        // "12" is being typed, a sync with a stored "10" leaves the "12" alone.
        if (loaded_.value(it.key()) == it.value()) continue;
        loaded_.insert(it.key(), it.value());
        f->setText(it.value());
        if (f->hasFocus()) f->selectAll();
        else f->deselect();
    }
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (QLineEdit* f = it.value()) {
            f->hide();
            f->removeEventFilter(this);
            QWidget* holder = f->parentWidget();
            if (holder && holder != editor_) holder->hide();
            (holder && holder != editor_ ? holder : static_cast<QWidget*>(f))->deleteLater();
        }
        loaded_.remove(it.key());
        it = fields_.erase(it);
    }
}

void ExerciseCard::placeFields()
{
    // Holders in Enter order; a holder is kept while its field lives, so a
    // focused field survives.
    QList<QPointer<QWidget>> order;
    for (const QString& key : fieldOrder(exercise_)) {
        QLineEdit* f = fields_.value(key);
        if (!f) continue;
        QWidget* holder = f->parentWidget();
        // A field without a holder of its own is new and gets one chosen by its key.
        if (!holder || holder == editor_ || holder == this) {
            if (key.startsWith(u'r')) {
                const int i = key.mid(1).toInt();
                // The index comes from the key, "r2" giving 2, and is the one passed to commit as
                // the set to drop, along with the texts typed in the other fields.
                holder = new RepsField(f, [this, i] { commit(qsizetype(i)); }, editor_);
            } else if (key.startsWith(u'k') && key != u"km"_s && key != u"kmh"_s) {
                holder = new NumberField(f, u"kg"_s, false, true, editor_);
            } else if (key == u"km"_s) {
                holder = new NumberField(f, u"km"_s, false, true, editor_);
            } else if (key == u"kmh"_s) {
                holder = new NumberField(f, u"km/h"_s, false, true, editor_);
            } else if (key == u"slope"_s) {
                holder = new NumberField(f, u"%"_s, true, true, editor_);
            } else {
                holder = new NumberField(f, l10n().trainingMinutesUnit(), false, false, editor_);
            }
        }
        order << holder;
        holder->show();
    }
    for (const QPointer<QWidget>& h : holders_)
        if (h && !order.contains(h)) h->hide();
    holders_ = order;
    layout_->invalidate();
}

void ExerciseCard::focusField(const QString& key)
{
    if (QLineEdit* f = fields_.value(key)) {
        f->setFocus(Qt::OtherFocusReason);
        f->selectAll();
    }
}

void ExerciseCard::focusLeft(QWidget* now)
{
    if (!editing_) return;
    // Focus moving within the card keeps the editor open.
    if (now && (now == this || isAncestorOf(now))) return;
    if (!now) return; // the window lost focus; the fields keep their text
    commit();
    editing_ = false;
    rebuild();
}

bool ExerciseCard::eventFilter(QObject* o, QEvent* e)
{
    auto* f = qobject_cast<QLineEdit*>(o);
    // Matching the pointer as well as the name passes over a field that has been replaced under
    // the same key.
    if (!f || fields_.value(f->objectName()) != f) return QWidget::eventFilter(o, e);
    const QString key = f->objectName();
    if (e->type() == QEvent::FocusIn) {
        // A click that brings focus goes on to place the cursor, which would undo a selection made
        // now. Using the field as context cancels the call if it is deleted.
        QTimer::singleShot(0, f, [f] { f->selectAll(); });
        if (f->parentWidget()) f->parentWidget()->update();
    } else if (e->type() == QEvent::FocusOut) {
        if (f->parentWidget()) f->parentWidget()->update();
        // Enter, Escape and a click elsewhere all reach the commit through this branch, which is
        // why the key handling below only moves focus.
        guarded("field commit", [&] { commit(); });
    } else if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            const QStringList order = fieldOrder(exercise_);
            const qsizetype at = order.indexOf(key);
            if (at >= 0 && at + 1 < order.size()) {
                if (QLineEdit* next = fields_.value(order[at + 1])) next->setFocus(Qt::TabFocusReason);
            } else {
                f->clearFocus();
                // Focus goes to the card rather than leaving it.
                setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            // The loaded text is put back before focus is dropped, so the commit on focus loss
            // finds this field unchanged.
            f->setText(loaded_.value(key));
            f->clearFocus();
            setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

} // namespace kirro
