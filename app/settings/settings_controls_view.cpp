/*
 * Lays out the rows and grids of a settings panel and draws its small controls: text and number
 * fields, one-of-a-set choices, key caps, a language menu, badges and text buttons. The row and
 * the grid each have one function that works out the places of their children, used both to report
 * a height and to set geometry, so the two agree. The input controls hand a user's change to a
 * callback given at construction, while their setters update what is shown without calling it.
 * Chosen, checked and expanded states are also kept as dynamic properties on the widgets, where a
 * shared accessibility interface reads them.
 */
#include "settings/settings_controls_view.h"

#include "base/guard.h"
#include "kit/field_note_widget.h"
#include "kit/overlay_widget.h"
#include "settings/settings_logic.h"
#include "platform/haptics.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <memory>

namespace kirro {

// ---- SettingsPanel ----

SettingsPanel::SettingsPanel(QWidget* parent) : Sticker(StickerStyle{}, parent)
{
    StickerStyle s;
    s.radius = 26;
    s.drop = 6;
    s.borderWidth = 2;
    s.padding = QMarginsF(26, 24, 26, 24);
    setStyle(s);
    contentLayout()->setSpacing(16);
}

void SettingsPanel::add(QWidget* child) { contentLayout()->addWidget(child); }

// A negative index appends the child, as QBoxLayout does.
void SettingsPanel::insert(int index, QWidget* child) { contentLayout()->insertWidget(index, child); }

// ---- SettingsRow ----

namespace {
// The size a widget asks for, never below its minimums. A null or hidden widget gives the default
// QSize, which is -1 by -1 and not zero. isHidden() does not look at the parents, so a row can be
// measured before its window is shown.
QSize hintOf(const QWidget* w)
{
    if (!w || w->isHidden()) return {};
    return w->sizeHint().expandedTo(w->minimumSizeHint()).expandedTo(w->minimumSize());
}
// The height needed at a given width: text that wraps answers through heightForWidth, other
// widgets with their hint. A null or hidden widget takes no height.
int heightAt(const QWidget* w, int width)
{
    if (!w || w->isHidden()) return 0;
    return w->hasHeightForWidth() ? w->heightForWidth(width) : hintOf(w).height();
}
} // namespace

// Takes both widgets as children, so the row owns them from here on; either may be null. The row
// has no QLayout and places them itself through arrange().
SettingsRow::SettingsRow(QWidget* label, QWidget* control, QWidget* parent) : QWidget(parent), label_(label), control_(control)
{
    if (label_) label_->setParent(this);
    if (control_) control_->setParent(this);
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() when the size policy says so; without this a row that wraps
    // would be given the height of a single line.
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

void SettingsRow::setControl(QWidget* control)
{
    if (control_ == control) return;
    // The replaced control is destroyed, not handed back. Deferring that to the event loop lets a
    // control be replaced from within its own handler.
    if (control_) control_->deleteLater();
    control_ = control;
    if (control_) {
        control_->setParent(this);
        // Changing the parent hides a widget, and hintOf() treats a hidden one as absent, so it
        // must be shown to get its place.
        control_->show();
    }
    updateGeometry();
}

// Places label and control for a width without touching the widgets, so that height queries and
// real placement share it. From kWideFrom on, the control keeps to the right edge and the label
// takes the rest. Below that they share a line if both hints fit with a gap of 12, otherwise the
// control goes under the label.
SettingsRow::Placed SettingsRow::arrange(int width) const
{
    Placed out;
    const QSize c = hintOf(control_);
    if (width >= kWideFrom) {
        const int cw = std::min(c.width(), width);
        // The gap of 12 counts only when the control has a width. At a wide width of 600 with a
        // control of 100, the label gets 600 - 100 - 12 = 488.
        const int lw = std::max(0, width - cw - (cw > 0 ? 12 : 0));
        const int lh = heightAt(label_, lw);
        // A row is at least 36 high, and whichever part is lower is centred in it.
        const int h = std::max({36, lh, c.height()});
        out.label = QRect(0, (h - lh) / 2, lw, lh);
        out.control = QRect(width - cw, (h - c.height()) / 2, cw, c.height());
        out.height = h;
        return out;
    }
    // Narrow: a wrapping flow spread to both ends.
    const QSize l = hintOf(label_);
    // At width 300 a label of 200 and a control of 80 need 292 and share the line; a control of
    // 120 needs 332 and wraps.
    if (l.width() + 12 + c.width() <= width) {
        const int h = std::max({36, l.height(), c.height()});
        out.label = QRect(0, (h - l.height()) / 2, l.width(), l.height());
        out.control = QRect(width - c.width(), (h - c.height()) / 2, c.width(), c.height());
        out.height = h;
        return out;
    }
    // The label may get less than its hint here, so its height is measured again at the width it
    // really gets. A label 20 high over a control 38 high puts the control at y 30 and makes the
    // row 68 high.
    const int lw = std::min(l.width(), width);
    const int lh = heightAt(label_, lw);
    const int cw = std::min(c.width(), width);
    out.label = QRect(0, 0, lw, lh);
    out.control = QRect(0, lh + 10, cw, c.height());
    out.height = std::max(36, lh + 10 + c.height());
    return out;
}

// Tells the stacked arrangement from the shared line by the rectangles alone. With a label 20 high
// and a control 38 high, stacking gives a control top of 30 against a label bottom of 19, so true;
// on one line the top is 0 and the bottom 28, so false.
bool SettingsRow::wrapsAt(int width) const
{
    const Placed p = arrange(width);
    return p.control.top() >= p.label.bottom();
}

QSize SettingsRow::sizeHint() const
{
    const QSize l = hintOf(label_), c = hintOf(control_);
    return QSize(l.width() + 12 + c.width(), std::max({36, l.height(), c.height()}));
}

// A minimum width of 0 lets the parent squeeze the row below its one-line hint, which is what
// gives arrange() the chance to wrap.
QSize SettingsRow::minimumSizeHint() const { return QSize(0, 36); }

int SettingsRow::heightForWidth(int w) const { return arrange(w).height; }

void SettingsRow::resizeEvent(QResizeEvent*)
{
    const Placed p = arrange(width());
    if (label_) label_->setGeometry(p.label);
    if (control_) control_->setGeometry(p.control);
}

bool SettingsRow::event(QEvent* e)
{
    // With no QLayout on the row, a child whose hint changes or that is shown or hidden posts its
    // LayoutRequest here. The children are placed again at once, because no resize event comes if
    // the row's own size stays the same.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        const Placed p = arrange(width());
        if (label_) label_->setGeometry(p.label);
        if (control_) control_->setGeometry(p.control);
    }
    return QWidget::event(e);
}

// ---- SettingsGrid ----

SettingsGrid::SettingsGrid(int columns, int gap, QWidget* parent) : QWidget(parent), columns_(columns), gap_(gap)
{
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

// Replaces the whole list. Children are matched by pointer: those left out are hidden but not
// deleted and stay children of the grid, so they can be put back later. New ones become children
// of the grid.
void SettingsGrid::setEntries(const QList<Entry>& entries)
{
    for (const Entry& e : entries_) {
        bool kept = false;
        for (const Entry& n : entries) kept = kept || n.child == e.child;
        if (!kept && e.child) e.child->hide();
    }
    entries_ = entries;
    for (const Entry& e : entries_) {
        if (!e.child) continue;
        e.child->setParent(this);
        e.child->show();
    }
    updateGeometry();
    // The grid may keep its size with the new entries, and then no resize event would place them.
    // The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
}

int SettingsGrid::columnsAt(int width) const { return width < kTwoColumnsFrom ? 1 : columns_; }

// Fills rows from left to right and gives one rectangle per entry, in order. An entry with a null
// or hidden child still takes its cell, with height 0. Two columns with a gap of 16 in a width of
// 616 make cells of (616 - 16) / 2 = 300, at x 0 and 316.
QList<QRect> SettingsGrid::placesAt(int width) const
{
    QList<QRect> out;
    const int cols = columnsAt(width);
    const int cell = (width - (cols - 1) * gap_) / cols;
    int x = 0, y = 0, rowH = 0, col = 0;
    for (const Entry& e : entries_) {
        const int w = e.full ? width : cell;
        // A full entry starts a new row unless the current one is still empty; testing col first
        // keeps a full entry at the top from leaving a blank row above it. After cells 40 and 60
        // high with a gap of 16, the next row starts at y 76.
        if (col > 0 && (e.full || col >= cols)) {
            y += rowH + gap_;
            x = 0;
            col = 0;
            rowH = 0;
        }
        const int h = heightAt(e.child, w);
        out << QRect(x, y, w, h);
        // The tallest entry sets where the next row begins, but the shorter ones are not stretched
        // to it.
        rowH = std::max(rowH, h);
        x += w + gap_;
        // A full entry uses up all columns, so whatever follows it wraps.
        col += e.full ? cols : 1;
    }
    return out;
}

QSize SettingsGrid::sizeHint() const { return QSize(400, heightForWidth(400)); }

int SettingsGrid::heightForWidth(int w) const
{
    int h = 0;
    // QRect::bottom() is top + height - 1, hence the + 1 to get a height.
    for (const QRect& r : placesAt(w)) h = std::max(h, r.bottom() + 1);
    return h;
}

void SettingsGrid::resizeEvent(QResizeEvent*)
{
    // The indexes match because placesAt() also gives a rectangle for a null child.
    const QList<QRect> places = placesAt(width());
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i].child) entries_[i].child->setGeometry(places[i]);
}

// ---- fields ----

FieldEdit::FieldEdit(QWidget* parent) : QLineEdit(parent)
{
    // The edit draws neither frame, background nor focus ring of its own: the widget around it
    // paints the white box and the ring, and the transparent base lets them show through.
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, argb(palette::ink));
    pal.setColor(QPalette::PlaceholderText, argb(0xFFB9B3D1));
    setPalette(pal);
}

void FieldEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // Sent after the base class has handled the event, so hasFocus() and the cursor are already up
    // to date for whoever listens.
    emit focusChanged(true);
}

void FieldEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    emit focusChanged(false);
}

SettingsField::SettingsField(const QString& label, const QString& text, std::function<void(const QString&)> onChanged,
                             const QString& hint, const QString& note, bool secret, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), ring_([this] { update(); }, 120)
{
    auto* col = new QVBoxLayout(this);
    // The side margins make room for the focus ring, which paintEvent() draws outside the edit:
    // 1.5 out plus half of the 3 wide pen is 3.
    col->setContentsMargins(3, 0, 3, 0);
    col->setSpacing(6);
    label_ = new TextLabel(label, t(14, 700), this);
    col->addWidget(label_);
    edit_ = new FieldEdit(this);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    // If the named family is not installed, the hint makes Qt look for another fixed-width font.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(15);
    edit_->setFont(mono);
    edit_->setFixedHeight(44);
    edit_->setTextMargins(12, 0, 12, 0);
    edit_->setPlaceholderText(hint);
    setSpokenName(edit_, label);
    edit_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                               (secret ? Qt::ImhSensitiveData | Qt::ImhHiddenText : Qt::ImhNone));
    if (secret) {
        edit_->setEchoMode(QLineEdit::Password);
        // The style sheet sets the masking bullet, and repeats the transparent background and
        // missing border that FieldEdit sets up, so the box painted behind still shows.
        edit_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; background: transparent; border: none; }"));
    }
    edit_->setText(text);
    col->addWidget(edit_);
    note_ = new TextLabel(note, t(12, 400, argb(palette::muted)), this);
    note_->setFit(Fit::wrap);
    note_->setVisible(!note.isEmpty());
    col->addWidget(note_);
    ring_.jumpTo(0);
    // textEdited comes from the user's editing and not from setText(), so a value loaded by the
    // program is not reported back as a change.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& s) {
        guarded("field", [&] {
            if (onChanged_) onChanged_(s);
        });
    });
    connect(edit_, &FieldEdit::focusChanged, this, [this](bool in) {
        ring_.animateTo(in ? 1 : 0, 120);
        update();
    });
}

QString SettingsField::text() const { return edit_->text(); }

void SettingsField::setText(const QString& text)
{
    // Setting even the same text would move the cursor to the end and drop the undo history, which
    // would disturb someone typing while the page refreshes.
    if (edit_->text() != text) edit_->setText(text);
}

// Changes the wording around the field and leaves what was typed alone. An empty note hides its
// line, so it takes no space in the column.
void SettingsField::setTexts(const QString& label, const QString& hint, const QString& note)
{
    label_->setText(label);
    setSpokenName(edit_, label);
    edit_->setPlaceholderText(hint);
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

QRectF SettingsField::boxRect() const { return QRectF(edit_->geometry()); }

void SettingsField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    const qreal r = ring_.value();
    if (r > 0) {
        // The animated value, from 0 to 1, serves as the ring's opacity, so the ring fades in and
        // out with the focus.
        QColor c = argb(palette::yellow);
        c.setAlphaF(r);
        p.setPen(QPen(c, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 13.5, 13.5);
    }
    p.setPen(QPen(argb(palette::ink), 1));
    p.setBrush(Qt::white);
    // Moving the outline in by half a pixel puts the 1 wide pen on whole pixels. The box comes
    // after the ring and covers its inner edge.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

NumberField::NumberField(const QString& text, const QString& hint, const QString& unit,
                         std::function<void(qint64)> onChanged, qint64 max, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), max_(max)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    edit_ = new FieldEdit(this);
    edit_->setFixedSize(90, 38);
    edit_->setAlignment(Qt::AlignCenter);
    edit_->setFont(t(16, 700).font());
    edit_->setPlaceholderText(hint);
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    edit_->setText(text);
    row->addWidget(edit_);
    unit_ = new TextLabel(unit, t(14, 600, argb(palette::muted)), this);
    unit_->setFixedWidth(34);
    row->addWidget(unit_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected after the first text is set, so construction does not call onChanged_. Unlike
    // textEdited, textChanged also fires for setText(), which is why the cleaning_ flag exists.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& s) { guarded("number field", [&] { changed(s); }); });
}

// Shows a text from the program without calling onChanged_. changed() returns at once while the
// flag is up, so the text is neither filtered nor capped.
void NumberField::setText(const QString& text)
{
    cleaning_ = true;
    edit_->setText(text);
    cleaning_ = false;
}

// Reduces what was entered to its digits, holds it to the cap and then reports the number. With
// max_ at 500, an entry of 720 turns the text into 500, shows the note and reports 500.
void NumberField::changed(const QString& text)
{
    if (cleaning_) return;
    QString digits = digitsOnly(text);
    qint64 value = digitsValue(digits);
    // Too many digits for any count reads as 0: that is over the cap too.
    const bool overflow = value == 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // A max_ of 0 or less means no cap. The overflow test tells a number too long to read from a
    // real zero by looking for a digit from 1 to 9, so 000 stays a plain zero.
    if (max_ > 0 && (value > max_ || overflow)) {
        value = max_;
        digits = QString::number(max_);
    }
    // Rewriting the text sends textChanged again from inside this call. The flag stops that inner
    // call, so onChanged_ below runs once per edit, with the cleaned value.
    if (digits != text) {
        cleaning_ = true;
        edit_->setText(digits);
        edit_->setCursorPosition(int(digits.size()));
        cleaning_ = false;
        if (max_ > 0) showFieldNote(edit_, l10n().fieldWholeNumberUpTo(number(max_)), NoteEnds::focusLeaves);
    }
    if (onChanged_) onChanged_(value);
}

// The widths of the edit, the spacing and the unit label set in the constructor; change them
// together.
QSize NumberField::sizeHint() const { return QSize(90 + 6 + 34, 38); }

void NumberField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(edit_->geometry());
    if (edit_->hasFocus()) {
        p.setPen(QPen(argb(palette::yellow), 3));
        p.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 11.5, 11.5);
    }
    p.setPen(QPen(argb(palette::ink), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---- Choices ----

namespace {
// Accessibility facts are kept as dynamic properties, so they can be set on any QWidget without a
// subclass. A property that was never set means that the state does not apply to that widget.
const char* const kRoleProp = "kirroRole";
const char* const kSelectedProp = "kirroSelected";
const char* const kExpandedProp = "kirroExpanded";
const char* const kCheckedProp = "kirroChecked";

// Answers assistive tools from the widget's properties. The state is read afresh at each query,
// but the role is taken once, at construction, so it must be set before a tool first asks about
// the widget.
class RoleAccessible : public QAccessibleWidget {
public:
    explicit RoleAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::Role(w->property(kRoleProp).toInt()))
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property(kSelectedProp);
        // An invalid value means the property was never set; such a widget is not announced as
        // selectable at all, which differs from being selectable and not selected.
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        const QVariant expanded = widget()->property(kExpandedProp);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        const QVariant checked = widget()->property(kCheckedProp);
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        return s;
    }
};

// Qt asks this factory about objects of all kinds. Null for a widget without a role lets it go on
// to its usual interfaces.
QAccessibleInterface* roleAccessible(const QString&, QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    return w && w->property(kRoleProp).isValid() ? new RoleAccessible(w) : nullptr;
}

void installRoles()
{
    // The static initialiser runs once, however many widgets are given a role.
    static const bool once = [] {
        QAccessible::installFactory(roleAccessible);
        return true;
    }();
    Q_UNUSED(once);
}

// In a state change event the flags mark which states changed, not their new values; the tool then
// reads the new value through state(). That is why callers pass true both for turning a state on
// and for turning it off.
void stateChanged(QWidget* w, bool selected, bool expanded)
{
    QAccessible::State changed;
    changed.selected = selected;
    changed.expanded = expanded;
    QAccessibleStateChangeEvent ev(w, changed);
    QAccessible::updateAccessibility(&ev);
}
} // namespace

void setAccessibleRole(QWidget* w, int role)
{
    installRoles();
    w->setProperty(kRoleProp, role);
}

void setAccessibleSelected(QWidget* w, bool selected)
{
    const QVariant before = w->property(kSelectedProp);
    // Stored before the event is sent, so a tool that reacts at once reads the new value. The
    // first value ever set, or the same value again, sends nothing.
    w->setProperty(kSelectedProp, selected);
    if (before.isValid() && before.toBool() != selected) stateChanged(w, true, false);
}

void setAccessibleChecked(QWidget* w, bool checked)
{
    const QVariant before = w->property(kCheckedProp);
    w->setProperty(kCheckedProp, checked);
    // A flip either way is announced with checked marked as changed; a first value is only
    // recorded.
    if (before.isValid() && before.toBool() != checked) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent ev(w, changed);
        tellTools(ev);
    }
}

void setAccessibleExpanded(QWidget* w, bool expanded)
{
    const QVariant before = w->property(kExpandedProp);
    w->setProperty(kExpandedProp, expanded);
    if (before.isValid() && before.toBool() != expanded) stateChanged(w, false, true);
}

// One choice: a focusable circle around a preview widget. Whether it is chosen lives in the
// checked property and not in a field, so what is drawn and what tools read cannot drift apart.
class Choices::Item : public QWidget {
public:
    Item(Choices* owner, const QString& value) : QWidget(owner), owner_(owner), value_(value), ring_([this] { update(); }, 150)
    {
        // One of a set: a radio button, checked while chosen.
        setAccessibleRole(this, QAccessible::RadioButton);
        // Giving the property a value now means the first setSelected(true) counts as a change and
        // is announced, since setAccessibleChecked() says nothing on a first value.
        setAccessibleChecked(this, false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(6, 6, 6, 6);
        ring_.jumpTo(0);
    }
    // Takes ownership of the widget and discards the one before it; null leaves the item without a
    // preview.
    void setPreview(QWidget* w)
    {
        if (preview_) preview_->deleteLater();
        preview_ = w;
        if (w) {
            w->setParent(this);
            // Lets clicks on the preview go through to the item, whose mouseReleaseEvent() does
            // the choosing.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout()->addWidget(w);
            w->show();
        }
    }
    void setSelected(bool on)
    {
        // Without this return, setting the same choice again would start the ring's animation
        // over.
        if (property(kCheckedProp).toBool() == on) return;
        setAccessibleChecked(this, on);
        ring_.animateTo(on ? 1 : 0, 150);
        update();
    }
    const QString& value() const { return value_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = ring_.value();
        if (r > 0) {
            QColor c = argb(palette::violet);
            c.setAlphaF(r);
            p.setPen(QPen(c, 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }
        if (hasFocus()) {
            p.setPen(QPen(argb(palette::yellow), 2, Qt::DotLine));
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A press that is dragged off the item and released outside chooses nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) activate();
        else QWidget::keyPressEvent(e);
    }

private:
    // Reports the value and leaves the ring as it is: the selection moves when the owner of the
    // data calls setCurrent(). Activating the item already chosen reports it again.
    void activate()
    {
        guarded("choice", [this] {
            Haptics::tap();
            if (owner_->onChanged_) owner_->onChanged_(value_);
        });
    }
    Choices* owner_;
    QString value_;
    QPointer<QWidget> preview_;
    Anim ring_;
};

Choices::Choices(const QStringList& values, const QString& current, const QHash<QString, QString>& labels,
                 std::function<void(const QString&)> onChanged, Preview preview, QWidget* parent)
    : QWidget(parent), values_(values), current_(current), onChanged_(std::move(onChanged)), preview_(std::move(preview))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const QString& v : values_) {
        auto* item = new Item(this, v);
        items_ << item;
        row->addWidget(item);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The items must exist before these three calls, as each walks items_.
    rebuildPreviews();
    setLabels(labels);
    setCurrent(current);
}

void Choices::rebuildPreviews()
{
    // The factory is called again for each item, with the item as the parent, and setPreview()
    // discards the old widget. Without a factory the items stay empty.
    for (Item* i : items_) i->setPreview(preview_ ? preview_(i->value(), i) : nullptr);
}

// A value that is not in the list leaves no item chosen.
void Choices::setCurrent(const QString& current)
{
    current_ = current;
    for (Item* i : items_) i->setSelected(i->value() == current);
}

void Choices::setLabels(const QHash<QString, QString>& labels)
{
    for (Item* i : items_) {
        // A value without a label is shown and spoken as the value itself.
        const QString label = labels.value(i->value(), i->value());
        i->setToolTip(tooltipText(label));
        setSpokenName(i, label);
    }
}

QWidget* Choices::item(const QString& value) const
{
    for (Item* i : items_)
        if (i->value() == value) return i;
    return nullptr;
}

// ---- KeyCaps ----

KeyCaps::KeyCaps(const QStringList& keys, QWidget* parent) : QWidget(parent), keys_(keys)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSpokenName(this, keys.join(QLatin1Char(' ')));
}

// The size of one cap with its outline: a key text of 10 by 18 gives 34 by 28. paintEvent() insets
// the outline by 1 on each side so that the 2 wide pen stays inside.
QSizeF KeyCaps::capSize(const QString& key) const
{
    const QSizeF s = measureText(key, t(15, 700));
    return QSizeF(s.width() + 20 + 4, s.height() + 6 + 4);
}

QSize KeyCaps::sizeHint() const
{
    qreal w = 0, h = 0;
    for (const QString& k : keys_) {
        const QSizeF s = capSize(k);
        // A gap of 4 goes before each cap but the first; paintEvent() steps by the same 4, and the
        // two must agree.
        w += s.width() + (w > 0 ? 4 : 0);
        h = std::max(h, s.height());
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void KeyCaps::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Starts far enough in that the caps end at the right edge when the widget is wider than its
    // hint.
    qreal x = width() - sizeHint().width();
    for (const QString& k : keys_) {
        const QSizeF s = capSize(k);
        const QRectF r(x + 1, (height() - s.height()) / 2 + 1, s.width() - 2, s.height() - 2);
        p.setPen(QPen(argb(palette::ink), 2));
        p.setBrush(argb(palette::bg));
        p.drawRoundedRect(r, 8, 8);
        paintText(p, r, k, t(15, 700), Qt::AlignCenter);
        x += s.width() + 4;
    }
}

// ---- LanguagePicker ----

LanguagePicker::LanguagePicker(const QString& code, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), code_(code), onChanged_(std::move(onChanged))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::ComboBox);
    setToolTip(tooltipText(l10n().settingsLanguage()));
    setSpokenName(this, l10n().settingsLanguage());
    setAccessibleDescription(shownLabel());
    setFixedHeight(38);
}

// Reads the translated texts again even if the code is the same, so it also serves to refresh the
// picker after a language change. It does not call onChanged_.
void LanguagePicker::setCode(const QString& code)
{
    code_ = code;
    setToolTip(tooltipText(l10n().settingsLanguage()));
    setSpokenName(this, l10n().settingsLanguage());
    setAccessibleDescription(shownLabel());
    updateGeometry();
    update();
}

QString LanguagePicker::shownLabel() const { return languageLabel(code_); }

QSize LanguagePicker::sizeHint() const
{
    // The label's width plus 54 for padding and chevron, up to 260: a label of 100 gives 154,
    // while one of 230 stops at 260 and is cut short with an ellipsis when painted.
    return QSize(std::min(260, int(measureText(shownLabel(), t(15, 700)).width()) + 16 + 24 + 14), 38);
}

void LanguagePicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hasFocus()) {
        p.setPen(QPen(argb(palette::yellow), 3));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    }
    p.setPen(QPen(argb(palette::ink), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 12, 12);
    paintText(p, box.adjusted(14, 0, -34, 0), shownLabel(), t(15, 700), Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    // The chevron.
    const QPointF c(box.right() - 20, box.center().y());
    p.setPen(QPen(argb(palette::ink), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{c + QPointF(-5, -2.5), c + QPointF(0, 2.5), c + QPointF(5, -2.5)});
}

void LanguagePicker::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open();
}

void LanguagePicker::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) open();
    else QWidget::keyPressEvent(e);
}

namespace {
// One line of the language menu. It knows nothing of languages or overlays; a click, Space or
// Enter runs the callback it was given.
class MenuItem : public QWidget {
public:
    MenuItem(const QString& text, bool current, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), text_(text), current_(current), onTap_(std::move(onTap))
    {
        setFixedHeight(40);
        setMinimumWidth(220);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSpokenName(this, text);
        setAccessibleRole(this, QAccessible::MenuItem);
        // Makes Qt send the hover events on which event() repaints, so the highlight follows the
        // mouse.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(palette::lavender));
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
        }
        paintText(p, QRectF(rect()).adjusted(16, 0, -16, 0), text_, t(15, current_ ? 800 : 600),
                  Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QWidget::event(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QWidget::focusOutEvent(e);
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Down and Up walk the focus chain as Tab and Shift+Tab do.
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) onTap_();
        else if (e->key() == Qt::Key_Down) focusNextChild();
        else if (e->key() == Qt::Key_Up) focusPreviousChild();
        else QWidget::keyPressEvent(e);
    }

private:
    QString text_;
    bool current_;
    std::function<void()> onTap_;
};

class MenuCard : public QWidget {
public:
    explicit MenuCard(QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(4, 6, 4, 6);
        col->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(argb(palette::ink), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
};
} // namespace

// Opens the menu, or returns the one already open so that a second click does not stack another.
// The callbacks below may outlive this picker, so they capture guarded pointers and never `this`.
Overlay* LanguagePicker::open()
{
    if (menu_) return menu_;
    // A language change while the menu is open builds the Settings page, and
    // this picker, again: the menu then stands by and answers to the picker
    // shown now.
    QPointer<LanguagePicker> self(this);
    QPointer<QWidget> window(this->window());
    // Finds the picker to act for: this one while it is visible, otherwise the first visible one
    // in the same window, or null if there is none. Callers must handle null.
    auto live = [self, window]() -> LanguagePicker* {
        if (self && self->isVisible()) return self;
        if (window)
            for (LanguagePicker* p : window->findChildren<LanguagePicker*>())
                if (p->isVisible()) return p;
        return nullptr;
    };
    // The items are built before the overlay exists, so they share a slot that is filled after
    // opening and read it when tapped.
    auto overlay = std::make_shared<QPointer<Overlay>>();
    // Builds the whole card from the current state, so it can run again for a language change. The
    // automatic entry comes first, then the languages in their own order.
    auto build = [live, overlay]() -> QWidget* {
        LanguagePicker* picker = live();
        const QString current = picker ? picker->code() : QString();
        auto* card = new MenuCard;
        QStringList codes{QStringLiteral("auto")};
        for (const Language& l : languages()) codes << l.code;
        for (const QString& c : codes)
            card->layout()->addWidget(new MenuItem(languageLabel(c), c == current, [live, overlay, c] {
                // Closed through the shared slot, because after a language change the live picker
                // may be a new one whose menu_ is not this overlay. It comes before choose(),
                // whose callback may rebuild the page.
                if (*overlay) (*overlay)->dismiss();
                if (LanguagePicker* p = live()) p->choose(c);
            }, card));
        return card;
    };
    OverlayOptions o;
    o.barrier = Qt::transparent;
    o.place = [live](QRect area, QWidget* card, qreal) {
        const QSize s = card->sizeHint();
        LanguagePicker* at = live();
        if (!at) return QRect(area.center(), s);
        QPoint p = at->mapTo(at->window(), QPoint(0, at->height() + 4));
        // The order matters: first the card is pulled up to stay above the bottom, then held at
        // the top edge, so a card taller than the area loses its end and not its start. In an area
        // from 0 to 599, a card 300 high wanted at 404 lands at 299.
        p.setY(std::min(p.y(), area.bottom() - s.height()));
        p.setY(std::max(area.top(), p.y()));
        p.setX(std::min(p.x(), area.right() - s.width()));
        return QRect(p, s);
    };
    menu_ = Overlay::open(this, build(), o);
    *overlay = menu_;
    menu_->rebuildOnLanguage(build);
    return menu_;
}

// Reports the choice without changing code_; the picker shows the new language once setCode() is
// called.
void LanguagePicker::choose(const QString& code)
{
    if (menu_) menu_->dismiss();
    Haptics::tap();
    if (onChanged_) onChanged_(code);
}

// ---- Badge ----

Badge::Badge(const QString& text, QColor fill, QColor ink, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::StaticText);
    set(text, fill, ink);
}

void Badge::set(const QString& text, QColor fill, QColor ink)
{
    // Lets callers set the badge on each refresh without causing a new layout and repaint when
    // nothing differs.
    if (text_ == text && fill_ == fill && ink_ == ink) return;
    text_ = text;
    fill_ = fill;
    ink_ = ink;
    setSpokenName(this, text);
    updateGeometry();
    update();
}

QSize Badge::sizeHint() const
{
    const QSizeF s = measureText(text_, t(14, 800));
    // The 24 is the 12 on each side that paintEvent() takes off again before drawing the text.
    return QSize(int(std::ceil(s.width())) + 24, int(std::ceil(s.height())) + 10);
}

void Badge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    const QRectF r = QRectF(rect());
    // A radius of half the height rounds the ends into a pill.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    paintText(p, r.adjusted(12, 0, -12, 0), text_, t(14, 800, ink_), Qt::AlignCenter, Fit::elide);
}

// ---- TextButton ----

TextButton::TextButton(const QString& text, std::function<void()> onTap, bool danger, QWidget* parent, QColor fill,
                       qreal height)
    : Press(new TextLabel(text, t(14, 800)), {}, PressStyle{}, parent), ink_(argb(palette::ink)),
      action_(std::move(onTap)), danger_(danger)
{
    // The cast holds because the constructor itself passed a TextLabel to Press as its content.
    label_ = static_cast<TextLabel*>(content());
    label_->setFit(Fit::shrink);
    PressStyle s;
    s.fill = fill;
    s.height = height;
    s.padding = QMarginsF(14, 0, 14, 0);
    setStyle(s);
    setFocusPolicy(Qt::StrongFocus);
    setSpokenName(this, text);
    setAccessibleRole(this, QAccessible::Button);
    // Set here and not in the base call, as it needs `this`. active_ is read at the moment of the
    // tap, so setActive() takes effect without setting the handler again.
    setOnTap([this] {
        if (active_ && action_) guarded("button", action_);
    });
    restyle();
}

void TextButton::setText(const QString& text)
{
    label_->setText(text);
    setSpokenName(this, text);
    updateGeometry();
}

QString TextButton::text() const { return label_->text(); }

// Greys the text and stops the action, but does not disable the widget, so the button keeps its
// place in the focus chain.
void TextButton::setActive(bool active)
{
    if (active_ == active) return;
    active_ = active;
    restyle();
}

void TextButton::setInk(QColor ink)
{
    ink_ = ink;
    restyle();
}

void TextButton::keyPressEvent(QKeyEvent* e)
{
    // These keys are used up even while the button is inactive, so they neither reach Press nor
    // set off something in a parent.
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (active_ && action_) guarded("button", action_);
        return;
    }
    Press::keyPressEvent(e);
}

void TextButton::restyle()
{
    TextStyle s = label_->style();
    // Inactive wins over danger, and danger over the ink colour, so setInk() shows no effect on a
    // danger button.
    s.color = !active_ ? argb(palette::dim) : danger_ ? argb(palette::rust) : ink_;
    label_->setStyle(s);
}

} // namespace kirro
