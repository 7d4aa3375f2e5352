/*
 * Builds the two-step page on which the user sets daily goals, first from body data, then from
 * activity and aim or from typed numbers. The page owns one GoalsDraft that the steps and the
 * result card share: controls call its setters, and its changed() signal makes each view read the
 * draft again, so no control updates another directly. GoalsPage::showStep() builds a step anew
 * each time, while the entries survive in the draft. Only the key on the second step writes to the
 * settings; leaving goes through close(), which tells the opener whether anything was saved.
 */
#include "onboarding/goals_view.h"

#include "base/guard.h"
#include "kit/field_note_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "platform/platform.h"
#include "store/i18n.h"
#include "store/nav.h"
#include "store/settings.h"

#include <array>
#include <algorithm>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace kirro {

namespace {

// An asset picture scaled to fit its box, bottom-aligned.
class AssetPicture : public QWidget {
public:
    AssetPicture(const QString& asset, QSize size, QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The path given to assetPath() leaves out the leading folder: "assets/avatar/default.png"
        // becomes "avatar/default.png".
        const QString rel = asset.startsWith(QLatin1String("assets/")) ? asset.mid(7) : asset;
        // A picture that cannot be read leaves a null image; paintEvent() then draws nothing, and
        // the widget still takes up its fixed size.
        image_ = QImageReader(assetPath(rel)).read();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (image_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        // In a 50 by 56 box a square picture is scaled to 50 by 50 and drawn at x 0, y 6, so it
        // stands on the bottom edge.
        p.drawImage(QRectF((width() - s.width()) / 2, height() - s.height(), s.width(), s.height()), image_);
    }

private:
    QImage image_;
};

// The draft's body with one change.
template <class F>
Body withChangeOf(const Body& b, F set)
{
    Body::Changes c{};
    set(c);
    return b.copyWith(c);
}

QWidget* labelledCard(const QString& label, const TextStyle& style, Qt::Alignment align)
{
    auto* l = new TextLabel(label, style);
    // Elided, so a long translated text is cut short inside its card.
    l->setFit(Fit::elide);
    l->setAlignment(align);
    return l;
}

} // namespace

// ---- NumberRow ----

NumberRow::NumberRow(const QString& label, const QString& unit, int value, int step, int lo, int hi,
                     std::function<void(int)> onChanged, QWidget* parent)
    : StepperRow(label, new QWidget, parent), value_(value), step_(step), onChanged_(std::move(onChanged)),
      range_(l10n().fieldWholeNumberFrom(number(lo), number(hi)))
{
    // The value place: the digits field and the unit on one baseline.
    auto* h = new QHBoxLayout(valueView());
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    field_ = new QLineEdit(QString::number(value));
    TextStyle fs = t(26, 800);
    fs.letterSpacing = -0.4;
    styleNumberField(field_, fs.font());
    field_->setFixedWidth(76);
    field_->setAccessibleName(label);
    h->addWidget(field_, 0, Qt::AlignBaseline);
    h->addWidget(new TextLabel(unit, t(14, 700, argb(palette::muted))), 0, Qt::AlignBaseline);
    h->addStretch(1);
    // eventFilter() watches for the field losing focus, which commits the typed number just as
    // Return does.
    field_->installEventFilter(this);
    noteRefusals(field_, [this] { return range_; });
    // textEdited comes only from the user's typing, not from setText(), so numbers written back by
    // setValue() do not loop into onChanged_. Text that is not a number, such as an emptied field,
    // is passed over until the commit.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        guarded("number", [&] {
            bool ok = false;
            const int v = text.toInt(&ok);
            if (ok && onChanged_) onChanged_(v);
        });
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        guarded("number", [&] {
            commit();
            // Losing focus commits a second time through eventFilter(). By then the text already
            // equals value_, so nothing more changes.
            field_->clearFocus();
        });
    });
    setActions(
        [this] {
            // Focus has to go first, because setValue() leaves the text of a focused field alone
            // and the stepped number would not show. No range is checked here: the owner clamps
            // the number and hands it back through setValue().
            field_->clearFocus();
            if (onChanged_) onChanged_(value_ - step_);
        },
        [this] {
            field_->clearFocus();
            if (onChanged_) onChanged_(value_ + step_);
        });
}

// Passes the typed number to the owner and then shows what the owner made of it. This relies on
// onChanged_ reaching setValue() before it returns, as the draft's changed() signal does. Typing
// 12 as calories makes the draft store 800, so value_ is 800 here, the note with the range appears
// and the field turns from 12 to 800.
void NumberRow::commit()
{
    // Should the focus leave the field while a commit is running, the focus-out filter would call
    // this again; the flag stops the inner call.
    if (committing_) return;
    committing_ = true;
    bool ok = false;
    const int v = field_->text().toInt(&ok);
    if (ok && onChanged_) onChanged_(v);
    // A number the owner moved into its range is said to have been moved.
    if (ok && v != value_) showFieldNote(field_, range_);
    // Runs for unparsable text too, so an emptied field shows the last accepted number again.
    field_->setText(QString::number(value_));
    committing_ = false;
}

void NumberRow::setValue(int value)
{
    value_ = value;
    // While the user is typing only value_ follows. Otherwise the first digit of 2300 would be
    // clamped to 800 and written over the text before the second digit came.
    if (!field_->hasFocus() && field_->text() != QString::number(value)) field_->setText(QString::number(value));
}

bool NumberRow::eventFilter(QObject* o, QEvent* e)
{
    if (o == field_ && e->type() == QEvent::FocusOut) guarded("number", [this] { commit(); });
    // The event is only observed, not consumed, so the field still handles its own loss of focus.
    return StepperRow::eventFilter(o, e);
}

// ---- BodyStep ----

BodyStep::BodyStep(GoalsDraft* draft, QWidget* parent) : QWidget(parent), draft_(draft)
{
    const AppLocalizations& m = l10n();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* sexes = new QHBoxLayout;
    sexes->setSpacing(10);
    for (bool female : {false, true}) {
        auto* inner = new QWidget;
        auto* h = new QHBoxLayout(inner);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        h->addWidget(new AssetPicture(female ? QStringLiteral("assets/avatar/default-f.png") : QStringLiteral("assets/avatar/default.png"),
                                      QSize(50, 56)));
        h->addWidget(labelledCard(female ? m.goalsFemale() : m.goalsMale(), t(17, 800), Qt::AlignLeft | Qt::AlignVCenter), 1);
        PickCard::Look look{argb(palette::orange), argb(palette::ink), 16, 0, QMarginsF(12, 8, 12, 8)};
        // A click changes only the draft; the selected look follows in refresh(), so the two cards
        // cannot both end up selected.
        auto* card = new PickCard(inner, [this, female] {
            if (draft_) draft_->setBody(withChangeOf(draft_->body(), [&](Body::Changes& c) { c.female = female; }));
        }, look);
        card->setAccessibleName(female ? m.goalsFemale() : m.goalsMale());
        (female ? female_ : male_) = card;
        sexes->addWidget(card, 1);
    }
    col->addLayout(sexes);
    col->addSpacing(12);
    // Index i stands for age, height and weight in this order, here as well as in kBodyRanges,
    // rows_ and bodyRows(). A change of order has to be made in all of them.
    for (int i = 0; i < 3; ++i) {
        const QString label = i == 0 ? m.goalsAge() : i == 1 ? m.goalsHeight() : m.goalsWeight();
        rows_[i] = new StepperRow(label);
        rows_[i]->setTyping([this, i](int v) { typed(i, v); }, kBodyRanges[i].first, kBodyRanges[i].second);
        if (i) col->addSpacing(10);
        col->addWidget(rows_[i]);
    }
    connect(draft, &GoalsDraft::changed, this, &BodyStep::refresh);
    // changed() has not fired yet, so the first values are filled in by hand.
    refresh();
}

namespace {
// What one stepper row needs: the number with its bounds and unit, and a function that gives the
// body with just this number replaced.
struct BodyRow {
    int value, lo, hi;
    QString unit;
    std::function<Body(int)> with;
};

// Each with function holds its own copy of b and swaps one field in it. Used after the draft has
// moved on, it would bring back the old values of the other fields, so the rows are built again
// from the current body each time they are needed.
std::array<BodyRow, 3> bodyRows(const Body& b)
{
    return {{
        {b.age, kBodyRanges[0].first, kBodyRanges[0].second, l10n().goalsYears(b.age), [b](int v) { Body n = b; n.age = v; return n; }},
        {b.height, kBodyRanges[1].first, kBodyRanges[1].second, QStringLiteral("cm"), [b](int v) { Body n = b; n.height = v; return n; }},
        {b.weight, kBodyRanges[2].first, kBodyRanges[2].second, QStringLiteral("kg"), [b](int v) { Body n = b; n.weight = v; return n; }},
    }};
}
} // namespace

void BodyStep::typed(int i, int value)
{
    if (!draft_) return;
    // A typed number lands inside the row's range.
    const BodyRow r = bodyRows(draft_->body())[i];
    // setBody() notifies even when the body stays the same. A row already at its upper bound,
    // given a larger number, is therefore still refreshed and shows the bound instead of the typed
    // text.
    draft_->setBody(r.with(std::clamp(value, r.lo, r.hi)));
}

void BodyStep::refresh()
{
    if (!draft_) return;
    const Body b = draft_->body();
    male_->setSelected(!b.female);
    female_->setSelected(b.female);
    const std::array<BodyRow, 3> rows = bodyRows(b);
    for (int i = 0; i < 3; ++i) {
        const BodyRow& r = rows[i];
        rows_[i]->setValue(QString::number(r.value), r.unit);
        QPointer<GoalsDraft> d = draft_;
        // Copied because r refers to the local rows, which end with this call, while the actions
        // live on in the steppers.
        auto with = r.with;
        const int v = r.value;
        // A number at or past a bound gets no action leading further out. A stored height above
        // the range can thus only be stepped down, one centimetre at a time, until it is back
        // inside. The actions hold v itself, so they have to be replaced after each change.
        rows_[i]->setActions(v > r.lo ? std::function<void()>([d, with, v] { if (d) d->setBody(with(v - 1)); }) : nullptr,
                             v < r.hi ? std::function<void()>([d, with, v] { if (d) d->setBody(with(v + 1)); }) : nullptr);
    }
}

// ---- GoalsCard ----

GoalsCard::GoalsCard(GoalsDraft* draft, QWidget* parent) : QWidget(parent), draft_(draft)
{
    auto* col = new QVBoxLayout(this);
    // The top margin makes room for the mascot, which stands above the card and overlaps its
    // corner.
    col->setContentsMargins(0, 46, 10, 0);
    card_ = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 22, 4, 2, -0.6, QMarginsF(20, 18, 20, 18), false});
    auto* c = card_->contentLayout();
    c->setSpacing(10);
    TextStyle eb = eyebrowStyle(argb(palette::rust));
    eb.size = 13;
    eyebrow_ = new TextLabel(QString(), eb);
    c->addWidget(eyebrow_);
    auto* figures = new QWidget;
    auto* flow = new QHBoxLayout(figures);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(18);
    TextStyle big = t(34, 800);
    big.letterSpacing = -1;
    for (int i = 0; i < 2; ++i) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        auto* fig = new TextLabel(QString(), big);
        auto* unit = new TextLabel(QString(), t(14, 700, argb(palette::muted)));
        h->addWidget(fig, 0, Qt::AlignBaseline);
        h->addWidget(unit, 0, Qt::AlignBaseline);
        flow->addLayout(h);
        (i == 0 ? kcal_ : protein_) = fig;
        (i == 0 ? kcalUnit_ : proteinUnit_) = unit;
    }
    flow->addStretch(1);
    c->addWidget(figures);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int i = 0; i < 2; ++i) {
        auto* chip = new Sticker(StickerStyle{argb(palette::bg), argb(palette::ink), argb(palette::ink), 12, 0, 2, 0, QMarginsF(10, 3, 10, 3), true});
        auto* l = new TextLabel(QString(), t(12, 700));
        chip->contentLayout()->addWidget(l);
        (i == 0 ? carbs_ : fat_) = l;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    c->addLayout(chips);
    TextStyle ns = t(13, 600, argb(palette::muted));
    ns.height = 1.4;
    note_ = new TextLabel(QString(), ns);
    note_->setFit(Fit::wrap);
    c->addWidget(note_);
    bound_ = new TextLabel(QString(), t(13, 700, argb(palette::rust)));
    bound_->setFit(Fit::wrap);
    bound_->hide();
    c->addWidget(bound_);
    col->addWidget(card_);
    // The mascot overlaps the card's top right corner.
    auto* eat = new Sprite(QStringLiteral("eat"), 84, true, this);
    eat->raise();
    connect(draft, &GoalsDraft::changed, this, &GoalsCard::refresh);
    // During construction the layout has not given the card its width yet, so the mascot is placed
    // once the event loop runs.
    QTimer::singleShot(0, this, [this, eat] {
        eat->move(width() - 84, 0);
        eat->raise();
    });
    installEventFilter(this);
    refresh();
}

// The calorie unit carries its own leading space, set in refresh(), while the protein unit has
// none and gets one in proteinText().
QString GoalsCard::kcalText() const { return kcal_->text() + kcalUnit_->text(); }
QString GoalsCard::proteinText() const { return protein_->text() + ' ' + proteinUnit_->text(); }
QString GoalsCard::carbsText() const { return carbs_->text(); }
QString GoalsCard::fatText() const { return fat_->text(); }
// isHidden() reports the label's own state, so the text is also returned while the page around it
// is not on screen.
QString GoalsCard::boundText() const { return bound_->isHidden() ? QString() : bound_->text(); }

void GoalsCard::refresh()
{
    if (!draft_) return;
    const AppLocalizations& m = l10n();
    eyebrow_->setText((draft_->exact() ? m.goalsYourDay() : m.goalsYourDayAbout()).toUpper());
    kcal_->setText(number(draft_->kcalGoal()));
    kcalUnit_->setText(QStringLiteral(" kcal"));
    protein_->setText(QString::number(draft_->proteinGoal()));
    proteinUnit_->setText(m.goalsGProtein());
    carbs_->setText(m.goalsCarbs(draft_->carbsGrams()));
    fat_->setText(m.goalsFat(draft_->fatGrams()));
    note_->setText(draft_->exact() ? m.goalsExactNote() : m.goalsEstimateNote());
    // A stored body outside the page's ranges can estimate past the goals'
    // bound: the figures show the bound, and this line says why.
    QStringList bounds;
    // overBound() is true when either estimate is too high, so each is tested again and the line
    // names one or both. With typed numbers it is false and the line disappears.
    if (draft_->overBound()) {
        const Body& b = draft_->body();
        if (b.kcal() > kKcalGoalMax) bounds << m.fieldWholeNumberUpTo(number(kKcalGoalMax) + QStringLiteral(" kcal"));
        if (b.protein() > kProteinGoalMax) bounds << m.fieldWholeNumberUpTo(number(kProteinGoalMax) + QStringLiteral(" g"));
    }
    bound_->setText(bounds.join(QStringLiteral(" · ")));
    bound_->setVisible(!bounds.isEmpty());
    // Comes after the labels are set, because the name is put together from their texts.
    setAccessibleName(kcalText() + QStringLiteral(", ") + proteinText());
    // The width may have changed since the mascot was last placed; 84 is its own width, which
    // keeps it at the right edge.
    if (auto* eat = findChild<Sprite*>()) eat->move(width() - 84, 0);
}

// ---- AimStep ----

AimStep::AimStep(GoalsDraft* draft, QWidget* parent) : QWidget(parent), draft_(draft)
{
    const AppLocalizations& m = l10n();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Both ways of entering goals are built once as sibling widgets, and refresh() shows one of
    // them, so switching does not rebuild the step.
    estimate_ = new QWidget;
    auto* ec = new QVBoxLayout(estimate_);
    ec->setContentsMargins(0, 0, 0, 0);
    ec->setSpacing(0);
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const QList<Activity> acts = Body::activities();
    // The position in Body::activities() is also the value stored as the body's activity, so that
    // list needs at least four entries and its order carries meaning. Card 3 lands in row 1,
    // column 1 of the grid.
    for (int i = 0; i < 4; ++i) {
        auto* inner = new QWidget;
        auto* v = new QVBoxLayout(inner);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(labelledCard(acts[i].label, t(15, 800), Qt::AlignLeft | Qt::AlignVCenter));
        v->addWidget(labelledCard(acts[i].detail, t(12, 600, argb(palette::muted)), Qt::AlignLeft | Qt::AlignVCenter));
        PickCard::Look look{argb(palette::peach), argb(palette::orange), 16, 0, QMarginsF(14, 10, 14, 10)};
        activity_[i] = new PickCard(inner, [this, i] {
            if (draft_) draft_->setBody(withChangeOf(draft_->body(), [&](Body::Changes& c) { c.activity = i; }));
        }, look);
        activity_[i]->setAccessibleName(acts[i].label);
        activity_[i]->setAccessibleDescription(acts[i].detail);
        activity_[i]->setMinimumHeight(66);
        grid->addWidget(activity_[i], i / 2, i % 2);
    }
    ec->addLayout(grid);
    ec->addSpacing(14);
    ec->addWidget(new TextLabel(m.goalsAimQuestion(), t(15, 800)));
    ec->addSpacing(8);
    auto* aims = new QHBoxLayout;
    aims->setSpacing(8);
    // Has to run parallel to names, and refresh() repeats the same order to find the selected
    // card.
    const Aim all[3] = {Aim::lose, Aim::keep, Aim::gain};
    const QString names[3] = {m.bodyAimLose(), m.bodyAimKeep(), m.bodyAimGain()};
    for (int i = 0; i < 3; ++i) {
        PickCard::Look look{argb(palette::orange), argb(palette::ink), 14, 0, QMarginsF(8, 0, 8, 0)};
        const Aim a = all[i];
        aims_[i] = new PickCard(labelledCard(names[i], t(16, 800), Qt::AlignCenter), [this, a] {
            if (draft_) draft_->setBody(withChangeOf(draft_->body(), [&](Body::Changes& c) { c.aim = a; }));
        }, look);
        aims_[i]->setFixedHeight(44 + 8);
        aims_[i]->setAccessibleName(names[i]);
        aims->addWidget(aims_[i], 1);
    }
    ec->addLayout(aims);
    col->addWidget(estimate_);

    exact_ = new QWidget;
    auto* xc = new QVBoxLayout(exact_);
    xc->setContentsMargins(0, 0, 0, 0);
    xc->setSpacing(10);
    // Starts from the typed number kept in the draft, not from kcalGoal(), which follows the
    // estimate until exact mode is on. Each row passes only its own number and leaves the other
    // empty, which makes the draft keep the other one, clamped to its range.
    kcalRow_ = new NumberRow(m.goalsKcalADay(), QStringLiteral("kcal"), draft->kcal(), 50, GoalsDraft::kKcalMin,
                             GoalsDraft::kKcalMax, [this](int v) {
        if (draft_) draft_->setNumbers(v, std::nullopt);
    });
    proteinRow_ = new NumberRow(m.goalsProteinADay(), QStringLiteral("g"), draft->protein(), 5, GoalsDraft::kProteinMin,
                                GoalsDraft::kProteinMax, [this](int v) {
        if (draft_) draft_->setNumbers(std::nullopt, v);
    });
    xc->addWidget(kcalRow_);
    xc->addWidget(proteinRow_);
    col->addWidget(exact_);

    // The card brings a top margin of 46 of its own, so 4 more make a gap of 50.
    col->addSpacing(50 - 46);
    card_ = new GoalsCard(draft);
    col->addWidget(card_);
    connect(draft, &GoalsDraft::changed, this, &AimStep::refresh);
    refresh();
}

void AimStep::refresh()
{
    if (!draft_) return;
    const bool exact = draft_->exact();
    estimate_->setVisible(!exact);
    exact_->setVisible(exact);
    const Body b = draft_->body();
    for (int i = 0; i < 4; ++i) activity_[i]->setSelected(b.activity == i);
    const Aim all[3] = {Aim::lose, Aim::keep, Aim::gain};
    for (int i = 0; i < 3; ++i) aims_[i]->setSelected(b.aim == all[i]);
    // The rows are kept up to date while hidden as well. On entering exact mode the draft takes
    // over the estimate before it notifies, so they appear with the current figures.
    kcalRow_->setValue(draft_->kcal());
    proteinRow_->setValue(draft_->protein());
}

// ---- GoalsPage ----

void GoalsPage::open(Nav& nav, std::function<void(bool)> done) { nav.push(Route::goals, std::move(done)); }

// The draft is a child of the page and works on copies, so leaving without saving leaves the
// settings as they were.
GoalsPage::GoalsPage(Settings* settings, std::function<void(bool)> pop, QWidget* parent)
    : QWidget(parent), settings_(settings), draft_(new GoalsDraft(*settings, this)), pop_(std::move(pop))
{
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(draft_, &GoalsDraft::changed, this, &GoalsPage::refresh);
    showStep(false);
}

void GoalsPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), argb(palette::bg));
}

void GoalsPage::showStep(bool aim)
{
    aim_ = aim;
    // A key pressed from the keyboard goes with its step; the focus stays on
    // the page, so Escape and Tab keep working.
    const bool hadFocus = frame_ && frame_->isAncestorOf(QApplication::focusWidget());
    if (frame_) {
        // Hidden at once because the deletion comes later, and the old step would otherwise remain
        // visible until then. Deletion has to wait since this call usually comes from a button
        // inside that very frame, whose handler is still running.
        frame_->hide();
        frame_->deleteLater();
    }
    const AppLocalizations& m = l10n();
    QWidget* body = aim ? static_cast<QWidget*>(aimStep_ = new AimStep(draft_)) : static_cast<QWidget*>(body_ = new BodyStep(draft_));
    // The pointer to the other step is cleared because that widget goes away with the old frame.
    if (aim) body_ = nullptr;
    else aimStep_ = nullptr;
    key_ = new BigKey(aim ? m.goalsUseThese() : m.goalsNext(), [this] {
        if (!aim_) {
            showStep(true);
            return;
        }
        // Saving comes before closing: if the write throws, close() is not reached and the page
        // stays open with its draft.
        if (settings_) draft_->save(*settings_);
        close(true);
    });
    link_ = new TextLink(QString(), [this] {
        // On the first step the link always turns exact mode on and moves ahead; on the second it
        // switches between typed numbers and the estimate. The user can come back to the first
        // step with exact mode on, and the link then keeps the numbers typed earlier.
        draft_->setExact(aim_ ? !draft_->exact() : true);
        if (!aim_) showStep(true);
    });
    StepFrame::Parts parts;
    parts.onBack = [this] { requestBack(); };
    parts.eyebrowColor = argb(palette::rust);
    frame_ = new StepFrame(parts, body, {key_, link_}, this);
    // The frame is in no layout, so it gets its size here and later from resizeEvent().
    frame_->setGeometry(rect());
    frame_->show();
    if (hadFocus) setFocus();
    // Needs frame_ and link_ in place, and gives the link the label it was built without.
    refresh();
}

void GoalsPage::refresh()
{
    const AppLocalizations& m = l10n();
    const bool exact = draft_->exact();
    if (!aim_) {
        frame_->setHeading(m.goalsFuelStep(1), m.goalsBodyTitle(), m.goalsBodyLead());
        link_->setLabel(m.goalsKnowMyNumbers());
    } else {
        // The heading depends on the mode as well as the step, because switching modes keeps the
        // same frame.
        frame_->setHeading(m.goalsFuelStep(2), exact ? m.goalsExactTitle() : m.goalsMoveTitle(),
                           exact ? std::optional<QString>(m.goalsExactLead()) : std::nullopt);
        link_->setLabel(exact ? m.goalsWorkItOut() : m.goalsAdvanced());
    }
}

void GoalsPage::requestBack()
{
    // Back on the second step returns to the first with the draft untouched; on the first it
    // leaves the page and reports that nothing was saved.
    if (aim_) showStep(false);
    else close(false);
}

void GoalsPage::close(bool saved)
{
    // Whoever pushed the page takes it away; the answer is given once.
    if (closed_) return;
    // Set before the callback, so a further close request made while the page is being taken away
    // does nothing.
    closed_ = true;
    if (pop_) pop_(saved);
}

void GoalsPage::resizeEvent(QResizeEvent*)
{
    if (frame_) frame_->setGeometry(rect());
}

void GoalsPage::keyPressEvent(QKeyEvent* e)
{
    // Escape is this platform's system back request.
    if (e->key() == Qt::Key_Escape) {
        // Handled here and not passed to the base class, so a single press does not also act on a
        // parent widget.
        guarded("goals back", [this] { requestBack(); });
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace kirro
