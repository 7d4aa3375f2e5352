/*
 * Runs the first-run flow as a list of steps worked out anew from the chosen areas and the hooks.
 * next, back and dots look up the current step in that list, and go is the one place that changes
 * it. The setters emit changed() after storing their value, so a listener reads the new state.
 * signIn may finish later, through a callback that moves the flow on; finish writes the result and
 * hands over to onDone.
 */
#include "onboarding/onboarding_flow.h"

#include "base/guard.h"
#include "l10n/app_localizations.h"
#include "store/analytics.h"
#include "store/demo.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <exception>

namespace kirro {

QString stepName(OnboardingStep s)
{
    switch (s) {
    case OnboardingStep::hello: return QStringLiteral("hello");
    case OnboardingStep::pick: return QStringLiteral("pick");
    case OnboardingStep::demo: return QStringLiteral("demo");
    case OnboardingStep::body: return QStringLiteral("body");
    case OnboardingStep::aim: return QStringLiteral("aim");
    case OnboardingStep::you: return QStringLiteral("you");
    case OnboardingStep::photo: return QStringLiteral("photo");
    case OnboardingStep::account: return QStringLiteral("account");
    case OnboardingStep::done: return QStringLiteral("done");
    }
    return {};
}

QString areaName(Area a)
{
    switch (a) {
    case Area::work: return QStringLiteral("work");
    case Area::train: return QStringLiteral("train");
    case Area::eat: return QStringLiteral("eat");
    }
    return {};
}

QDate comingFriday(QDate today)
{
    // Days count from Monday as 1 to Sunday as 7, so the difference can be negative and 7 is added
    // before the second remainder. On a Saturday, 5 - 6 = -1 becomes 6 days ahead; on a Friday it
    // is 0.
    const int ahead = ((5 - today.dayOfWeek()) % 7 + 7) % 7;
    return today.addDays(ahead);
}

QList<DemoExample> demoExamples(const QList<Area>& areas, QDate today)
{
    const AppLocalizations& m = l10n();
    QList<DemoExample> out;
    // Going through the fixed order instead of the argument makes the order of areas, and repeats
    // in it, irrelevant.
    for (Area a : {Area::work, Area::train, Area::eat}) {
        if (!areas.contains(a)) continue;
        switch (a) {
        case Area::work:
            out << DemoExample{m.onboardingWork(),
                               {{a, weekdayDayMonthShort(comingFriday(today)), m.onboardingWorkWritten(), m.onboardingWorkWrittenDetail()}},
                               m.onboardingWorkSaid()};
            break;
        case Area::train:
            out << DemoExample{m.onboardingTrain(),
                               {{a, m.onboardingTrainToday(), m.onboardingTrainWritten(), m.onboardingTrainWrittenDetail()}},
                               m.onboardingTrainSaid()};
            break;
        case Area::eat:
            out << DemoExample{m.onboardingEat(),
                               {{a, m.onboardingTodayLunch(), m.onboardingEatWritten(), m.onboardingEatWrittenDetail()}},
                               m.onboardingEatSaid()};
            break;
        }
    }
    // Built from the examples already listed and appended after the loop, so it doesn't include
    // itself. Train and eat give three entries, the last with both results and both texts joined.
    if (out.size() >= 2) {
        DemoExample all{m.onboardingAll(), {}, {}};
        QStringList said;
        for (const DemoExample& e : out) {
            said << e.text;
            all.out << e.out;
        }
        all.text = said.join(m.onboardingSaidJoin());
        out << all;
    }
    return out;
}

OnboardingFlow::OnboardingFlow(Settings& settings, Store& store, OnboardingHooks hooks, QObject* parent)
    : QObject(parent), settings_(settings), store_(store), hooks_(std::move(hooks))
{
}

QList<Area> OnboardingFlow::areas() const
{
    QList<Area> out;
    // areas_ itself is in the order of switching on.
    for (Area a : {Area::work, Area::train, Area::eat})
        if (areas_.contains(a)) out << a;
    return out;
}

GoalsDraft& OnboardingFlow::draft()
{
    // Made on first use and then kept, so numbers entered there survive moving back and forth.
    if (!draft_) draft_ = std::make_unique<GoalsDraft>(settings_);
    return *draft_;
}

QList<OnboardingStep> OnboardingFlow::flow() const
{
    using S = OnboardingStep;
    // With only work chosen and no photo this is hello, pick, demo, you, account, done.
    QList<S> f{S::hello, S::pick, S::demo};
    if (has(Area::eat)) f << S::body << S::aim;
    f << S::you;
    if (hasPhoto()) f << S::photo;
    f << S::account << S::done;
    return f;
}

std::pair<int, int> OnboardingFlow::dots() const
{
    // Aim shares the dot of body, and photo that of you. The loop below starts at 1, so hello has
    // no dot and gives position -1. With all areas and a photo there are six dots, and aim gives
    // {2, 6}.
    auto beat = [](OnboardingStep s) {
        if (s == OnboardingStep::aim) return OnboardingStep::body;
        if (s == OnboardingStep::photo) return OnboardingStep::you;
        return s;
    };
    QList<OnboardingStep> beats;
    const QList<OnboardingStep> f = flow();
    for (qsizetype i = 1; i < f.size(); ++i)
        if (!beats.contains(beat(f[i]))) beats << beat(f[i]);
    return {int(beats.indexOf(beat(step_))), int(beats.size())};
}

void OnboardingFlow::go(OnboardingStep step)
{
    // Compared before step_ is overwritten, so going to the current step again reports no event,
    // though it still clears the error.
    if (step != step_) trackOnboardingStep(stepName(step));
    step_ = step;
    error_.reset();
    // Each entry hides the demo's results again. samplesOffered_ stays set from then on, and
    // writesSamples() needs it.
    if (step == OnboardingStep::demo) {
        written_ = false;
        samplesOffered_ = true;
    }
    emit changed();
}

void OnboardingFlow::next()
{
    const QList<OnboardingStep> f = flow();
    const qsizetype at = f.indexOf(step_);
    if (step_ == OnboardingStep::aim) draft().save(settings_);
    // The last step, or one no longer in the list, moves nowhere.
    if (at >= 0 && at + 1 < f.size()) go(f[at + 1]);
}

void OnboardingFlow::back()
{
    const QList<OnboardingStep> f = flow();
    const qsizetype at = f.indexOf(step_);
    if (at > 0) go(f[at - 1]);
}

void OnboardingFlow::finish(bool ownAi)
{
    // A failed write leaves the app not onboarded on this step, to try again.
    const bool samples = writesSamples();
    // The goal is read from the settings, where next() saved the draft on leaving the aim step.
    if (samples) Demo::add(store_, has(Area::eat), settings_.kcalGoal, has(Area::train), has(Area::work));
    settings_.onboarded = true;
    settings_.save();
    trackOnboardingCompleted(has(Area::work), has(Area::train), has(Area::eat), ownAi, samples);
    if (onDone) onDone(ownAi);
}

void OnboardingFlow::toggleArea(Area a)
{
    if (areas_.contains(a)) {
        // A refused switch-off still emits changed() below.
        if (areas_.size() > 1) areas_.removeAll(a);
    } else {
        areas_ << a;
        corner_ = areaName(a);
    }
    emit changed();
}

void OnboardingFlow::chooseExample(int i)
{
    example_ = i;
    written_ = true;
    emit changed();
}

void OnboardingFlow::writeDemo()
{
    written_ = true;
    emit changed();
}

void OnboardingFlow::setSamples(bool on)
{
    samples_ = on;
    emit changed();
}

void OnboardingFlow::setServerAi(bool on)
{
    serverAi_ = on;
    emit changed();
}

void OnboardingFlow::setError(const std::optional<QString>& text)
{
    error_ = text;
    emit changed();
}

int OnboardingFlow::selectedExample(int count) const
{
    if (count <= 0) return -1;
    // example_ can outlive a longer list. With three areas "All" is index 3; after one is switched
    // off, count is 3 and index 2 is chosen, which is "All" again.
    return example_ < count ? example_ : count - 1;
}

void OnboardingFlow::signIn()
{
    // Without the server AI no account is needed, so the provider and the settings stay as they
    // are.
    if (!serverAi_) {
        go(OnboardingStep::done);
        return;
    }
    // The answer may come after the flow is gone, so the callbacks hold a guarded pointer and
    // check it first.
    QPointer<OnboardingFlow> self(this);
    auto afterSignedIn = [self] {
        if (!self) return;
        self->settings_.switchProvider(Provider::kirro);
        self->settings_.save();
        if (self->hooks_.drawWaiting) guarded("avatar upload", [&] { self->hooks_.drawWaiting(); });
        // Checked again, since the hook ran in between.
        if (self) self->next();
    };
    if (signedIn()) {
        afterSignedIn();
        return;
    }
    // A second tap while the sign-in is open must not start another.
    if (signingIn_) return;
    signingIn_ = true;
    error_.reset();
    emit changed();
    auto done = [self, afterSignedIn](std::optional<QString> failure) {
        if (!self) return;
        // Cleared on failure as well as success, so the button can start a new try.
        self->signingIn_ = false;
        emit self->changed();
        if (failure) {
            self->setError(*failure);
            return;
        }
        afterSignedIn();
    };
    try {
        settings_.save();
        // A missing hook takes the same path as one that throws: the catch passes the text to
        // done, which ends the waiting state and shows it as the error.
        if (!hooks_.signIn) throw std::runtime_error("sign-in is not available");
        hooks_.signIn(done);
    } catch (const std::exception& e) {
        done(QString::fromUtf8(e.what()));
    }
}

} // namespace kirro
