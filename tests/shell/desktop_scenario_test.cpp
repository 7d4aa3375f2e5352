// Desktop habits through the real root view at the smallest window
// (900 x 600): the pages keep their wide layout and pager, the week header
// shows its week line, Ctrl+Q quits through the tray's exit path, the
// chat's not-ready line and Settings lead to the assistant's section, the
// connection test answers beside its button, and a focused field below the
// fold scrolls into view.
#include "shell/root_view.h"

#include "assistant/chat_panel_view.h"
#include "editor/quick_note_view.h"
#include "food/food_parts_view.h"
#include "food/food_view.h"
#include "kit/page_widget.h"
#include "l10n/app_localizations.h"
#include "settings/settings_controls_view.h"
#include "settings/settings_logic.h"
#include "settings/settings_view.h"
#include "shell/chat_host_view.h"
#include "shell/tray.h"
#include "store/i18n.h"
#include "training/training_view.h"
#include "views/month_view.h"
#include "views/trends_view.h"
#include "views/week_view.h"
#include "fake_desktop.h"
#include "../support/root_scenario.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::settle;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday, in the journal's week 6 of 52

// Whether w is shown inside the visible part of area's view.
bool inView(QScrollArea* area, QWidget* w)
{
    // Maps the widget's corner into the viewport, so the scroll position is already included: a
    // widget scrolled off the top gets a negative y.
    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    // The whole rectangle has to fit. In a viewport 600 high, a field 30 high at y = 580 ends at
    // 610 and counts as out of view.
    return area->viewport()->rect().contains(r);
}

// Clicks the middle of a visible widget and lets the window settle. A failed assertion marks the
// test as failed but returns only from here; the caller goes on.
void click(QWidget* w)
{
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

// The root view as start-up wires it, with the chat and the tray, and a
// settings page whose connection test answers what `testAnswer` holds.
struct DesktopHabits : testing::Test {
    FakeClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<Settings> settings;
    scenario::QuietBridge bridge;
    std::unique_ptr<Sync> sync;
    Nav nav{kToday};
    fakes::FakeWindow window;
    fakes::FakeDesktop desktop;
    std::unique_ptr<Tray> tray;
    // The statuses the tray wanted to exit with, in order. The process itself keeps running.
    QList<int> exits;
    std::optional<QString> testAnswer;
    // The callback of the connection test, held until a test calls it, so the state in between can
    // be checked.
    std::function<void(std::optional<QString>)> pendingTest;
    // Recorded from the folder dialog just before its button is clicked: the folder it started in
    // and the button's text.
    QString dialogStart, dialogButton;
    QWidget host;
    RootView* root = nullptr;

    // Prepares only data and settings. The window is built by open(), so a test can fill the
    // journal or change the settings in between.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setLocal(QDateTime(kToday, QTime(9, 0)));
        // Moves the pointer far from the window, so that no widget is hovered by chance.
        QCursor::setPos(4000, 4000);
        // The tests compare English texts, so the language is fixed and not taken from the
        // machine.
        setL10n(QStringLiteral("en"));
        useLanguage(englishLanguage());
        store = std::make_unique<Store>(dir.path());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        settings->onboarded = true;
    }

    // Builds the sync, root view and tray and shows them at the given size. It may be called again
    // after TearDown(), as the first test does for its second size.
    void open(QSize size = QSize(900, 600))
    {
        sync = std::make_unique<Sync>("Kirro on test", &bridge, [] { return std::optional<QString>(); },
                                      [] { return QString("https://127.0.0.1:9"); }, *store, [](const QString&) {});
        ShellServices s = appServices(*store, *sync, &nav, settings.get());
        // A copy of the usual page maker, taken before s.page is replaced. The new function passes
        // every page but Settings on to it.
        auto pages = s.page;
        s.page = [this, pages](Screen screen) -> QWidget* {
            if (screen != Screen::settings) return pages(screen);
            SettingsPlatform p;
            // The app's own folder dialog, Qt's widgets here, answered by one
            // click on its button.
            p.pickFolder = [this](QWidget* parent, const QString& confirm) {
                QFileDialog dialog(parent);
                // Qt's own dialog is needed, because the buttons of a native one could not be
                // found with findChild().
                dialog.setOption(QFileDialog::DontUseNativeDialog);
                setUpExportDialog(dialog, confirm);
                // Posted before exec(), which blocks, and run by the dialog's own event loop. With
                // the dialog as context, the call is dropped if the dialog is gone first.
                QTimer::singleShot(0, &dialog, [&dialog, this] {
                    auto* box = dialog.findChild<QDialogButtonBox*>();
                    QPushButton* accept = box ? box->button(QDialogButtonBox::Open) : nullptr;
                    // The accepting button depends on how the dialog was set up: Open is tried
                    // first, then Save, then whichever button comes first.
                    if (!accept && box) accept = box->button(QDialogButtonBox::Save);
                    if (!accept && box && !box->buttons().isEmpty()) accept = qobject_cast<QPushButton*>(box->buttons().first());
                    dialogStart = dialog.directory().absolutePath();
                    dialogButton = accept ? accept->text() : QString();
                    if (accept) QTest::mouseClick(accept, Qt::LeftButton);
                    if (dialog.isVisible()) dialog.reject(); // a second click would have been needed
                });
                // An empty path means that no folder was chosen.
                if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
                return dialog.selectedFiles().first();
            };
            p.testConnection = [this](QObject*, const Settings&, std::function<void(std::optional<QString>)> done) {
                // Starts no connection and only keeps the callback. The page stays in its testing
                // state until the test answers.
                pendingTest = std::move(done);
            };
            return new SettingsView(store.get(), &nav, settings.get(), sync.get(), nullptr, p);
        };
        s.makeChat = chatMaker(*settings, *store, sync.get(), &nav);
        root = new RootView(&nav, &window, std::move(s), &host);
        tray = std::make_unique<Tray>(&nav, store.get(), &window, &desktop);
        // The hooks are set before setUp(), so the tray never works with its own exit or save
        // here.
        tray->exitProcess = [this](int status) { exits << status; };
        tray->save = [this] { store->save(); };
        tray->setUp();
        root->setTray(tray.get());
        // On a second open() the host still has its layout. Qt refuses a second one on the same
        // widget, so the first is used again.
        auto* lay = qobject_cast<QVBoxLayout*>(host.layout());
        if (!lay) lay = new QVBoxLayout(&host);
        // Without margins the root view gets the full window size, which the layout checks rely
        // on.
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
        host.resize(size);
        host.show();
        QApplication::setActiveWindow(&host);
        // Key and focus checks need an active window. The limit is two minutes, and the wait ends
        // as soon as the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 120000));
        root->setFocus();
        settle();
    }

    void TearDown() override
    {
        // The view goes first, while all it points to still exists. Setting the pointer to null
        // makes a second TearDown() harmless, which happens when a test calls it and the framework
        // does so again.
        delete root;
        root = nullptr;
    }

    void go(Screen s)
    {
        nav.go(s);
        settle();
    }

    // Finds the view of type W on a screen's page, or gives null if the page or the view does not
    // exist. Callers assert on it.
    template <class W>
    W* page(Screen s)
    {
        return root->pageArea(s) ? root->pageArea(s)->findChild<W*>() : nullptr;
    }
};

} // namespace

TEST_F(DesktopHabits, EveryPageKeepsItsWideHeaderAndPagerAtTheSmallestWindow)
{
    // Each size gets a root view of its own within one fixture, so the loop cleans up at its end.
    for (QSize size : {QSize(900, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        open(size);
        go(Screen::week);
        auto* week = page<WeekView>(Screen::week);
        ASSERT_TRUE(week);
        EXPECT_FALSE(week->compact());
        EXPECT_TRUE(week->pager()->next()->isVisible());
        // The week line has room for its whole text.
        TextLabel* line = nullptr;
        for (auto* l : week->fullHeader()->findChildren<TextLabel*>())
            if (l->text().startsWith(QStringLiteral("week 6 of 52"))) line = l;
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->isVisible());
        // A label at least as wide as its size hint shows its text uncut.
        EXPECT_GE(line->width(), line->sizeHint().width());
        click(week->pager()->next());
        // The pager goes to the Monday of the next week, the 17th, and not seven days on to the
        // 19th.
        EXPECT_EQ(nav.date(), QDate(2025, 2, 17));

        go(Screen::month);
        auto* month = page<MonthView>(Screen::month);
        ASSERT_TRUE(month);
        EXPECT_FALSE(month->compact());
        click(month->pager()->next());
        // The month's pager lands on the first of the next month, whatever the day was before.
        EXPECT_EQ(nav.date(), QDate(2025, 3, 1));

        go(Screen::trends);
        auto* trends = page<TrendsView>(Screen::trends);
        ASSERT_TRUE(trends);
        EXPECT_FALSE(trends->compact());
        const QDate before = nav.date();
        click(trends->pager()->previous());
        // One step on the trends page is 84 days, or 12 weeks: from 1 March 2025 back to 7
        // December 2024.
        EXPECT_EQ(nav.date(), before.addDays(-84));
        TearDown();
        // The nav outlives the view and still holds the last date, but the second size expects to
        // start in week 6 again.
        nav.setDate(kToday);
    }
}

TEST_F(DesktopHabits, CtrlQSavesAndQuitsThroughTheTrayAndSettingsListsIt)
{
    open();
    store->day(kToday).food = QStringLiteral("Lunch\n1 apple");
    store->changed(WeekId::of(kToday));
    QTest::keyClick(root, Qt::Key_Q, Qt::ControlModifier);
    // Exactly one exit, with status 0.
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_TRUE(window.calls.contains("prevent close 0"));
    // The test never saves by itself. What a new store finds on disk must have been written on the
    // way out.
    Store reopened(dir.path());
    EXPECT_EQ(reopened.day(kToday).food, QStringLiteral("Lunch\n1 apple"));

    // Settings' shortcut list: each row's label beside its key caps.
    go(Screen::settings);
    auto* settingsPage = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settingsPage);
    // Label text to key names. Key caps outside a settings row, or in one without a text label,
    // are left out, and a missing label later gives an empty list that fails the comparison.
    QMap<QString, QStringList> rows;
    for (auto* caps : settingsPage->findChildren<KeyCaps*>())
        if (auto* row = qobject_cast<SettingsRow*>(caps->parentWidget()))
            if (auto* label = qobject_cast<TextLabel*>(row->label())) rows.insert(label->text(), caps->keys());
    EXPECT_EQ(rows.value(QStringLiteral("Chat with Kirro")), (QStringList{"Ctrl", "J"}));
    EXPECT_EQ(rows.value(QStringLiteral("Quit Kirro")), (QStringList{"Ctrl", "Q"}));
}

TEST_F(DesktopHabits, TheChatsNotReadyLineOpensSettingsAtTheAssistant)
{
    // Set before open(), so the chat starts with a provider that has no key and shows the line.
    settings->provider = Provider::claude;
    settings->apiKey.clear();
    open();
    QTest::keyClick(root, Qt::Key_J, Qt::ControlModifier);
    settle();
    ChatPanel* panel = root->chatHost()->panel();
    TextLabel* notReady = panel->notReadyLabel();
    ASSERT_TRUE(notReady->isVisible());
    EXPECT_EQ(notReady->text(), QStringLiteral("Add an API key in Settings"));
    click(notReady);
    settle();
    EXPECT_EQ(nav.screen(), Screen::settings);
    auto* settingsPage = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settingsPage);
    QScrollArea* area = root->pageArea(Screen::settings);
    // Above zero means the page really scrolled. The next checks then want the section's top in
    // the upper half of the viewport.
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    const int top = settingsPage->assistantPanel()->mapTo(area->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, area->viewport()->height() / 2);
}

TEST_F(DesktopHabits, TestItShowsBothOutcomesBesideTheButton)
{
    settings->provider = Provider::claude;
    settings->apiKey = QStringLiteral("sk-test");
    // This result is kept outside the fixture, so it is cleared before the page is built and again
    // at the end, or it would show in another test.
    lastTestResult().reset();
    open();
    go(Screen::settings);
    auto* settingsPage = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settingsPage);
    Badge* result = settingsPage->testResult();
    EXPECT_FALSE(result->isVisible());
    const AppLocalizations& m = l10n();
    // An empty optional stands for success, a text for the error. The second round starts with the
    // first result still shown and must go back to the testing text.
    for (std::optional<QString> answer : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Key refused"))}) {
        SCOPED_TRACE(answer.value_or(QStringLiteral("success")).toStdString());
        root->pageArea(Screen::settings)->ensureWidgetVisible(settingsPage->testButton());
        click(settingsPage->testButton());
        ASSERT_TRUE(pendingTest);
        EXPECT_TRUE(result->isVisible());
        EXPECT_EQ(result->text(), m.settingsTesting());
        // The callback is moved out and the member cleared before the call. A moved-from
        // std::function may hold anything, and the next round's check needs a real null to prove
        // that the click set it again.
        auto done = std::move(pendingTest);
        pendingTest = nullptr;
        done(answer);
        settle();
        EXPECT_TRUE(result->isVisible());
        EXPECT_EQ(result->text(), answer ? m.settingsDidntConnect() : m.settingsConnected());
        // Beside the button, on screen with it.
        EXPECT_EQ(result->parentWidget(), settingsPage->testButton()->parentWidget());
        EXPECT_TRUE(inView(root->pageArea(Screen::settings), result));
    }
    lastTestResult().reset();
}

TEST_F(DesktopHabits, TheAddItemFieldOfAGrowingMealStaysInView)
{
    open();
    nav.go(Screen::food, kToday);
    settle();
    auto* food = page<FoodView>(Screen::food);
    ASSERT_TRUE(food);
    // Button 1 belongs to lunch, whose card is looked up next.
    click(food->addButtons().at(1));
    MealCard* card = food->card(MealKey::lunch);
    ASSERT_TRUE(card);
    QScrollArea* area = root->pageArea(Screen::food);
    // Each item makes the card taller and pushes the field down, until six of them need more
    // height than the page shows.
    for (const char* item : {"1 apple", "2 eggs", "100g rice", "1 banana", "200g yogurt", "1 pear"}) {
        SCOPED_TRACE(item);
        QTest::keyClicks(card->addField(), item);
        QTest::keyClick(card->addField(), Qt::Key_Return);
        settle();
        // The next item is typed without a click, so Return has to leave the focus in the field.
        ASSERT_TRUE(card->addField()->hasFocus());
        EXPECT_TRUE(inView(area, card->addField()));
    }
    EXPECT_GT(area->verticalScrollBar()->value(), 0); // the page did follow
}

TEST_F(DesktopHabits, ALongTrainingTextScrollsInsideTheSheetAndUpdateCardsStaysOnScreen)
{
    open();
    nav.go(Screen::training, kToday);
    settle();
    auto* training = page<TrainingView>(Screen::training);
    ASSERT_TRUE(training);
    training->openSheet();
    settle();
    ASSERT_TRUE(training->sheetOpen());
    QTextEdit* editor = training->sheetEditor();
    ASSERT_TRUE(editor);
    editor->setFocus();
    // Thirty lines are more than the field can show, which the last check confirms.
    for (int i = 1; i <= 30; ++i) {
        QTest::keyClicks(editor, QStringLiteral("Squat %1x5 100kg").arg(i));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    settle();
    // The editor sits somewhere inside the note, so the parents are climbed until one matches. The
    // loop ends with null if none does.
    auto* note = editor->parentWidget();
    while (note && !qobject_cast<TextNote*>(note)) note = note->parentWidget();
    ASSERT_TRUE(note);
    QWidget* actions = static_cast<TextNote*>(note)->actions();
    ASSERT_TRUE(actions->isVisible());
    // isVisible() is also true for a widget pushed beyond the window's edge, so its rectangle is
    // mapped to the host and compared.
    const QRect inWindow(actions->mapTo(&host, QPoint(0, 0)), actions->size());
    EXPECT_TRUE(host.rect().contains(inWindow)) << inWindow.y() << "+" << inWindow.height();
    // The caret, at the end of the text, is in view inside the field.
    const QRect caret = editor->cursorRect(); // the field draws no caret of its own: zero wide
    // A rectangle of zero width counts as empty for QRect, and contains() would refuse it. A point
    // 4 pixels down the caret is tested instead.
    EXPECT_TRUE(editor->viewport()->rect().contains(QPoint(caret.x(), caret.y() + 4)))
        << editor->viewport()->height() << " " << caret.y();
    // The field is held below its text's height: the text scrolls inside it.
    EXPECT_LT(editor->height(), editor->document()->size().height());
}

TEST_F(DesktopHabits, ExportStartsInTheDocumentsFolderAndOneClickExports)
{
    // A home of its own with a documents folder; the process works elsewhere.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    // Kept so that both can be put back. The environment belongs to the whole process.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // With this variable set, Qt could read the documents folder from a configuration outside the
    // new home. Unset, it looks under HOME.
    qunsetenv("XDG_CONFIG_HOME");
    const QString documents = QDir(home.filePath(QStringLiteral("Documents"))).absolutePath();
    // If the two were the same folder, a dialog starting in the working directory would pass too.
    ASSERT_NE(QDir::currentPath(), documents);

    store->day(kToday).items = {};
    store->day(kToday).food = QStringLiteral("Lunch\n1 apple");
    store->changed(WeekId::of(kToday));
    open();
    go(Screen::settings);
    auto* settingsPage = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settingsPage);
    auto* markdown = settingsPage->findChild<QWidget*>(QStringLiteral("exportMarkdown"));
    ASSERT_TRUE(markdown);
    root->pageArea(Screen::settings)->ensureWidgetVisible(markdown);
    // The dialog runs inside this click: pickFolder blocks until its timer has pressed the button,
    // so the recorded values are ready when the click returns.
    click(markdown);
    EXPECT_EQ(dialogStart, documents);
    EXPECT_EQ(dialogButton, l10n().settingsExportHere());
    ASSERT_TRUE(settingsPage->exportResult()->isVisible());
    EXPECT_TRUE(settingsPage->exportResult()->text().contains(documents)) << settingsPage->exportResult()->text().toStdString();
    // The export goes into a folder of its own below the chosen one, so a directory must now exist
    // there.
    EXPECT_FALSE(QDir(documents).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    qputenv("HOME", oldHome);
    // The variable is unset at this point, so it only needs restoring if it had a value before.
    if (!oldConfig.isEmpty()) qputenv("XDG_CONFIG_HOME", oldConfig);
}
