// The first-run flow on the real root view, the goals page, and the kit's
// controls, offscreen with reduced motion.
#include "shell/root_view.h"

#include "base/ai_error.h"
#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "kit/field_note_widget.h"
#include "onboarding/goals_view.h"
#include "onboarding/onboarding_kit_view.h"
#include "onboarding/onboarding_view.h"
#include "settings/settings_view.h"
#include "platform/platform.h"
#include "store/analytics.h"
#include "store/demo.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"
#include "views/week_view.h"
#include "../support/quiet_bridge.h"
#include "../support/recording_analytics.h"

#include <QPainter>
#include <QAccessible>
#include <QProcess>
#include <QThreadPool>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QAbstractScrollArea>
#include <cstdio>
#include <gtest/gtest.h>

using namespace kirro;
using Recording = kirro::test::RecordingAnalytics;
using kirro::scenario::QuietBridge;
using S = OnboardingStep;

namespace {

const QDate kToday(2026, 12, 16); // a Wednesday

// Five rounds let events that post further events run out. The deferred deletes come next because
// processEvents does not carry them out, and the last round handles what those deletes posted.
// Tests call this before they read a state that changes through the event loop.
void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Gives the first descendant of type W that match accepts and that is visible as far as its window
// goes, or null when there is none. The visibility check keeps a hidden control with the same
// label or name from being picked. The root itself is not among the candidates.
template <class W>
W* shown(QWidget* root, const std::function<bool(W*)>& match)
{
    for (W* w : root->findChildren<W*>())
        if (w->isVisibleTo(root->window()) && match(w)) return w;
    return nullptr;
}

BigKey* key(QWidget* root, const QString& label)
{
    return shown<BigKey>(root, [&](BigKey* k) { return k->label() == label; });
}

TextLink* link(QWidget* root, const QString& label)
{
    return shown<TextLink>(root, [&](TextLink* l) { return l->label() == label; });
}

// The ASSERT leaves this helper only, not the calling test: a null widget is recorded as a failure
// and the test goes on without a press. The press lands in the centre, for a 300 by 62 key at
// (149, 30). The widget may be gone after settle, since a click can change the step, so nothing
// here touches it again.
void click(QWidget* w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, QRect(QPoint(0, 0), w->size()).center());
    settle();
}

// The goals page as the shell shows it: over the whole host, answering once.
GoalsPage* goalsOver(QWidget& host, Settings* settings, std::optional<bool>& result)
{
    // The result stays empty until the page answers, so a test can tell "not closed yet" from
    // "closed unsaved". It is captured by reference and must live as long as the page can still
    // answer.
    auto* page = new GoalsPage(settings, [&result](bool saved) { result = saved; }, &host);
    page->setGeometry(host.rect());
    page->show();
    page->setFocus();
    return page;
}

// The real root view over fresh journal and settings folders in `folder`:
// not onboarded, so it shows the first-run flow.
struct FreshShell {
    explicit FreshShell(const QString& folder)
        : store(QDir(folder).filePath(QStringLiteral("data"))),
          sync("Kirro on test", &bridge, [] { return std::optional<QString>(); },
               [] { return QString("https://127.0.0.1:9"); }, store, [](const QString&) {}),
          settings(Settings::at(QDir(folder).filePath(QStringLiteral("config/settings.json")))), nav(kToday)
    {
        root = new RootView(&nav, nullptr, appServices(store, sync, &nav, settings.get()), &host);
        // Without this link a change in the settings would not reach the root view, and the tests
        // that save and then look at the shell depend on it.
        QObject::connect(settings.get(), &Settings::changed, root, &RootView::scheduleRefresh);
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
        host.resize(1280, 860);
        host.show();
        settle();
    }
    // The view holds pointers to nav and the settings and works on the store and sync, so it goes
    // before any member does.
    ~FreshShell() { delete root; }
    FreshShell(const FreshShell&) = delete;
    FreshShell& operator=(const FreshShell&) = delete;

    // Members are built in the order written here: sync takes the bridge and the store, so both
    // stand before it. The root comes last, in the constructor's body, when everything it points
    // to exists.
    Store store;
    QuietBridge bridge;
    Sync sync;
    std::unique_ptr<Settings> settings;
    Nav nav;
    QWidget host;
    RootView* root = nullptr;
};

// Gives each test a clock held at nine on kToday, an empty folder, English texts and a list that
// collects the analytics events as lines of text. Tests of single widgets below do without it and
// use plain TEST.
struct FirstRun : testing::Test {
    FakeClock clock{QDateTime(kToday, QTime(9, 0)).toMSecsSinceEpoch()};
    QTemporaryDir dir;
    // Filled by the recording client, which works on this very list. A test clears it just before
    // the action whose events it wants to compare.
    QStringList events;
    QByteArray oldDir;
    void SetUp() override
    {
        setL10n(QStringLiteral("en"));
        useLanguage(englishLanguage());
        oldDir = qgetenv("TAVELIN_DIR");
        qunsetenv("TAVELIN_DIR");
        // The lambda holds this fixture, so TearDown has to replace the factory before the fixture
        // goes. It is set before initAnalytics so that the client made there is the recording one.
        setAnalyticsFactory([this] { return std::make_unique<Recording>(events); });
        initAnalytics();
        // Parks the pointer far from the test windows, so a widget that happens to lie under it
        // does not take on its hover look.
        QCursor::setPos(4000, 4000);
    }
    void TearDown() override
    {
        // Drops the factory that points at this fixture; a later client made through it would
        // write into a list that no longer exists.
        setAnalyticsFactory([] { return std::unique_ptr<AnalyticsClient>(); });
        qputenv("TAVELIN_DIR", oldDir);
    }
};

} // namespace

// One long walk by mouse: through each step of the flow to the week view, then on in the same
// shell to Settings and the goals page. Later parts rely on what earlier ones left behind, such as
// the body saved by the aim step.
TEST_F(FirstRun, EmptyFoldersOpenOnTheFlowAndDoneLandsOnTheWeekWithSamples)
{
    FreshShell shell(dir.path());
    Store& store = shell.store;
    Settings* settings = shell.settings.get();
    ASSERT_FALSE(settings->onboarded);
    Nav& nav = shell.nav;
    QWidget& host = shell.host;
    RootView* root = shell.root;

    auto* flow = qobject_cast<OnboardingView*>(root->onboarding());
    ASSERT_TRUE(flow);
    EXPECT_TRUE(flow->isVisible());
    EXPECT_FALSE(root->shell()->isVisible());

    // Shortcuts stay off while the flow runs.
    QTest::keyClick(root, Qt::Key_Comma, Qt::ControlModifier);
    settle();
    EXPECT_EQ(nav.screen(), Screen::week);
    // The week is already the current screen, so Ctrl+1 would prove nothing there. From the month,
    // a working shortcut would be seen to move. The week is put back afterwards because the end of
    // the flow is checked against it.
    nav.go(Screen::month);
    QTest::keyClick(root, Qt::Key_1, Qt::ControlModifier);
    settle();
    EXPECT_EQ(nav.screen(), Screen::month);
    nav.go(Screen::week);

    const AppLocalizations& m = l10n();
    click(key(flow, m.onboardingStart()));
    EXPECT_EQ(flow->shownStep(), S::pick);
    click(key(flow, m.onboardingThese()));
    EXPECT_EQ(flow->shownStep(), S::demo);
    // The demo takes two presses: the first writes the example down and stays on the step, and
    // only then does the key read "Got it" and lead on.
    click(key(flow, m.onboardingWriteItDown()));
    EXPECT_TRUE(flow->flow().written());
    click(key(flow, m.onboardingGotIt()));
    EXPECT_EQ(flow->shownStep(), S::body);
    click(key(flow, m.goalsNext()));
    EXPECT_EQ(flow->shownStep(), S::aim);
    click(key(flow, m.goalsUseThese()));
    EXPECT_EQ(flow->shownStep(), S::you);
    // Loads the file anew instead of asking the live object, which would hold the body even if
    // nothing had been written.
    EXPECT_EQ(Settings::at(settings->path)->body.has_value(), true); // the aim step saved the draft
    // No selfie has been taken, so the photo step is not in the flow and this leads straight to
    // the account step.
    click(link(flow, m.onboardingNotNowAvatar()));
    EXPECT_EQ(flow->shownStep(), S::account);
    click(link(flow, m.onboardingNotNowAccount()));
    EXPECT_EQ(flow->shownStep(), S::done);
    // Throws away the step events so far, so the list can be compared whole with the one event of
    // completion.
    events.clear();
    click(key(flow, m.onboardingStartToday()));
    settle();

    EXPECT_TRUE(settings->onboarded);
    EXPECT_TRUE(Settings::at(settings->path)->onboarded);
    EXPECT_FALSE(root->onboarding());
    EXPECT_TRUE(root->shell()->isVisible());
    EXPECT_EQ(nav.screen(), Screen::week);
    EXPECT_TRUE(root->pageArea(Screen::week)->findChild<WeekView*>());
    EXPECT_TRUE(Demo::present(store));
    EXPECT_EQ(events, QStringList{"onboarding_completed ai=kirro areas=work,train,eat samples=true"});
    // Shortcuts work now.
    QTest::keyClick(root, Qt::Key_2, Qt::ControlModifier);
    settle();
    EXPECT_EQ(nav.screen(), Screen::month);

    // Settings' "Work it out" opens the goals page; "Use these" saves and the
    // fields follow.
    nav.go(Screen::settings);
    settle();
    auto* settingsPage = root->pageArea(Screen::settings)->findChild<SettingsView*>();
    ASSERT_TRUE(settingsPage);
    click(settingsPage->workItOutButton());
    auto* goals = host.findChild<GoalsPage*>();
    ASSERT_TRUE(goals);
    EXPECT_TRUE(goals->isVisible());
    // The link skips the body step and opens the aim step in exact mode, where the protein row is.
    click(goals->link()); // exact numbers
    auto* aim = goals->findChild<AimStep*>();
    ASSERT_TRUE(aim);
    click(aim->proteinRow()->plus());
    // Read before the main key is pressed, because that press closes the page and its draft goes
    // with it.
    const int protein = goals->draft()->protein();
    click(goals->mainKey());
    EXPECT_FALSE(host.findChild<GoalsPage*>());
    // Two separate things are checked: the setting itself, and the field on the Settings page,
    // which was built before the change and has to follow it.
    EXPECT_EQ(settings->proteinGoal, protein);
    EXPECT_EQ(settingsPage->proteinField()->text(), QString::number(protein));
}

// Opens the goals page from Settings in a shell that is past the first run. It checks the page's
// size, focus and keys, then closes it once by Escape and once by saving, to tell the two endings
// apart.
TEST_F(FirstRun, GoalsPageIsARoutePushedOverTheWholeShell)
{
    Store store(dir.filePath(QStringLiteral("data")));
    QuietBridge bridge;
    Sync sync("Kirro on test", &bridge, [] { return std::optional<QString>(); }, [] { return QString("https://127.0.0.1:9"); }, store,
              [](const QString&) {});
    auto settings = Settings::at(dir.filePath(QStringLiteral("config/settings.json")));
    // Set before the root view is built, so the shell shows at once and no first-run flow covers
    // it.
    settings->onboarded = true;
    Nav nav(kToday, Layer::todos, Screen::settings);
    QWidget host;
    auto* root = new RootView(&nav, nullptr, appServices(store, sync, &nav, settings.get()), &host);
    auto* lay = new QVBoxLayout(&host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(root);
    host.resize(1280, 860);
    host.show();
    // Qt reports a focus widget only while one of the application's windows is active; the focus
    // checks below would find null otherwise.
    QApplication::setActiveWindow(&host);
    settle();
    auto* settingsPage = root->pageArea(Screen::settings)->findChild<SettingsView*>();
    ASSERT_TRUE(settingsPage);
    EXPECT_FALSE(root->routeView());

    click(settingsPage->workItOutButton());
    EXPECT_EQ(nav.route(), Route::goals);
    auto* goals = qobject_cast<GoalsPage*>(root->routeView());
    ASSERT_TRUE(goals);
    EXPECT_TRUE(goals->isVisible());
    EXPECT_EQ(goals->geometry(), root->rect()); // over the sidebar too
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(goals == QApplication::focusWidget() || goals->isAncestorOf(QApplication::focusWidget()));
    // The shell's shortcuts are the shell's: the page over it keeps its keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J, Qt::ControlModifier);
    settle();
    EXPECT_EQ(nav.screen(), Screen::settings);
    EXPECT_FALSE(root->chatOpen());
    EXPECT_EQ(root->routeView(), goals);
    // The page follows the window.
    host.resize(1000, 800);
    settle();
    EXPECT_EQ(goals->geometry(), root->rect());

    // Escape on the body step closes it unsaved, whatever was changed.
    click(goals->findChild<BodyStep*>()->sexCard(true));
    EXPECT_TRUE(goals->draft()->body().female);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(nav.route());
    EXPECT_FALSE(root->routeView());
    EXPECT_FALSE(host.findChild<GoalsPage*>());
    EXPECT_FALSE(settings->body.has_value());
    // When the page goes, the focus has to land inside the root again, or the keyboard would be
    // left with nowhere to type.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(root->isAncestorOf(QApplication::focusWidget()) || root == QApplication::focusWidget());

    // Again, through both steps: "Use these" saves, and the fields follow.
    click(settingsPage->workItOutButton());
    // Fetched anew, because the page from the first visit was deleted when it closed and the old
    // pointer leads nowhere.
    goals = qobject_cast<GoalsPage*>(root->routeView());
    ASSERT_TRUE(goals);
    EXPECT_FALSE(goals->draft()->body().female); // a fresh draft
    click(goals->mainKey());
    EXPECT_TRUE(goals->onAim());
    click(goals->findChild<AimStep*>()->aimCard(0)); // lose fat
    // Taken before the save, while the draft still exists; the setting and the field are then both
    // held against it.
    const int kcal = goals->draft()->kcalGoal();
    click(goals->mainKey());
    settle();
    EXPECT_FALSE(nav.route());
    EXPECT_FALSE(root->routeView());
    EXPECT_TRUE(settings->body.has_value());
    EXPECT_EQ(settings->kcalGoal, kcal);
    EXPECT_EQ(settingsPage->kcalField()->text(), QString::number(kcal));
    delete root;
}

// Uses the view alone, without a root. Moving to another step sends one event with its name, while
// taking an area away and picking it again on the same step sends none.
TEST_F(FirstRun, StepEventsCarryTheStepNameOnlyOnChange)
{
    Store store(dir.filePath(QStringLiteral("data")));
    auto settings = Settings::at(dir.filePath(QStringLiteral("config/settings.json")));
    OnboardingView view(settings.get(), &store, OnboardingHooks{}, {}, {});
    view.resize(1000, 800);
    view.show();
    settle();
    click(key(&view, l10n().onboardingStart()));
    click(shown<PickCard>(&view, [](PickCard* c) { return c->objectName() == "area-eat"; }));
    EXPECT_FALSE(view.flow().has(Area::eat));
    EXPECT_EQ(view.page()->findChild<StepFrame*>() ? 0 : 1, 1); // the frame is the page itself
    auto* frame = qobject_cast<StepFrame*>(view.page());
    ASSERT_TRUE(frame);
    // Taking an area away puts kirr in the corner; picking it shows that area's own sprite. The
    // same frame pointer is used for both checks, so the step has to change its corner in place
    // and not rebuild the page.
    EXPECT_EQ(frame->cornerSprite()->name(), QStringLiteral("kirr"));
    click(shown<PickCard>(&view, [](PickCard* c) { return c->objectName() == "area-eat"; }));
    EXPECT_EQ(frame->cornerSprite()->name(), QStringLiteral("eat"));
    // Comparing the whole list shows that opening on the first step sent nothing and neither did
    // the two card clicks.
    EXPECT_EQ(events, QStringList{"onboarding_step step=pick"});
    // Escape is the system back request.
    QTest::keyClick(&view, Qt::Key_Escape);
    settle();
    EXPECT_EQ(view.shownStep(), S::hello);
    EXPECT_EQ(events.last(), QStringLiteral("onboarding_step step=hello"));
}

// The greeting's word stickers pop in after its first frame and are measured
// only then; words that do not move are in that frame, so they are placed
// before it.
TEST_F(FirstRun, GreetingWordsArePlacedBeforeTheyShow)
{
    Store store(dir.filePath(QStringLiteral("data")));
    auto settings = Settings::at(dir.filePath(QStringLiteral("config/settings.json")));
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced);
        setReducedMotion(reduced);
        OnboardingView view(settings.get(), &store, OnboardingHooks{}, {}, {});
        view.resize(1280, 860);
        view.show(); // laid out, not yet painted
        // The word stickers: moving copies that hold a moving copy.
        QList<Motion*> words;
        for (Motion* m : view.findChildren<Motion*>())
            if (qobject_cast<Motion*>(m->child())) words << m;
        ASSERT_EQ(words.size(), 3);
        // Placed means a size that is not empty and a geometry wholly inside the parent, for each
        // of the three words.
        auto placed = [&] {
            for (Motion* w : words)
                if (w->size().isEmpty() || !w->parentWidget()->rect().contains(w->geometry())) return false;
            return true;
        };
        // The expected value is the loop's own flag: with reduced motion the words are in place
        // before the first frame, with full motion not yet. After settle both runs must agree.
        EXPECT_EQ(placed(), reduced);
        settle();
        EXPECT_TRUE(placed());
    }
    // The switch is shared by the whole program, and later tests count on reduced motion.
    setReducedMotion(true);
}

// Sample weeks only for a user who saw their tick box and left it on: a
// returning user who signs in from the greeting jumps past it.
TEST_F(FirstRun, SampleWeeksOnlyWhenTheirTickBoxWasSeenAndLeftOn)
{
    const AppLocalizations& m = l10n();
    struct Case {
        const char* path;
        std::function<void(OnboardingView*)> walk; // from hello to done
    };
    const Case cases[] = {
        {"I already have Kirro, not now",
         [&](OnboardingView* flow) {
             click(link(flow, m.onboardingHaveKirro()));
             // The link jumps from the greeting to the account step, so the demo and its tick box
             // are never on screen in this walk.
             EXPECT_EQ(flow->shownStep(), S::account);
             click(link(flow, m.onboardingNotNowAccount()));
         }},
        {"the demo with the box ticked off",
         [&](OnboardingView* flow) {
             click(key(flow, m.onboardingStart()));
             click(key(flow, m.onboardingThese()));
             ASSERT_EQ(flow->shownStep(), S::demo);
             click(shown<QWidget>(flow, [](QWidget* w) { return w->objectName() == "samplesTick"; }));
             EXPECT_FALSE(flow->flow().samples());
             flow->flow().go(S::done);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QTemporaryDir folder;
        FreshShell shell(folder.path());
        auto* flow = qobject_cast<OnboardingView*>(shell.root->onboarding());
        ASSERT_TRUE(flow);

        c.walk(flow);
        settle();
        // An ASSERT inside a walk leaves only that lambda, and the loop would carry on. Checking
        // the step here stops the test if a walk did not reach the end.
        ASSERT_EQ(flow->shownStep(), S::done);
        events.clear();
        click(key(flow, m.onboardingStartToday()));
        settle();
        EXPECT_TRUE(shell.settings->onboarded);
        EXPECT_FALSE(Demo::present(shell.store));
        shell.store.save();
        // The store is saved first, and a second one is opened on the same folder, so the query
        // sees what is on disk. No item at all may be there, not just no sample.
        EXPECT_TRUE(Store(folder.filePath(QStringLiteral("data"))).db().query(QStringLiteral("SELECT id FROM items")).isEmpty());
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].endsWith("samples=false")) << events[0].toStdString();
    }
}

// Plays a sign-in by hand through two local values: the flag the signedIn hook reads, and the
// callback the signIn hook was given. It follows one key through waiting, failure, own AI and
// signed in.
TEST_F(FirstRun, AccountStepButtonFollowsTheFakeSignIn)
{
    Store store(dir.filePath(QStringLiteral("data")));
    auto settings = Settings::at(dir.filePath(QStringLiteral("config/settings.json")));
    bool signedIn = false;
    // Keeps the callback instead of calling it, so the sign-in stays open and the waiting label
    // can be checked. The test ends it when it calls pending.
    std::function<void(std::optional<QString>)> pending;
    OnboardingHooks h;
    h.signedIn = [&] { return signedIn; };
    h.signIn = [&](std::function<void(std::optional<QString>)> done) { pending = std::move(done); };
    OnboardingView view(settings.get(), &store, h, {}, {});
    view.resize(700, 900);
    view.show();
    view.flow().go(S::account);
    settle();
    const AppLocalizations& m = l10n();
    // This pointer is used to the end of the test: the key changes its label and state in place as
    // the choice and the sign-in change.
    auto* main = shown<BigKey>(&view, [](BigKey* k) { return k->objectName() == "accountKey"; });
    ASSERT_TRUE(main);
    EXPECT_EQ(main->label(), m.onboardingSignInGoogleApple());
    EXPECT_TRUE(main->active());
    click(main);
    EXPECT_EQ(main->label(), m.settingsWaitingBrowser());
    EXPECT_FALSE(main->active());
    // A message stands for a failed sign-in: the key can be pressed again and the text appears on
    // the step as its error.
    pending(QStringLiteral("The sign-in was cancelled."));
    settle();
    EXPECT_TRUE(main->active());
    auto* error = shown<TextLabel>(&view, [](TextLabel* l) { return l->objectName() == "stepError"; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("The sign-in was cancelled."));
    // Own AI: straight to the closing step.
    click(shown<PickCard>(&view, [](PickCard* c) { return c->objectName() == "ownAiCard"; }));
    EXPECT_EQ(main->label(), m.onboardingSetUpAi());
    // Signed in: the first card says so and loses its badge.
    click(shown<PickCard>(&view, [](PickCard* c) { return c->objectName() == "kirroCard"; }));
    signedIn = true;
    // Setting the flag tells the view nothing by itself. Clearing the error makes the flow report
    // a change, and the page then asks the signedIn hook again.
    view.flow().setError(std::nullopt);
    settle();
    EXPECT_EQ(main->label(), m.goalsNext());
    EXPECT_TRUE(shown<TextLabel>(&view, [&](TextLabel* l) { return l->text() == m.onboardingSignedIn(); }));
    EXPECT_FALSE(shown<StepBadge>(&view, [](StepBadge*) { return true; }));
    click(main);
    EXPECT_EQ(view.shownStep(), S::done);
    // The kirro card was the last one chosen, so the earlier click on the own AI card leaves no
    // trace in the setting.
    EXPECT_EQ(settings->provider, Provider::kirro);
}

TEST_F(FirstRun, DemoHighlightsTheWrittenChipAndDropsOneCardPerResult)
{
    Store store(dir.filePath(QStringLiteral("data")));
    auto settings = Settings::at(dir.filePath(QStringLiteral("config/settings.json")));
    OnboardingView view(settings.get(), &store, OnboardingHooks{}, {}, {});
    view.resize(1000, 800);
    view.show();
    view.flow().go(S::demo);
    settle();
    // Searches by name at each call instead of keeping a pointer, so the checks still hold if the
    // row is built again after a choice.
    auto chip = [&](int i) { return shown<Press>(&view, [i](Press* p) { return p->objectName() == QStringLiteral("chip%1").arg(i); }); };
    // Chips count from 0: one for each of the three areas and a last one for all of them makes 0
    // to 3, so chip 4 must not exist.
    ASSERT_TRUE(chip(3)); // work, train, eat and all
    EXPECT_FALSE(chip(4));
    click(chip(3));
    EXPECT_EQ(chip(3)->box().color, argb(palette::yellow));
    EXPECT_EQ(chip(0)->box().color, QColor(Qt::white));
    auto* cards = shown<QWidget>(&view, [](QWidget* w) { return w->objectName() == "demoCards"; });
    ASSERT_TRUE(cards);
    // The last chip covers work, train and eat, which gives three cards. Only direct children are
    // counted, since a card may hold moving copies of its own.
    EXPECT_EQ(cards->findChildren<Motion*>(Qt::FindDirectChildrenOnly).size(), 3);
    // Each card shows what was written, whole while there is room.
    const QList<TextLabel*> written = cards->findChildren<TextLabel*>(QStringLiteral("writtenText"));
    ASSERT_EQ(written.size(), 3);
    // A label narrower than its size hint would have to cut or wrap the text, so the width is held
    // against the hint.
    for (TextLabel* w : written) EXPECT_GE(w->width(), w->sizeHint().width()) << w->text().toStdString();
    // The samples tick flips the choice.
    click(shown<TickRow>(&view, [](TickRow*) { return true; }));
    EXPECT_FALSE(view.flow().samples());
}

// Works through one calorie field from typing to saving. Each part starts from the number the part
// before it left, so their order cannot be changed freely: 2200, 800, 6000, 5950.
TEST(GoalsPageView, BodyThenAimSavesOnlyThroughUseThese)
{
    setL10n(QStringLiteral("en"));
    QTemporaryDir dir;
    auto settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    QWidget host;
    host.resize(1000, 900);
    host.show();
    std::optional<bool> result;
    GoalsPage* page = goalsOver(host, settings.get(), result);
    settle();
    const AppLocalizations& m = l10n();
    EXPECT_FALSE(page->onAim());
    // "I know my numbers" opens the aim step in exact mode with the estimate.
    click(page->link());
    EXPECT_TRUE(page->onAim());
    EXPECT_TRUE(page->draft()->exact());
    EXPECT_EQ(page->frame()->titleLabel()->text(), m.goalsExactTitle());
    auto* aim = page->findChild<AimStep*>();
    ASSERT_TRUE(aim);
    EXPECT_EQ(aim->kcalRow()->field()->text(), QStringLiteral("2200"));
    // Typing: the draft clamps at once, the field keeps the text until commit.
    aim->kcalRow()->field()->setFocus();
    aim->kcalRow()->field()->selectAll();
    // Replaces the selected 2200 by a single 1. The draft must stay in its range at each keystroke
    // and goes to 800, but rewriting the field as well would make it impossible to type a longer
    // number.
    QTest::keyClicks(aim->kcalRow()->field(), QStringLiteral("1"));
    settle();
    EXPECT_EQ(page->draft()->kcal(), 800);
    EXPECT_EQ(aim->kcalRow()->field()->text(), QStringLiteral("1"));
    QTest::keyClick(aim->kcalRow()->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(aim->kcalRow()->field()->text(), QStringLiteral("800"));
    // The move into the range is said under the field.
    const QString kcalRange = m.fieldWholeNumberFrom(number(800), number(6000));
    EXPECT_EQ(fieldNote(aim->kcalRow()->field()), kcalRange);
    // 9999 commits 6000; an empty field put back on Enter.
    aim->kcalRow()->field()->setFocus();
    aim->kcalRow()->field()->selectAll();
    QTest::keyClicks(aim->kcalRow()->field(), QStringLiteral("9999"));
    QTest::keyClick(aim->kcalRow()->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(aim->kcalRow()->field()->text(), QStringLiteral("6000"));
    EXPECT_EQ(fieldNote(aim->kcalRow()->field()), kcalRange);
    // A sign is refused as it is typed, with the same note.
    aim->kcalRow()->field()->setFocus();
    aim->kcalRow()->field()->selectAll();
    // Emptying the field also clears the old note. That has to be seen first, or the note after
    // the minus sign could be the one left from 9999.
    QTest::keyClick(aim->kcalRow()->field(), Qt::Key_Backspace);
    EXPECT_EQ(fieldNote(aim->kcalRow()->field()), QString());
    QTest::keyClicks(aim->kcalRow()->field(), QStringLiteral("-"));
    EXPECT_EQ(aim->kcalRow()->field()->text(), QString());
    EXPECT_EQ(fieldNote(aim->kcalRow()->field()), kcalRange);
    // Gives the field a committed number again, so the next part has something for the emptied
    // field to return to.
    QTest::keyClicks(aim->kcalRow()->field(), QStringLiteral("6000"));
    QTest::keyClick(aim->kcalRow()->field(), Qt::Key_Return);
    settle();
    aim->kcalRow()->field()->setFocus();
    aim->kcalRow()->field()->selectAll();
    QTest::keyClick(aim->kcalRow()->field(), Qt::Key_Backspace);
    QTest::keyClick(aim->kcalRow()->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(aim->kcalRow()->field()->text(), QStringLiteral("6000"));
    // Plus at the top keeps 6000; minus steps by 50.
    click(aim->kcalRow()->plus());
    EXPECT_EQ(page->draft()->kcal(), 6000);
    // One step from the top, 6000 - 50 = 5950. The plus before it must not have stored anything
    // above the range, or this would end higher.
    click(aim->kcalRow()->minus());
    EXPECT_EQ(page->draft()->kcal(), 5950);
    EXPECT_EQ(aim->card()->kcalText(), QStringLiteral("5,950 kcal"));
    // Back to the body step keeps the draft; back again closes unsaved.
    click(page->frame()->backKey());
    EXPECT_FALSE(page->onAim());
    EXPECT_EQ(page->draft()->kcal(), 5950);
    click(key(page, m.goalsNext()));
    EXPECT_TRUE(page->onAim());
    click(key(page, m.goalsUseThese()));
    settle();
    // The answer is true only now, through the main key of the aim step, and the setting takes the
    // draft's number.
    EXPECT_EQ(result, true);
    EXPECT_EQ(settings->kcalGoal, 5950);
}

// Changes the draft and then goes back from the first step. The answer must be false and not
// empty, so the page did close, while the body and the calorie goal keep the values they had
// before.
TEST(GoalsPageView, BackFromTheBodyStepClosesWithoutSaving)
{
    setL10n(QStringLiteral("en"));
    QTemporaryDir dir;
    auto settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    QWidget host;
    host.resize(700, 900);
    host.show();
    std::optional<bool> result;
    GoalsPage* page = goalsOver(host, settings.get(), result);
    settle();
    auto* body = page->findChild<BodyStep*>();
    ASSERT_TRUE(body);
    click(body->sexCard(true));
    EXPECT_TRUE(page->draft()->body().female);
    click(page->frame()->backKey());
    EXPECT_EQ(result, false);
    EXPECT_FALSE(settings->body.has_value());
    EXPECT_EQ(settings->kcalGoal, 2200);
}

// Checks both ends of the first row, 95 and 14, and the lower end of the weight, 35. At a bound
// only the key that would lead out of the range is off; the other one stays usable.
TEST(GoalsPageView, BodyRowsDisableTheirKeysAtTheBounds)
{
    setL10n(QStringLiteral("en"));
    QTemporaryDir dir;
    auto settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    settings->body = Body{false, 95, 170, 35, 1, Aim::keep};
    GoalsDraft draft(*settings);
    BodyStep step(&draft);
    EXPECT_EQ(step.row(0)->valueText(), QStringLiteral("95"));
    EXPECT_TRUE(step.row(0)->minus()->enabledKey());
    EXPECT_FALSE(step.row(0)->plus()->enabledKey());
    EXPECT_FALSE(step.row(2)->minus()->enabledKey()); // weight 35
    // Changes the draft directly: the rows follow it by themselves, with no new step built and
    // none shown.
    draft.setBody(Body{false, 14, 170, 70, 1, Aim::keep});
    EXPECT_FALSE(step.row(0)->minus()->enabledKey());
    EXPECT_TRUE(step.row(0)->plus()->enabledKey());
}

// Drives the weight row by mouse, hold, arrows, wheel, typing and loss of focus. The number is
// carried from part to part, so each expected value builds on the last.
TEST(GoalsPageView, BodyRowsStepByHoldArrowsWheelAndTyping)
{
    // Holding a key is timed by this clock, so the test decides to the millisecond when a repeat
    // falls due.
    FakeClock clock;
    setL10n(QStringLiteral("en"));
    QTemporaryDir dir;
    auto settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    settings->body = Body{false, 30, 170, 70, 1, Aim::keep};
    GoalsDraft draft(*settings);
    QWidget host;
    BodyStep step(&draft, &host);
    host.resize(600, 500);
    step.resize(600, 500);
    host.show();
    settle();
    StepperRow* weight = step.row(2);
    auto weightNow = [&] { return draft.body().weight; };

    // A click is one step; holding repeats after the hold, then every beat,
    // and the release adds none of its own.
    click(weight->plus());
    EXPECT_EQ(weightNow(), 71);
    // From 71, one millisecond short of the hold changes nothing. The last millisecond brings the
    // first step, to 72, and four beats bring four more, to 76. The long wait after the release
    // shows that the repeat has stopped.
    QTest::mousePress(weight->plus(), Qt::LeftButton, {}, weight->plus()->rect().center());
    clock.advance(RoundKey::kHoldMs - 1);
    EXPECT_EQ(weightNow(), 71);
    clock.advance(1 + 4 * RoundKey::kRepeatMs);
    EXPECT_EQ(weightNow(), 76);
    QTest::mouseRelease(weight->plus(), Qt::LeftButton, {}, weight->plus()->rect().center());
    clock.advance(10 * RoundKey::kRepeatMs);
    EXPECT_EQ(weightNow(), 76);

    // Up and Down on a focused key, and the wheel over the row.
    weight->minus()->setFocus();
    QTest::keyClick(weight->minus(), Qt::Key_Up);
    QTest::keyClick(weight->minus(), Qt::Key_Up);
    QTest::keyClick(weight->minus(), Qt::Key_Down);
    EXPECT_EQ(weightNow(), 77);
    // One notch of a wheel is a delta of 120. From 77, one notch up gives 78 and two down give 76;
    // the first 60 is kept without a step, and the second completes the notch to 77.
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), weight->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(weight, &e);
    };
    wheel(120);
    wheel(-240);
    wheel(60); // half a notch waits for the other half
    EXPECT_EQ(weightNow(), 76);
    wheel(60);
    EXPECT_EQ(weightNow(), 77);

    // The number can be typed; Return takes it, inside the row's range.
    ASSERT_TRUE(weight->field());
    struct Case {
        const char* typed;
        int weight;
    };
    // Too high is held at 200 and too low at 35. The empty case expects 35 because that is what
    // the case before it left: an empty field keeps the old number.
    for (const Case& c : {Case{"85", 85}, Case{"999", 200}, Case{"3", 35}, Case{"", 35}}) {
        SCOPED_TRACE(c.typed);
        weight->field()->setFocus();
        weight->field()->selectAll();
        // Clears the field by hand, since typing an empty string presses no key and would leave
        // the old text in place for the last case.
        QTest::keyClick(weight->field(), Qt::Key_Backspace);
        QTest::keyClicks(weight->field(), QString::fromLatin1(c.typed));
        QTest::keyClick(weight->field(), Qt::Key_Return);
        settle();
        EXPECT_EQ(weightNow(), c.weight);
        EXPECT_EQ(weight->field()->text(), QString::number(c.weight));
    }
    // Focus leaving the field takes the number too.
    weight->field()->setFocus();
    weight->field()->selectAll();
    QTest::keyClicks(weight->field(), QStringLiteral("90"));
    // Nothing was confirmed with Return here; the move of the focus to the plus key alone has to
    // store the 90.
    weight->plus()->setFocus();
    settle();
    EXPECT_EQ(weightNow(), 90);
}

// Goes through the whole flow with keys only, choosing the user's own AI, so it ends on Settings
// and not on the week. It also checks what takes the focus on the way.
TEST_F(FirstRun, EveryStepByKeyboardAloneWithVisibleFocus)
{
    FreshShell app(dir.path());
    auto& settings = app.settings;
    Nav& nav = app.nav;
    RootView* root = app.root;
    QApplication::setActiveWindow(&app.host);
    // Tab moves the focus only in an active window, and activation can come late, so the test
    // waits for it up to two minutes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.host, 120000));
    settle();
    auto* flow = qobject_cast<OnboardingView*>(root->onboarding());
    ASSERT_TRUE(flow);
    const AppLocalizations& m = l10n();

    auto focused = [] { return QApplication::focusWidget(); };
    auto press = [&](Qt::Key k) {
        // Right after a step change nothing may have the focus; the key then goes to the flow,
        // which has to deal with it.
        QWidget* target = focused() ? focused() : flow;
        QTest::keyClick(target, k);
        settle();
    };
    // Tabs to the control that match accepts; every stop on the way is a
    // control that draws its focus (no bare container or scroll area).
    auto tabTo = [&](const std::function<bool(QWidget*)>& match) -> bool {
        // Thirty stops at most, so a step where the wanted control cannot be reached ends in false
        // and not in an endless round.
        for (int i = 0; i < 30; ++i) {
            press(Qt::Key_Tab);
            QWidget* w = focused();
            if (!w) return false;
            EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(w)) << w->metaObject()->className();
            // A plain QWidget has no look of its own for focus, so stopping on one would leave the
            // user without a sign of where they are.
            EXPECT_NE(w->metaObject(), &QWidget::staticMetaObject);
            if (match(w)) return true;
        }
        return false;
    };

    // The greeting: the first two Tab stops are its key and its link.
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), key(flow, m.onboardingStart()));
    EXPECT_TRUE(key(flow, m.onboardingStart())->showsKeyboardRing());
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), link(flow, m.onboardingHaveKirro()));
    // Return with no control focused presses the step's main key.
    flow->page()->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(flow->shownStep(), S::pick);
    press(Qt::Key_Return);
    EXPECT_EQ(flow->shownStep(), S::demo);
    // The demo needs more than one Return, as its key first writes the example and then leads on.
    // The loop ends once the step has changed, and after four presses at the latest.
    for (int i = 0; i < 4 && flow->shownStep() == S::demo; ++i) press(Qt::Key_Return);
    EXPECT_EQ(flow->shownStep(), S::body);
    press(Qt::Key_Return);
    EXPECT_EQ(flow->shownStep(), S::aim);
    press(Qt::Key_Return);
    EXPECT_EQ(flow->shownStep(), S::you);
    // Its main key takes a selfie: Tab on to "Not now" instead.
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == link(flow, m.onboardingNotNowAvatar()); }));
    press(Qt::Key_Space);
    EXPECT_EQ(flow->shownStep(), S::account);
    ASSERT_TRUE(tabTo([](QWidget* w) { return w->objectName() == QLatin1String("ownAiCard"); }));
    press(Qt::Key_Space);
    EXPECT_EQ(key(flow, m.onboardingSetUpAi())->objectName(), QStringLiteral("accountKey"));
    flow->page()->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(flow->shownStep(), S::done);
    press(Qt::Key_Return);
    settle();

    // "Set up my AI" lands on the assistant's section of Settings.
    EXPECT_TRUE(settings->onboarded);
    EXPECT_EQ(nav.screen(), Screen::settings);
    QScrollArea* area = root->pageArea(Screen::settings);
    ASSERT_TRUE(area);
    auto* page = area->findChild<SettingsView*>();
    ASSERT_TRUE(page);
    // The panel's top is measured within the visible part of the scroll area: from 0 to below half
    // its height means the page was scrolled to the panel and most of the view is left for it.
    const int top = page->assistantPanel()->mapTo(area->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, area->viewport()->height() / 2);
}

TEST(OnboardingKit, FrameLayoutSwitchesAtExactly880)
{
    setL10n(QStringLiteral("en"));
    StepFrame::Parts parts;
    parts.title = QStringLiteral("Title");
    StepFrame frame(parts, new QWidget, {});
    frame.resize(880, 700);
    frame.show();
    settle();
    EXPECT_TRUE(frame.wide());
    frame.resize(879, 700);
    settle();
    EXPECT_FALSE(frame.wide());
    EXPECT_FALSE(frame.dots()); // no dots given
    EXPECT_FALSE(frame.skipLink());
    struct Case {
        // The sizes fit a title of a 29th of the width, held between 36 and 44: 1160 / 29 is 40,
        // while 880 / 29 is about 30 and goes up to 36, and 1600 / 29 is about 55 and comes down
        // to 44.
        qreal width, size;
    } cases[] = {{880, 36}, {1044, 36}, {1160, 40}, {1276, 44}, {1600, 44}};
    for (const Case& c : cases) EXPECT_NEAR(StepFrame::wideTitleSize(c.width), c.size, 0.01) << c.width;
}

TEST(OnboardingKit, AFrameOpensNoWindowOfItsOwn)
{
    // Every label of a step lives inside the step; none may flash up as a
    // window of its own (on a desktop that would also take the focus away).
    struct Windows : QObject {
        int shown = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // Sees each event of the application and counts those where a widget appears as a
            // window. The type is checked before the cast, since plain objects pass through here
            // too, and false lets the event go on to its receiver.
            if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) ++shown;
            return false;
        }
    } windows;
    QWidget host;
    host.resize(1000, 700);
    host.show();
    settle();
    // Installed once the host is up, as the host is a window itself and would be counted.
    qApp->installEventFilter(&windows);
    for (bool lead : {true, false}) {
        StepFrame::Parts parts;
        parts.title = QStringLiteral("Title");
        if (lead) parts.lead = QStringLiteral("A lead line.");
        parts.corner = QStringLiteral("kirr");
        auto* frame = new StepFrame(parts, new QWidget, {new BigKey(QStringLiteral("Next"), [] {})}, &host);
        frame->setGeometry(host.rect());
        frame->show();
        settle();
        // Turns the lead line round: the frame that had one loses it, and the one without gets it.
        // Labels made or dropped after the frame is shown are thus covered as well.
        frame->setHeading(QStringLiteral("Eyebrow"), QStringLiteral("Title"), lead ? std::nullopt : std::optional<QString>(QStringLiteral("Lead")));
        settle();
        delete frame;
    }
    qApp->removeEventFilter(&windows);
    EXPECT_EQ(windows.shown, 0);
}

TEST(OnboardingKit, DotsShareTheWidthAndNameTheStep)
{
    setL10n(QStringLiteral("en"));
    StepDots dots(2, 6);
    // Six bars have five gaps of 6, which leaves 80 of the 110. The current bar counts three times
    // and the other five once, so the 80 is shared in eight parts: 10 for a plain bar, 30 for the
    // current one, and the last ends at 110.
    const QList<QRectF> bars = dots.bars(6 * 5 + 80);
    ASSERT_EQ(bars.size(), 6);
    EXPECT_DOUBLE_EQ(bars[2].width(), 3 * bars[0].width());
    EXPECT_DOUBLE_EQ(bars[5].right(), 6 * 5 + 80);
    EXPECT_EQ(dots.accessibleName(), QStringLiteral("Step 3 of 6"));
}

TEST(OnboardingKit, CardBorderThickensOnlyForAColouredAccentAndContentStays)
{
    PickCard ink(new QWidget, {}, PickCard::Look{Qt::white, argb(palette::ink), 16, 0, QMarginsF(16, 14, 16, 14)});
    ink.setSelected(true);
    EXPECT_EQ(ink.borderWidth(), 2);
    PickCard violet(new QWidget, {}, PickCard::Look{Qt::white, argb(palette::violet), 16, 0, QMarginsF(16, 14, 16, 14)});
    violet.resize(200, 80);
    violet.show();
    settle();
    // Kept to show that the content does not jump: as the border grows from 2 to 3, the padding
    // shrinks from 16 to 15 and from 14 to 13, so border and padding together stay at 18 and 16.
    const QRect before = violet.child()->geometry();
    violet.setSelected(true);
    EXPECT_EQ(violet.borderWidth(), 3);
    EXPECT_EQ(violet.contentPadding(), QMarginsF(15, 13, 15, 13));
    EXPECT_EQ(violet.child()->geometry(), before);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&violet);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->state().selected);
}

TEST(OnboardingKit, DisabledKeysIgnorePressesAndLookPale)
{
    int taps = 0;
    // An empty action is what makes the key disabled; setAction alone turns it on below, and the
    // same click then counts.
    BigKey key(QStringLiteral("Go"), {});
    key.resize(300, 62);
    key.show();
    settle();
    click(&key);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(key.box().color, argb(palette::lilac));
    EXPECT_GT(key.findChild<TextLabel*>()->width(), 0);
    key.setAction([&] { ++taps; });
    click(&key);
    EXPECT_EQ(taps, 1);
    RoundKey plus(true, QStringLiteral("More Age"));
    plus.show();
    click(&plus);
    EXPECT_EQ(plus.box().color, QColor(Qt::white));
}

// Run by the test below in a child process: starts the decode of a strip
// and leaves; the application object goes at the program's end. Says
// whether the strips' worker was still there when Qt's own pool went (a
// decode converts its image on that pool).
TEST(SpriteDecoderChild, LeavesWithADecodeStarted)
{
    // Skipped in an ordinary run, because leaving with decodes under way concerns the whole
    // process. The variable is set by the parent test alone.
    if (qEnvironmentVariableIsEmpty("KIRRO_SPRITE_CHILD")) GTEST_SKIP() << "runs only as the child of another test";
    QCoreApplication* app = QCoreApplication::instance();
    QObject::connect(QThreadPool::globalInstance(), &QObject::destroyed, [app] {
        // The strips' worker is a thread pool that belongs to the application object, so a pool
        // still found among its direct children means it has outlived Qt's own. The flush is
        // needed because the output goes to a pipe and the process is about to end.
        const bool left = !app->findChildren<QThreadPool*>(Qt::FindDirectChildrenOnly).isEmpty();
        std::puts(left ? "strips' worker left after Qt's pool" : "strips' worker gone first");
        std::fflush(stdout);
    });
    // Starts the decodes without waiting for any, so the program's end can meet them while they
    // run.
    for (const char* name : {"kirr", "work", "eat", "train"}) Sprite::load(QString::fromLatin1(name));
}

// A quit while a strip decodes: the strips' worker ends before Qt's own pool
// goes. After it, a decode still running used that pool once freed, and the
// quit hung or crashed.
TEST(OnboardingKit, AQuitDuringADecodeEndsTheStripsWorkerFirst)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIRRO_SPRITE_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SpriteDecoderChild.LeavesWithADecodeStarted"});
    // A minute's limit turns a hang on quitting into a failure.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    // A skipped child would also end normally with code 0, so only this line proves that the
    // decodes were started and the order was right. The exit checks after it catch a crash that
    // comes later.
    EXPECT_TRUE(out.contains("strips' worker gone first")) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(OnboardingKit, SpriteFramesAndReducedMotion)
{
    const SpriteStrip kirr = *spriteStrip(QStringLiteral("kirr"));
    // The second argument is a share of one cycle from 0 to 1. For kirr the pictures run through 0
    // to 7 in the first 960 of 3200 parts, so 959 still shows the last one and 961 is back at 0 to
    // rest. The train strip has no such rest: it shows picture 6 right up to the end.
    EXPECT_EQ(spriteFrame(kirr, 0), 0);
    EXPECT_EQ(spriteFrame(kirr, 959.0 / 3200), 7);
    EXPECT_EQ(spriteFrame(kirr, 961.0 / 3200), 0); // resting
    const SpriteStrip train = *spriteStrip(QStringLiteral("train"));
    EXPECT_EQ(spriteFrame(train, 0.999), 6);
    EXPECT_FALSE(spriteStrip(QStringLiteral("cat")));
    Sprite s(QStringLiteral("kirr"), 88, true);
    EXPECT_EQ(s.frame(), 0);
    EXPECT_FALSE(s.ticking()); // tests run with reduced motion
    // Loading a name twice must give the same result, so sprites of one kind share it.
    EXPECT_EQ(Sprite::load(QStringLiteral("kirr")), Sprite::load(QStringLiteral("kirr")));
    auto* child = new QWidget;
    // The delay of 300 does not count with reduced motion: the copy is at rest and the child
    // visible as soon as it is shown, with no time passed.
    Motion pop(child, Motion::Kind::pop, 300);
    pop.show();
    EXPECT_TRUE(pop.atRest());
    EXPECT_TRUE(child->isVisible());
}

// Each strip decodes to the picture the toolkit's own reader makes of it
// (premultiplied, channels in the image's order: a swap of red and blue or a
// straight alpha shows here); a file that is missing or not WebP is no image.
TEST(OnboardingKit, StripsDecodeAsTheToolkitReadsThem)
{
    for (const char* name : {"kirr", "work", "eat", "train"}) {
        SCOPED_TRACE(name);
        const QString path = assetPath(QStringLiteral("mascot/%1-sprite.webp").arg(QLatin1String(name)));
        const QImage ours = decodeStrip(path);
        const QImage theirs =
            QImageReader(path, "webp").read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(theirs.isNull());
        ASSERT_EQ(ours.format(), QImage::Format_ARGB32_Premultiplied);
        // Stops the test on a difference, since the loops below walk both images by the size of
        // the first.
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        bool seen = false;
        for (int y = 0; y < ours.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
            for (int x = 0; x < ours.width(); ++x) {
                // Looks for half-transparent pixels. Only there do straight and premultiplied
                // colours differ, so a strip with none would pass the comparison without saying
                // anything about it.
                seen = seen || (qAlpha(b[x]) > 0 && qAlpha(b[x]) < 255);
                // Takes each 8-bit channel by itself and keeps the largest difference in the whole
                // strip. Comparing whole pixels would hide which differences are mere rounding.
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst, std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff)));
            }
        }
        EXPECT_LE(worst, 1); // premultiplying rounds apart by at most one
        EXPECT_TRUE(seen) << "a strip with soft edges shows a wrong premultiply";
    }
    QTemporaryDir dir;
    const QString notWebp = dir.filePath(QStringLiteral("bad.webp"));
    QFile f(notWebp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF\x10\x00\x00\x00WEBPVP8L garbage");
    f.close();
    EXPECT_TRUE(decodeStrip(notWebp).isNull());
    EXPECT_TRUE(decodeStrip(dir.filePath(QStringLiteral("missing.webp"))).isNull());
}

TEST(OnboardingKit, ASpritePaintedBeforeItsDecodeIsInShowsWhole)
{
    // Painted at once, with no turn of the event loop to hand the decode
    // over: the frame still holds the mascot, not an empty box.
    Sprite s(QStringLiteral("work"), 60, false);
    const QImage shot = s.grab().toImage();
    EXPECT_TRUE(s.hasImage());
    // An empty widget of the same size gives the picture of a sprite that painted nothing, for
    // comparison.
    QWidget empty;
    empty.resize(s.size());
    EXPECT_NE(shot, empty.grab().toImage());
}

// Goes through three picks with a fake picker: one that fails and stays on the step, one that
// leads to the photo step, and a different photo chosen there, which must not start the step anew.
TEST_F(FirstRun, PickedSelfieWaitsOnThePhotoStepAndADifferentOneStaysThere)
{
    Store store(dir.filePath(QStringLiteral("data")));
    auto settings = Settings::at(dir.filePath(QStringLiteral("config/settings.json")));
    settings->defaultAvatar = QStringLiteral("f");
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    int picks = 0;
    bool failNext = false;
    // Answers at once, within the call. A failure is handed over as an exception and no photo, a
    // success as no exception and the picture made above.
    auto pick = [&](QWidget*, AvatarCrop::Done done) {
        ++picks;
        if (failNext) return done(std::make_exception_ptr(AiError("That photo could not be read.")), std::nullopt);
        done(nullptr, Photo{png, QStringLiteral("image/png")});
    };
    OnboardingHooks hooks;
    hooks.hasPhoto = [&] { return QFile::exists(settings->avatarPhoto()); };
    OnboardingView view(settings.get(), &store, hooks, pick, {});
    view.resize(1000, 800);
    view.show();
    view.flow().go(S::you);
    settle();
    // The default avatar follows the draft's body: female from the setting.
    auto* avatar = shown<QWidget>(&view, [](QWidget* w) { return w->objectName() == "youAvatar"; });
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->property("asset").toString(), QStringLiteral("assets/avatar/default-f.png"));
    // An unreadable photo stays on the step with its message.
    failNext = true;
    click(shown<BigKey>(&view, [](BigKey* k) { return k->objectName() == "takeSelfie"; }));
    EXPECT_EQ(view.shownStep(), S::you);
    auto* error = shown<TextLabel>(&view, [](TextLabel* l) { return l->objectName() == "stepError"; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("That photo could not be read."));
    failNext = false;
    click(shown<BigKey>(&view, [](BigKey* k) { return k->objectName() == "takeSelfie"; }));
    EXPECT_EQ(view.shownStep(), S::photo);
    EXPECT_TRUE(QFile::exists(settings->avatarPhoto()));
    // The hasPhoto hook looks for the file, so the photo step joins the flow only once the picture
    // has been written.
    EXPECT_TRUE(view.flow().flow().contains(S::photo));
    // The ten sample stickers show, as one element for assistive tools.
    auto* stickers = shown<SampleStickers>(&view, [](SampleStickers*) { return true; });
    ASSERT_TRUE(stickers);
    EXPECT_EQ(stickers->loaded(), 10);
    ASSERT_GT(stickers->width(), 32);
    EXPECT_GE(stickers->height(), stickers->heightForWidth(stickers->width()));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(stickers);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), l10n().onboardingStickersSemantics());
    EXPECT_EQ(a->childCount(), 0);
    const QImage painted = stickers->grab().toImage();
    // Tests the first and the last sticker at the centre of their cells. The cells count in widget
    // units and the grab in device pixels, hence the ratio: at 2, a centre at 50 is read at 100.
    // Full alpha there means a sticker was painted.
    for (int i : {0, 9}) {
        const QPointF c = SampleStickers::cell(i, stickers->width()).center();
        EXPECT_EQ(painted.pixelColor(int(c.x() * painted.devicePixelRatio()), int(c.y() * painted.devicePixelRatio())).alpha(), 255)
            << i;
    }
    events.clear();
    QWidget* page = view.page();
    click(shown<TextLink>(&view, [](TextLink* l) { return l->objectName() == "differentPhoto"; }));
    // One failed pick, one good one and this one make three. That the page is the same object
    // shows the photo was changed in place.
    EXPECT_EQ(picks, 3);
    EXPECT_EQ(view.page(), page); // same step, no transition
    EXPECT_TRUE(events.isEmpty());
    // Back from the account step shows the photo step; "Not now" jumps past it.
    view.flow().go(S::account);
    // With the photo there, back from the account step no longer leads to the "you" step but to
    // the photo step between them.
    view.flow().back();
    EXPECT_EQ(view.flow().step(), S::photo);
}

// Puts a bobbing copy inside a popping one, as the greeting's words are built, and paints the pair
// before and after it is shown. The inner pair lives in a block of its own, so it is gone before
// reduced motion is switched on again.
TEST(OnboardingKit, NestedMovingCopiesPaintWithoutRenderingFromPaint)
{
    setReducedMotion(false);
    {
        auto* sticker = new Sticker(StickerStyle{});
        sticker->contentLayout()->addWidget(new TextLabel(QStringLiteral("Work"), t(20, 800)));
        auto* bob = new Motion(sticker, Motion::Kind::bob);
        bob->setBob(5, 1600, 0.5);
        Motion pop(bob, Motion::Kind::pop, 0);
        pop.resize(120, 50);
        // Rendering a never-shown pair must not render from inside a paint.
        QImage image(pop.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        pop.render(&image);
        EXPECT_FALSE(pop.atRest());
        pop.show();
        settle();
        pop.render(&image);
        // The bob starts only once the pop shows its live child.
        EXPECT_FALSE(bob->isVisible());
    }
    setReducedMotion(true);
}

TEST(OnboardingKit, ABobbingCopyIsTakenAgainWhenItsChildPaintsAnew)
{
    // A child whose picture arrives after the bob began, as a decoded avatar does.
    struct Late : QWidget {
        QColor fill = Qt::transparent;
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill); }
    };
    setReducedMotion(false);
    {
        FakeClock clock;
        auto* late = new Late;
        late->setFixedSize(40, 40);
        Motion bob(late, Motion::Kind::bob);
        bob.setBob(0, 1600, 0);
        bob.resize(40, 40);
        bob.show();
        settle();
        ASSERT_FALSE(bob.atRest());
        auto centre = [&] {
            QImage image(bob.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // Draws the children alone, without the window's background. An empty copy therefore
            // reads as alpha 0 at the centre and cannot be mistaken for a painted one.
            bob.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image.pixelColor(20, 20);
        };
        EXPECT_EQ(centre().alpha(), 0);
        late->fill = Qt::red;
        bob.retake();
        EXPECT_EQ(centre(), QColor(Qt::red));
    }
    setReducedMotion(true);
}

TEST(OnboardingKit, SampleStickersAreOurSquareCutOutsFiveToARow)
{
    SampleStickers stickers;
    EXPECT_EQ(stickers.loaded(), 10);
    for (int i = 1; i <= 10; ++i) {
        const QImage img(assetPath(QStringLiteral("avatar/samples/%1.png").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_FALSE(img.isNull()) << i;
        EXPECT_EQ(img.width(), img.height()) << i;
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << i; // a cut-out sticker, not a square photo
    }
    // (width - 32) / 5 each, 8 apart, rows 4 apart: five fill a row exactly.
    const qreal w = 532;
    EXPECT_DOUBLE_EQ(SampleStickers::cell(0, w).width(), 100);
    EXPECT_DOUBLE_EQ(SampleStickers::cell(1, w).left(), 108);
    EXPECT_DOUBLE_EQ(SampleStickers::cell(4, w).right(), w);
    EXPECT_EQ(SampleStickers::cell(5, w).topLeft(), QPointF(0, 104));
    EXPECT_EQ(stickers.heightForWidth(532), 204);
}

TEST(OnboardingKit, CaretSitsRightAfterTheLastCharacter)
{
    const TextStyle style = t(18, 600);
    const QFontMetricsF fm(style.font());
    const qreal lh = style.lineHeight();
    const QString said = QStringLiteral("ship the sync fix by friday");
    CaretText text(style);
    text.setText(said);
    text.show();
    // Gives the text a width and the height it asks for at that width, then reads where the caret
    // went. The height has to be asked for anew each time, as the wrapping changes it.
    auto place = [&](int width) {
        text.resize(width, text.heightForWidth(width));
        return text.caret()->pos();
    };
    // One line: the bar's box starts where the text ends, centred on the line.
    EXPECT_EQ(place(1000), QPoint(qRound(fm.horizontalAdvance(said)), qRound((lh - 20) / 2)));
    // Wrapped: after the last character of the last line.
    const int narrow = int(fm.horizontalAdvance(QStringLiteral("ship the sync fix"))) + 10;
    const QStringList lines = wrapText(said, style, narrow);
    ASSERT_GT(lines.size(), 1);
    EXPECT_EQ(place(narrow), QPoint(qRound(fm.horizontalAdvance(lines.last())), qRound((lines.size() - 1) * lh + (lh - 20) / 2)));
    // The text fills its line: the caret starts the next one, and the box
    // grows to hold it.
    const int full = int(std::ceil(fm.horizontalAdvance(said)));
    ASSERT_EQ(wrapText(said, style, full).size(), 1);
    EXPECT_EQ(place(full), QPoint(0, qRound(lh + (lh - 20) / 2)));
    EXPECT_GE(text.height(), text.caret()->y() + 20);
    text.setText(QString());
    EXPECT_EQ(place(300).x(), 0);
}

TEST(OnboardingKit, CaretBlinksEachSecondWithOrWithoutReducedMotion)
{
    for (bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        setReducedMotion(reduced);
        // A new clock for each mode, so both runs count their half seconds from the start.
        FakeClock clock;
        Caret caret;
        caret.show();
        EXPECT_TRUE(caret.blinking());
        // Lit for the first half of each second, dark for the second.
        struct Beat {
            int ms;
            bool lit;
        } beats[] = {{0, true}, {490, true}, {510, false}, {990, false}, {1010, true}, {1490, true}, {1510, false}};
        qint64 at = 0;
        for (const Beat& b : beats) {
            // The table gives times from the start, while the clock moves by differences: from 490
            // to 510 it advances 20. The checks lie 10 on either side of each change, at 500, 1000
            // and 1500.
            clock.advance(b.ms - at);
            at = b.ms;
            EXPECT_EQ(caret.lit(), b.lit) << b.ms;
        }
    }
    setReducedMotion(true);
}

// Takes one key from disabled to enabled and back by its action alone. The accessible interface is
// fetched once and asked again after each change, so its state has to follow the key.
TEST(OnboardingKit, DisabledMainKeyIsDisabledForAssistiveToolsAndFocus)
{
    int taps = 0;
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    auto* other = new TextLink(QStringLiteral("Other"), [] {});
    auto* key = new BigKey(QStringLiteral("Go"), {});
    col->addWidget(other);
    col->addWidget(key);
    host.resize(400, 200);
    host.show();
    QApplication::setActiveWindow(&host);
    settle();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(key);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_TRUE(a->state().disabled);
    EXPECT_FALSE(a->state().focusable);
    // Tab passes it by, and keys do nothing.
    other->setFocus();
    // The host holds just these two controls, so if the key took focus, this Tab would land on it.
    QTest::keyClick(other, Qt::Key_Tab);
    EXPECT_FALSE(key->hasFocus());
    key->setFocus();
    EXPECT_FALSE(key->hasFocus());
    // Sent to the key directly although it has no focus, so it is the key itself that must ignore
    // it.
    QTest::keyClick(key, Qt::Key_Space);
    EXPECT_EQ(taps, 0);
    // With an action it is an enabled, focusable button again.
    key->setAction([&] { ++taps; });
    EXPECT_FALSE(a->state().disabled);
    EXPECT_TRUE(a->state().focusable);
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Tab);
    EXPECT_TRUE(key->hasFocus());
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(taps, 1);
    // Losing the action again while focused gives the focus away.
    key->setAction({});
    // A disabled key that kept the focus would swallow what is typed next.
    EXPECT_FALSE(key->hasFocus());
    EXPECT_TRUE(a->state().disabled);
}

TEST(OnboardingKit, BackKeyTakesFocusShowsItAndAnswersSpaceAndReturn)
{
    setL10n(QStringLiteral("en"));
    int backs = 0;
    StepFrame::Parts parts;
    parts.title = QStringLiteral("Title");
    parts.onBack = [&] { ++backs; };
    auto* next = new BigKey(QStringLiteral("Next"), [] {});
    StepFrame frame(parts, new QWidget, {next});
    frame.resize(700, 600);
    frame.show();
    QApplication::setActiveWindow(&frame);
    settle();
    QWidget* back = frame.backKey();
    ASSERT_TRUE(back);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(back);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Back"));
    EXPECT_TRUE(a->state().focusable);
    // The keyboard reaches it from the step's own keys.
    next->setFocus();
    // The number of stops before the back key is not fixed here, so Tab is pressed until it is
    // reached, six times at most.
    for (int i = 0; i < 6 && !back->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(back->hasFocus());
    // The focus is visible.
    const QImage focused = back->grab().toImage();
    next->setFocus();
    const QImage unfocused = back->grab().toImage();
    EXPECT_NE(focused, unfocused);
    back->setFocus();
    QTest::keyClick(back, Qt::Key_Space);
    EXPECT_EQ(backs, 1);
    QTest::keyClick(back, Qt::Key_Return);
    EXPECT_EQ(backs, 2);
    // Any letter would do here; a key other than Space and Return must leave the count at 2.
    QTest::keyClick(back, Qt::Key_A);
    EXPECT_EQ(backs, 2);
}
