// The first-run flow's rules without widgets: its step list, moving, events,
// the demo's examples, the account step's sign-in and finishing.
#include "onboarding/onboarding_flow.h"
#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "store/analytics.h"
#include "store/demo.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"
#include "../support/recording_analytics.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using Recording = kirro::test::RecordingAnalytics;
using S = OnboardingStep;

namespace {

// Runs the flow against real settings and a real store in a temporary folder, with the outside
// world replaced by hooks. The hooks read the fixture's members when called, so a test can change
// photo or signedIn after the flow exists.
struct Flow : testing::Test {
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch()};
    std::unique_ptr<Settings> settings = Settings::at(dir.filePath(QStringLiteral("config/settings.json")));
    Store store{dir.filePath(QStringLiteral("data"))};
    bool photo = false;
    bool signedIn = false;
    int uploads = 0;
    // Holds the callback of a started sign-in, so the test decides when it ends and how: a text
    // means failure, nullopt means success.
    std::function<void(std::optional<QString>)> pendingSignIn;
    int signIns = 0;
    QStringList events;
    QByteArray oldDir;
    std::unique_ptr<OnboardingFlow> flow;

    void SetUp() override
    {
        // The tests compare English labels and dates, so the language is fixed first.
        setL10n(QStringLiteral("en"));
        useLanguage(englishLanguage());
        oldDir = qgetenv("TAVELIN_DIR");
        qunsetenv("TAVELIN_DIR");
        // Installed before initAnalytics so that events land in the fixture's list.
        setAnalyticsFactory([this] { return std::make_unique<Recording>(events); });
        initAnalytics();
        OnboardingHooks h;
        h.hasPhoto = [this] { return photo; };
        h.signedIn = [this] { return signedIn; };
        h.signIn = [this](std::function<void(std::optional<QString>)> done) {
            ++signIns;
            pendingSignIn = std::move(done);
        };
        h.drawWaiting = [this] { ++uploads; };
        flow = std::make_unique<OnboardingFlow>(*settings, store, h);
    }
    void TearDown() override
    {
        flow.reset();
        // The factory from SetUp captures this fixture. Replacing it keeps later code from calling
        // into a destroyed object.
        setAnalyticsFactory([] { return std::unique_ptr<AnalyticsClient>(); });
        qputenv("TAVELIN_DIR", oldDir);
    }
};

} // namespace

TEST_F(Flow, FreshFlowStartsOnHelloWithEverythingChosen)
{
    EXPECT_EQ(flow->step(), S::hello);
    EXPECT_EQ(flow->areas(), (QList<Area>{Area::work, Area::train, Area::eat}));
    EXPECT_TRUE(flow->samples());
    EXPECT_TRUE(flow->serverAi());
    EXPECT_FALSE(flow->written());
    EXPECT_FALSE(settings->onboarded);
}

// Switching off eat removes body and aim, which share one dot, so the count drops from 6 to 5. The
// photo step adds no dot, as the first two rows show.
TEST_F(Flow, StepListFollowsAreasAndTheWaitingPhoto)
{
    struct Case {
        QList<Area> off;
        bool photo;
        QList<S> steps;
        int beats;
    } cases[] = {
        {{}, true, {S::hello, S::pick, S::demo, S::body, S::aim, S::you, S::photo, S::account, S::done}, 6},
        {{}, false, {S::hello, S::pick, S::demo, S::body, S::aim, S::you, S::account, S::done}, 6},
        {{Area::eat}, false, {S::hello, S::pick, S::demo, S::you, S::account, S::done}, 5},
        {{Area::eat, Area::work}, true, {S::hello, S::pick, S::demo, S::you, S::photo, S::account, S::done}, 5},
        {{Area::work, Area::train}, false, {S::hello, S::pick, S::demo, S::body, S::aim, S::you, S::account, S::done}, 6},
    };
    for (const Case& c : cases) {
        // A new flow per row, because switched-off areas would otherwise carry over. Only the
        // photo hook is filled, the others stay empty.
        flow = std::make_unique<OnboardingFlow>(*settings, store, OnboardingHooks{[&] { return photo; }, {}, {}, {}});
        for (Area a : c.off) flow->toggleArea(a);
        // Changed after the flow was built: the step list must ask the hook when it is read, not
        // remember an earlier answer.
        photo = c.photo;
        EXPECT_EQ(flow->flow(), c.steps);
        EXPECT_EQ(flow->dots().second, c.beats);
    }
}

TEST_F(Flow, DotsShareBodyWithAimAndYouWithPhoto)
{
    photo = true;
    struct Case {
        S step;
        int index;
    } cases[] = {{S::pick, 0}, {S::demo, 1}, {S::body, 2}, {S::aim, 2}, {S::you, 3}, {S::photo, 3}, {S::account, 4}};
    // The pair is the index of the current dot and the number of dots.
    for (const Case& c : cases) {
        flow->go(c.step);
        EXPECT_EQ(flow->dots(), std::make_pair(c.index, 6)) << stepName(c.step).toStdString();
    }
}

TEST_F(Flow, LastAreaCannotBeSwitchedOffAndSwitchingOnSetsTheCorner)
{
    flow->toggleArea(Area::work);
    flow->toggleArea(Area::train);
    EXPECT_EQ(flow->areas(), QList<Area>{Area::eat});
    // With one area left the toggle is ignored, so the list is never empty here.
    flow->toggleArea(Area::eat);
    EXPECT_EQ(flow->areas(), QList<Area>{Area::eat});
    EXPECT_FALSE(flow->corner().has_value());
    flow->toggleArea(Area::train);
    EXPECT_EQ(flow->corner(), QStringLiteral("train"));
    // The list keeps its fixed order: train comes before eat although it was switched on later.
    EXPECT_EQ(flow->areas(), (QList<Area>{Area::train, Area::eat}));
}

TEST_F(Flow, StepEventOnlyOnChangeAndBackNeverLeavesTheFirstStep)
{
    // There is nothing before hello, so this neither moves nor reports. Going to pick while
    // already on it is silent too, which leaves four events for the whole walk.
    flow->back();
    EXPECT_EQ(flow->step(), S::hello);
    flow->next();
    flow->go(S::pick);
    flow->toggleArea(Area::eat);
    flow->next();
    flow->next(); // eat off: demo → you
    EXPECT_EQ(flow->step(), S::you);
    flow->back();
    EXPECT_EQ(flow->step(), S::demo);
    EXPECT_EQ(events, (QStringList{"onboarding_step step=pick", "onboarding_step step=demo", "onboarding_step step=you",
                                   "onboarding_step step=demo"}));
    flow->go(S::done);
    // The last step has no successor, so next() stays there.
    flow->next();
    EXPECT_EQ(flow->step(), S::done);
    flow->systemBack();
    EXPECT_EQ(flow->step(), S::account);
}

TEST_F(Flow, OnlyTheMainButtonOfTheAimStepSavesTheDraft)
{
    flow->go(S::aim);
    flow->draft().setExact(true);
    // These numbers stay in the draft through back() and the skip, and are still there when next()
    // finally saves them.
    flow->draft().setNumbers(3100, 180);
    flow->back();
    // A fresh read from disk still shows the default goal, so leaving by back() wrote nothing.
    EXPECT_EQ(Settings::at(settings->path)->kcalGoal, 2200);
    flow->go(S::aim);
    flow->go(S::you); // Skip
    EXPECT_EQ(Settings::at(settings->path)->kcalGoal, 2200);
    flow->go(S::aim);
    flow->next();
    EXPECT_EQ(flow->step(), S::you);
    auto saved = Settings::at(settings->path);
    EXPECT_EQ(saved->kcalGoal, 3100);
    EXPECT_EQ(saved->proteinGoal, 180);
}

TEST_F(Flow, DemoOpensUnwrittenEachTimeAndKeepsTheChosenExample)
{
    flow->go(S::demo);
    flow->chooseExample(2);
    EXPECT_TRUE(flow->written());
    flow->next();
    // Coming back to the demo clears the written state but not the index, so example 2 is offered
    // again and must be chosen anew.
    flow->back();
    EXPECT_EQ(flow->step(), S::demo);
    EXPECT_FALSE(flow->written());
    EXPECT_EQ(flow->example(), 2);
}

// A Friday maps to itself, and a Saturday waits six days: the 19th gives the 25th. The result is
// never in the past.
TEST_F(Flow, ComingFridayIncludesTodayOnAFriday)
{
    struct Case {
        QDate today, friday;
    } cases[] = {
        {QDate(2026, 12, 18), QDate(2026, 12, 18)}, // Friday
        {QDate(2026, 12, 19), QDate(2026, 12, 25)}, // Saturday
        {QDate(2026, 12, 20), QDate(2026, 12, 25)}, // Sunday
        {QDate(2026, 12, 14), QDate(2026, 12, 18)}, // Monday
        {QDate(2026, 12, 17), QDate(2026, 12, 18)}, // Thursday
    };
    for (const Case& c : cases) EXPECT_EQ(comingFriday(c.today), c.friday) << c.today.toString().toStdString();
}

TEST_F(Flow, ExamplesFollowTheChosenAreas)
{
    const QDate day(2026, 12, 19);
    // A single area yields its own example only. Three areas yield one each plus a combined "All"
    // at the end, hence four.
    const auto one = demoExamples({Area::train}, day);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].label, QStringLiteral("Train"));
    const auto all = demoExamples({Area::work, Area::train, Area::eat}, day);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[3].label, QStringLiteral("All"));
    EXPECT_EQ(all[3].text, QStringLiteral("ship the sync fix by friday, pull-ups 10 8 6 5, beef noodles for lunch"));
    ASSERT_EQ(all[3].out.size(), 3);
    EXPECT_EQ(all[3].out[0].kind, Area::work);
    // The day passed in is a Saturday, so "by friday" resolves to the 25th, not to the 18th just
    // gone.
    EXPECT_EQ(all[3].out[0].when, weekdayDayMonthShort(QDate(2026, 12, 25)));
    EXPECT_EQ(all[3].out[2].detail, QStringLiteral("≈ 650 kcal · 32 g"));
}

TEST_F(Flow, ExamplePastTheEndShowsTheLastOne)
{
    flow->go(S::demo);
    flow->chooseExample(3); // "All" of three areas
    flow->toggleArea(Area::work);
    flow->toggleArea(Area::train);
    const int count = int(demoExamples(flow->areas(), today()).size());
    EXPECT_EQ(count, 1);
    // The stored index stays 3 while the list has shrunk to one entry, so the selection is limited
    // to the last valid index, 0.
    EXPECT_EQ(flow->selectedExample(count), 0);
    EXPECT_NE(flow->example(), flow->selectedExample(count)); // so no chip is highlighted
}

TEST_F(Flow, SignInButtonStatesAndFailureStaysOnTheStep)
{
    flow->go(S::account);
    flow->signIn();
    EXPECT_TRUE(flow->signingIn());
    EXPECT_EQ(signIns, 1);
    flow->signIn(); // a second press while waiting starts nothing
    EXPECT_EQ(signIns, 1);
    pendingSignIn(QStringLiteral("Sign-in was cancelled."));
    EXPECT_FALSE(flow->signingIn());
    EXPECT_EQ(flow->error(), QStringLiteral("Sign-in was cancelled."));
    EXPECT_EQ(flow->step(), S::account);
    // A failed sign-in must leave the provider as it was.
    EXPECT_EQ(settings->provider, Provider::claude);
    // Success: provider switched, photo sent, next step.
    flow->signIn();
    // Starting a new attempt clears the old error before any result arrives.
    EXPECT_FALSE(flow->error().has_value());
    // Set before the callback runs, so the signed-in hook already agrees with the reported
    // success.
    signedIn = true;
    pendingSignIn(std::nullopt);
    EXPECT_EQ(flow->step(), S::done);
    EXPECT_EQ(Settings::at(settings->path)->provider, Provider::kirro);
    EXPECT_EQ(uploads, 1);
}

TEST_F(Flow, SignInThatCannotStartShowsItsTextAndFreesTheButton)
{
    // The hook throws instead of calling back. The flow has to catch this itself, or the button
    // would stay in its waiting state with no callback to end it.
    flow = std::make_unique<OnboardingFlow>(*settings, store, OnboardingHooks{{}, {}, [](auto) { throw std::runtime_error("port in use"); }, {}});
    flow->go(S::account);
    flow->signIn();
    EXPECT_FALSE(flow->signingIn());
    EXPECT_EQ(flow->error(), QStringLiteral("port in use"));
}

TEST_F(Flow, AlreadySignedInOrOwnAiPassWithoutTheBrowser)
{
    signedIn = true;
    flow->go(S::account);
    flow->signIn();
    EXPECT_EQ(signIns, 0);
    EXPECT_EQ(flow->step(), S::done);
    EXPECT_EQ(settings->provider, Provider::kirro);
    signedIn = false;
    // The first half switched the provider to kirro. Resetting it lets the last check show that
    // choosing one's own AI leaves the provider alone.
    settings->provider = Provider::claude;
    flow->go(S::account);
    flow->setServerAi(false);
    flow->signIn();
    EXPECT_EQ(signIns, 0);
    EXPECT_EQ(flow->step(), S::done);
    EXPECT_EQ(settings->provider, Provider::claude);
}

TEST_F(Flow, FinishWritesChosenSamplesMarksOnboardedAndReports)
{
    // Left empty until the callback runs, so a missing call differs from a reported false.
    std::optional<bool> done;
    flow->onDone = [&](bool own) { done = own; };
    flow->toggleArea(Area::work);
    flow->toggleArea(Area::train);
    flow->toggleArea(Area::work); // switched on again, after eat
    flow->go(S::demo);            // where the samples' tick box is
    flow->go(S::done);
    // Drops the step events of the walk, leaving just the completion event to compare.
    events.clear();
    flow->finish(true);
    EXPECT_EQ(done, true);
    EXPECT_TRUE(Settings::at(settings->path)->onboarded);
    EXPECT_TRUE(Demo::present(store));
    // Train is off, so no live training rows may exist, while the items query below must find some
    // samples.
    EXPECT_TRUE(store.db().query(QStringLiteral("SELECT id FROM training WHERE deleted = 0")).isEmpty());
    EXPECT_FALSE(store.db().query(QStringLiteral("SELECT id FROM items WHERE deleted = 0")).isEmpty());
    // Areas are reported in their fixed order, work before eat, although work was switched on
    // last.
    EXPECT_EQ(events, QStringList{"onboarding_completed ai=own areas=work,eat samples=true"});
}

TEST_F(Flow, FinishWithoutSamplesWritesNothingAndReportsTheServerChoice)
{
    std::optional<bool> done;
    flow->onDone = [&](bool own) { done = own; };
    // Presence in the store and the event both have to follow this choice; the areas are still
    // reported in full.
    flow->setSamples(false);
    events.clear();
    flow->finish(false);
    EXPECT_EQ(done, false);
    EXPECT_FALSE(Demo::present(store));
    EXPECT_EQ(events, QStringList{"onboarding_completed ai=kirro areas=work,train,eat samples=false"});
}
