// A change of the interface language reaches every text of the running root
// view: with every page built once in German, a switch to English leaves no
// German word on any page, the sidebar or the chat panel; "auto" follows the
// system's languages while the app runs.
#include "shell/root_view.h"

#include "kit/fold_widget.h"
#include "kit/overlay_widget.h"
#include "kit/ui_widget.h"
#include "platform/system_languages.h"
#include "store/i18n.h"
#include "store/store.h"
#include "food/food_view.h"
#include "settings/account_view.h"
#include "editor/quick_note_large_view.h"
#include "editor/quick_note_sheet_view.h"
#include "onboarding/avatar_crop_view.h"
#include "settings/settings_controls_view.h"
#include "settings/settings_view.h"
#include "training/training_view.h"
#include "../support/root_scenario.h"

#include <QAccessible>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>
#include "../support/source_dir.h"

using namespace kirro;
using kirro::scenario::settle;

namespace {

const QDate kToday(2026, 12, 16); // a Wednesday

const Screen kScreens[] = {Screen::week,     Screen::month, Screen::year,    Screen::trends,
                           Screen::training, Screen::food,  Screen::settings};

QJsonObject catalogue(const char* locale)
{
    QFile f(sourcePath("/app/l10n/%1.json").arg(QLatin1String(locale)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The pieces of a locale's texts that no text of `other` has: each text is
// cut at its placeholders, and the pieces of four letters or more that appear
// in no text of the other locale are kept.
QSet<QString> ownWords(const char* locale, const char* other = "en")
{
    const QJsonObject en = catalogue(other);
    QString english;
    for (auto it = en.begin(); it != en.end(); ++it) english += it.value().toString() + u'\n';
    QSet<QString> out;
    const QJsonObject own = catalogue(locale);
    // Placeholders, plural and select heads, form names and braces.
    static const QRegularExpression cut(QStringLiteral(
        "\\{\\d+(, ?number[^{}]*)?\\}|\\{\\d+, ?(plural|select),|=\\d+|\\b(one|few|many|other)\\b|[{}#]"));
    for (auto it = own.begin(); it != own.end(); ++it) {
        for (QString piece : it.value().toString().split(cut)) {
            piece = piece.trimmed();
            if (piece.size() >= 4 && !english.contains(piece)) out.insert(piece);
        }
    }
    return out;
}

QStringList shownTexts(QWidget* w)
{
    QStringList texts;
    for (const char* property : {"text", "placeholderText", "title"}) {
        const QVariant v = w->property(property);
        if (v.canConvert<QString>()) texts << v.toString();
    }
    texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) {
        texts << a->text(QAccessible::Name) << a->text(QAccessible::Description) << a->text(QAccessible::Value);
    }
    texts.removeAll(QString());
    return texts;
}

// "where: text" for every visible widget under root whose text holds one of
// the words.
QStringList stale(QWidget* root, const QSet<QString>& words)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList found;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisibleTo(root->window())) continue;
        for (const QString& text : shownTexts(w)) {
            // A piece of one word matches whole words only ("same" is not in "samedi").
            const QStringList tokens = text.split(nonWord, Qt::SkipEmptyParts);
            for (const QString& word : words) {
                const bool oneWord = !word.contains(nonWord);
                if (oneWord ? tokens.contains(word) : text.contains(word)) {
                    found << QStringLiteral("%1: %2 [%3]").arg(QLatin1String(w->metaObject()->className()), text, word);
                    break;
                }
            }
        }
    }
    return found;
}

struct LanguageScenario : scenario::RootScenario {
    LanguageScenario() : RootScenario(kToday) {}

    void seed()
    {
        Store seed(dir.path());
        seed.day(kToday).items = {Item(QStringLiteral("Call Anna"))};
        seed.day(kToday).training = QStringLiteral("Push day\nPull-ups 10 8 6\nDips\nBench press 60kg 5x5");
        seed.day(kToday.addDays(-1)).training = QStringLiteral("Rest day");
        seed.day(kToday.addDays(-7)).training = QStringLiteral("Push day\nPull-ups 8 8 6\nDips 10 10");
        seed.day(kToday).food = QStringLiteral("Breakfast\noats 350kcal 12g protein\nLunch\nrice 610kcal\nDinner\nsoup 450kcal");
        seed.day(kToday.addDays(-8)).food = QStringLiteral("Lunch\nrice 610kcal");
        seed.changed(WeekId::of(kToday));
        seed.changed(WeekId::of(kToday.addDays(-7)));
        seed.changed(WeekId::of(kToday.addDays(-8)));
        seed.save();
    }

    // The root view in German on screen s.
    void openInGerman(Screen s, QSize size = QSize(1400, 950))
    {
        ASSERT_NO_FATAL_FAILURE(open(size));
        shell->settings.setLanguage(QStringLiteral("de"));
        followLanguage(shell->root, &shell->settings);
        settle();
        shell->nav.go(s);
        settle();
    }

    // The visible view of type V under the root view.
    template <typename V>
    V* shown() const
    {
        for (V* v : shell->root->findChildren<V*>())
            if (v->isVisibleTo(shell->root)) return v;
        return nullptr;
    }

    void visitAll()
    {
        for (Screen s : kScreens) {
            shell->nav.go(s);
            settle();
        }
        shell->root->toggleChat();
        settle();
    }

    // Every page shown in turn, with the chat panel open: the texts still in
    // the words' language.
    QStringList staleEverywhere(const QSet<QString>& words)
    {
        QStringList found;
        for (Screen s : kScreens) {
            shell->nav.go(s);
            settle();
            for (const QString& f : stale(shell->root, words)) found << screenName(s) + u' ' + f;
        }
        return found;
    }
};

TEST_F(LanguageScenario, SwitchReachesEveryBuiltPage)
{
    seed();
    ASSERT_NO_FATAL_FAILURE(open(QSize(1400, 950)));
    shell->settings.setLanguage(QStringLiteral("en"));
    LanguageScope* scope = followLanguage(shell->root, &shell->settings);
    ASSERT_TRUE(scope);
    shell->settings.setLanguage(QStringLiteral("de"));
    settle();
    ASSERT_EQ(currentLanguage().code.toStdString(), "de");
    // The toolkit's own words (the text fields' menu) follow too.
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
    visitAll();
    const QSet<QString> german = ownWords("de");
    // The walk does see German while German is current.
    ASSERT_FALSE(staleEverywhere(german).isEmpty());
    shell->root->toggleChat();
    settle();
    visitAll();
    // The catalogue alone changing leaves the built pages in German: what
    // the walk is there to catch.
    useLanguage(resolveLanguage(QStringLiteral("en")));
    EXPECT_FALSE(staleEverywhere(german).isEmpty());
    useLanguage(resolveLanguage(QStringLiteral("de")));

    shell->settings.setLanguage(QStringLiteral("en"));
    settle();
    EXPECT_EQ(currentLanguage().code.toStdString(), "en");
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
    const QStringList found = staleEverywhere(german);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// A dialog open during the switch stays open where it stands and speaks the
// new language at once; it still answers (its close button closes it).
TEST_F(LanguageScenario, AnOpenDialogTakesTheNewLanguageInPlace)
{
    seed();
    ASSERT_NO_FATAL_FAILURE(openInGerman(Screen::training));
    // Ctrl-click on last Monday in the week panel compares it with today.
    VsGrid* grid = shown<VsGrid>();
    ASSERT_TRUE(grid);
    QTest::mouseClick(grid, Qt::LeftButton, Qt::ControlModifier, grid->cellRect(0).center().toPoint());
    settle();
    const QList<Overlay*> open = Overlay::openOver(shell->root);
    ASSERT_EQ(open.size(), 1);
    const QPointer<Overlay> dialog = open.first();
    ASSERT_EQ(dialog->card()->objectName().toStdString(), "training-compare");
    const QSet<QString> german = ownWords("de");
    ASSERT_FALSE(stale(dialog->card(), german).isEmpty());
    const QRect placed = dialog->card()->geometry();

    shell->settings.setLanguage(QStringLiteral("en"));
    settle();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Overlay::openOver(shell->root), QList<Overlay*>{dialog.data()});
    ASSERT_TRUE(dialog->card());
    EXPECT_EQ(dialog->card()->geometry().center(), placed.center());
    const QStringList found = stale(dialog->card(), german);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    QStringList labels;
    for (TextLabel* l : dialog->card()->findChildren<TextLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("COMPARE"))) << labels.join(u'|').toStdString();
    // The focus stays inside the dialog.
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));

    auto* close = dialog->card()->findChild<QWidget*>(QStringLiteral("compare-close"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    settle();
    EXPECT_TRUE(Overlay::openOver(shell->root).isEmpty());
}

// The food page's sheet, open with a draft not yet kept, goes on in the page
// built anew: still open, the draft there, the words in the new language.
TEST_F(LanguageScenario, AnOpenSheetAndItsDraftGoOnInTheNewLanguage)
{
    seed();
    ASSERT_NO_FATAL_FAILURE(openInGerman(Screen::food));
    const QPointer<FoodView> before = shown<FoodView>();
    ASSERT_TRUE(before);
    before->openSheet();
    settle();
    ASSERT_TRUE(before->sheetOpen());
    QWidget* editor = before->sheetEditor();
    ASSERT_TRUE(editor);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("apple 95kcal"));
    settle();
    const std::optional<QString> draft = before->draft();
    ASSERT_TRUE(draft && draft->contains(QStringLiteral("apple 95kcal")));
    const QString stored = shell->store.day(kToday).food;

    shell->settings.setLanguage(QStringLiteral("en"));
    settle();
    FoodView* after = shown<FoodView>();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before.data());
    EXPECT_TRUE(after->sheetOpen());
    EXPECT_EQ(after->draft(), draft);
    EXPECT_EQ(shell->store.day(kToday).food, stored);
    // One sheet over the window, in English.
    const QList<Overlay*> open = Overlay::openOver(shell->root);
    ASSERT_EQ(open.size(), 1);
    ASSERT_TRUE(after->sheet());
    EXPECT_TRUE(open.first()->isAncestorOf(after->sheet()));
    const QStringList found = stale(after->sheet(), ownWords("de"));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// The Settings page's avatar menu, open during the switch, is open again in
// the new language over the page built anew; the old one is gone.
TEST_F(LanguageScenario, AnOpenMenuOfARebuiltPageOpensAgainInTheNewLanguage)
{
    ASSERT_NO_FATAL_FAILURE(openInGerman(Screen::settings));
    AccountView* before = shown<AccountView>();
    ASSERT_TRUE(before);
    before->openAvatarMenu();
    settle();
    ASSERT_TRUE(before->avatarMenu());
    const QSet<QString> german = ownWords("de");
    ASSERT_FALSE(stale(before->avatarMenu(), german).isEmpty());

    shell->settings.setLanguage(QStringLiteral("en"));
    settle();
    AccountView* after = shown<AccountView>();
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->avatarMenu());
    EXPECT_EQ(Overlay::openOver(shell->root).size(), 1);
    const QStringList found = stale(after->avatarMenu(), german);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// The training sheet, open with text typed and not yet kept, goes on in the
// page built anew: the text there, the caret where it stood, typing goes on
// at the caret, the words in the new language and nothing stored meanwhile.
TEST_F(LanguageScenario, TheTrainingSheetKeepsItsTextAndCaret)
{
    seed();
    ASSERT_NO_FATAL_FAILURE(openInGerman(Screen::training));
    const QPointer<TrainingView> before = shown<TrainingView>();
    ASSERT_TRUE(before);
    before->openSheet();
    settle();
    QTextEdit* editor = before->sheetEditor();
    ASSERT_TRUE(editor);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Squat 80kg 5x5"));
    // Inside the line just typed, the "8" of "80kg" selected.
    for (int i = 0; i < 7; ++i) QTest::keyClick(editor, Qt::Key_Left);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
    settle();
    const QString typed = editor->toPlainText();
    const int position = editor->textCursor().position();
    const int anchor = editor->textCursor().anchor();
    ASSERT_TRUE(typed.endsWith(QStringLiteral("Squat 80kg 5x5")));
    ASSERT_EQ(editor->textCursor().selectedText(), QStringLiteral("8"));
    ASSERT_TRUE(before->pending());
    const QString stored = shell->store.day(kToday).training;

    shell->settings.setLanguage(QStringLiteral("en"));
    settle();
    TrainingView* after = shown<TrainingView>();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before.data());
    EXPECT_TRUE(after->sheetOpen());
    EXPECT_EQ(after->pending(), std::optional<QString>(typed));
    QTextEdit* field = after->sheetEditor();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), typed);
    EXPECT_EQ(field->textCursor().position(), position);
    EXPECT_EQ(field->textCursor().anchor(), anchor);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(shell->store.day(kToday).training, stored);
    const QList<Overlay*> open = Overlay::openOver(shell->root);
    ASSERT_EQ(open.size(), 1);
    const QStringList found = stale(open.first(), ownWords("de"));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    // The next key replaces the selection where it stood.
    QTest::keyClicks(field, QStringLiteral("9"));
    settle();
    EXPECT_TRUE(field->toPlainText().endsWith(QStringLiteral("Squat 90kg 5x5"))) << field->toPlainText().toStdString();
}

// The enlarged note over the food sheet, open during the switch, is open
// again over the sheet of the page built anew, wide and compact: the text
// typed, the caret and how far it was scrolled kept, the words in the new
// language; on a compact window the small sheet stays hidden behind it.
TEST_F(LanguageScenario, TheEnlargedNoteKeepsTextCaretAndScroll)
{
    seed();
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "compact" : "wide");
        const QSize size = narrow ? QSize(560, 900) : QSize(1400, 950);
        ASSERT_NO_FATAL_FAILURE(openInGerman(Screen::food, size));
        const QPointer<FoodView> before = shown<FoodView>();
        ASSERT_TRUE(before);
        before->openSheet();
        settle();
        auto* note = before->sheet()->findChild<TextNote*>();
        ASSERT_TRUE(note);
        ASSERT_EQ(compact(note), narrow);
        note->enlarge();
        settle();
        LargeNote* large = note->largeNote();
        ASSERT_TRUE(large);
        NoteField* field = large->field();
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        for (int i = 0; i < 45; ++i) {
            QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, QStringLiteral("pear %1 57kcal").arg(i));
        }
        for (int i = 0; i < 20; ++i) QTest::keyClick(field, Qt::Key_Up);
        settle();
        QScrollBar* bar = large->scroll()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 200);
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        const QString typed = field->toPlainText();
        const int caret = field->textCursor().position();
        ASSERT_TRUE(before->draft());

        shell->settings.setLanguage(QStringLiteral("en"));
        settle();
        FoodView* after = shown<FoodView>();
        ASSERT_TRUE(after);
        EXPECT_NE(after, before.data());
        ASSERT_TRUE(after->sheetOpen());
        EXPECT_EQ(after->draft(), std::optional<QString>(typed));
        auto* noteAfter = after->sheet()->findChild<TextNote*>();
        ASSERT_TRUE(noteAfter);
        LargeNote* largeAfter = noteAfter->largeNote();
        ASSERT_TRUE(largeAfter);
        EXPECT_EQ(largeAfter->field()->toPlainText(), typed);
        EXPECT_EQ(largeAfter->field()->textCursor().position(), caret);
        EXPECT_EQ(largeAfter->scroll()->verticalScrollBar()->value(), scrolled);
        EXPECT_EQ(QApplication::focusWidget(), largeAfter->field());
        // The sheet and the enlarged note over it, nothing more.
        const QList<Overlay*> open = Overlay::openOver(shell->root);
        ASSERT_EQ(open.size(), 2);
        EXPECT_TRUE(open.last()->isAncestorOf(largeAfter));
        EXPECT_EQ(EnlargedFlag::instance().value(), narrow);
        const QStringList found = stale(open.last(), ownWords("de"));
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
        // It still closes, and the small note takes over.
        QTest::keyClick(largeAfter->field(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(noteAfter->largeNote());
        EXPECT_FALSE(EnlargedFlag::instance().value());
        EXPECT_EQ(noteAfter->field()->toPlainText(), typed);
        close();
    }
}

// The avatar crop dialog, open during the switch, stays where it stands with
// the photo where it was moved and zoomed, in the new language; "Use this"
// then hands the photo to the page built anew.
TEST_F(LanguageScenario, TheAvatarCropStaysInPlaceAndItsPhotoLands)
{
    ASSERT_NO_FATAL_FAILURE(openInGerman(Screen::settings));
    const QString path = dir.filePath(QStringLiteral("face.png"));
    QImage face(800, 600, QImage::Format_RGB32);
    face.fill(Qt::darkCyan);
    ASSERT_TRUE(face.save(path));
    const QPointer<AccountView> before = shown<AccountView>();
    ASSERT_TRUE(before);
    before->openAvatarMenu();
    settle();
    ASSERT_TRUE(before->avatarMenu());
    auto* photoItem = before->avatarMenu()->findChild<TextButton*>();
    ASSERT_TRUE(photoItem);
    // The file dialog opens modal: the photo is chosen in it as it shows.
    QTimer chooser;
    chooser.setInterval(0);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            chooser.stop();
            d->selectFile(path);
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        }
    });
    chooser.start();
    QTest::mouseClick(photoItem, Qt::LeftButton, {}, photoItem->rect().center());
    auto cropOpen = [&]() -> AvatarCrop* {
        for (Overlay* o : Overlay::openOver(shell->root))
            if (auto* c = qobject_cast<AvatarCrop*>(o->card())) return c;
        return nullptr;
    };
    // The photo is read and turned upright in workers.
    for (int i = 0; i < 20 && !cropOpen(); ++i) {
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }
    const QPointer<AvatarCrop> crop = cropOpen();
    ASSERT_TRUE(crop);
    const QSet<QString> german = ownWords("de");
    ASSERT_FALSE(stale(crop, german).isEmpty());
    crop->area()->setView(2.5, QPointF(-140, -90));
    const qreal scale = crop->area()->scale();
    const QPointF moved = crop->area()->translation();
    ASSERT_EQ(scale, 2.5);
    const QRect placed = crop->geometry();

    shell->settings.setLanguage(QStringLiteral("en"));
    settle();
    ASSERT_TRUE(crop);
    EXPECT_EQ(cropOpen(), crop.data());
    EXPECT_EQ(Overlay::openOver(shell->root).size(), 1);
    // Its texts may change its height by a line's rounding; it stays centred
    // where it was.
    EXPECT_LE((crop->geometry().center() - placed.center()).manhattanLength(), 1)
        << crop->geometry().y() << " " << crop->geometry().height() << " vs " << placed.y() << " " << placed.height();
    EXPECT_EQ(crop->area()->scale(), scale);
    EXPECT_EQ(crop->area()->translation(), moved);
    const QStringList found = stale(crop, german);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    EXPECT_EQ(crop->useButton()->text(), QStringLiteral("Use this"));

    const QPointer<AccountView> after = shown<AccountView>();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    crop->use();
    for (int i = 0; i < 20 && cropOpen(); ++i) {
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }
    EXPECT_FALSE(cropOpen());
    EXPECT_TRUE(QFile::exists(shell->settings.avatarPhoto()));
}

// The debug dialog (its words are the same in every language) stays open
// across the switch, and its button still does what it says.
TEST_F(LanguageScenario, TheDebugDialogStaysOpenAndAnswers)
{
    ASSERT_NO_FATAL_FAILURE(openInGerman(Screen::settings));
    SettingsView* page = shown<SettingsView>();
    ASSERT_TRUE(page);
    qint64 at = 10'000'000;
    for (int i = 0; i < 10; ++i) page->versionTap(at += 100'000);
    settle();
    const QList<Overlay*> open = Overlay::openOver(shell->root);
    ASSERT_EQ(open.size(), 1);
    const QPointer<Overlay> debug = open.first();

    shell->settings.setLanguage(QStringLiteral("en"));
    settle();
    ASSERT_TRUE(debug);
    EXPECT_FALSE(debug->closing());
    EXPECT_EQ(Overlay::openOver(shell->root), QList<Overlay*>{debug.data()});
    EXPECT_NE(shown<SettingsView>(), page);
    const QStringList found = stale(debug->card(), ownWords("de"));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    TextButton* show = nullptr;
    for (TextButton* b : debug->card()->findChildren<TextButton*>())
        if (b->text() == QStringLiteral("Show onboarding")) show = b;
    ASSERT_TRUE(show);
    QTest::mouseClick(show, Qt::LeftButton, {}, show->rect().center());
    settle();
    EXPECT_EQ(shell->nav.screen(), Screen::week);
    EXPECT_FALSE(shell->settings.onboarded);
}

TEST_F(LanguageScenario, AutoFollowsTheSystemLanguages)
{
    ASSERT_NO_FATAL_FAILURE(open(QSize(1400, 950)));
    shell->settings.setLanguage(QStringLiteral("auto"));
    LanguageScope* scope = followLanguage(shell->root, &shell->settings);
    auto* system = scope->findChild<SystemLanguages*>();
    ASSERT_TRUE(system);
    system->setAssignments({QStringLiteral("LANG=en_US.UTF-8")});
    settle();
    ASSERT_EQ(currentLanguage().code.toStdString(), "en");
    const int builds = shell->root->textBuilds();

    system->setAssignments({QStringLiteral("LANG=fr_FR.UTF-8")});
    settle();
    EXPECT_EQ(currentLanguage().code.toStdString(), "fr");
    EXPECT_EQ(shell->root->textBuilds(), builds + 1);
    const QStringList found = staleEverywhere(ownWords("en", "fr"));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();

    // A chosen language stays whatever the system says.
    shell->settings.setLanguage(QStringLiteral("de"));
    settle();
    system->setAssignments({QStringLiteral("LANG=ja_JP.UTF-8")});
    settle();
    EXPECT_EQ(currentLanguage().code.toStdString(), "de");
}

TEST(SystemLanguages, AssignmentsNameTheLanguagesInOrder)
{
    struct Case {
        QStringList assignments;
        QStringList languages;
    };
    const Case cases[] = {
        {{"LANG=de_DE.UTF-8"}, {"de_DE"}},
        {{"LANG=en_US.UTF-8", "LANGUAGE=fr:en_GB"}, {"fr", "en_GB", "en_US"}},
        {{"LANG=C.UTF-8"}, {}},
        {{"LANG=POSIX", "LC_MESSAGES=sr_RS@latin"}, {"sr_RS"}},
        {{"LC_ALL=ja_JP.eucJP", "LANG=ja_JP.UTF-8"}, {"ja_JP"}},
        {{"LANGUAGE=", "LANG=sv_SE.UTF-8"}, {"sv_SE"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(languagesFromAssignments(c.assignments), c.languages) << c.assignments.join(u' ').toStdString();
}

} // namespace
