// Renders the quick note views into PNGs, to look at them:
//   quick_note_gallery docs/screenshots
#include "editor/copy_box_view.h"
#include "editor/quick_note_large_view.h"
#include "editor/quick_note_sheet_view.h"
#include "editor/thinking_view.h"
#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

using namespace kirro;

namespace {

// Lets the widgets catch up before a grab, since the program never enters exec(). Deferred deletes
// need the explicit sendPostedEvents call, because processEvents leaves deleteLater() objects
// alive when no event loop is running. Handling one event can post another, such as a layout
// request after a delete, hence several rounds.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Picks a style per token, with the line tested first: in "Lunch:" the whole line is a heading
// whatever its tokens are. In "lentil soup 410kcal 22g", 410kcal becomes a number and 22g a
// detail, while the words get no style. The leading digit keeps words that merely end in g out of
// the detail style.
std::optional<TextStyle> foodish(const QString& line, const QString& token)
{
    if (line.endsWith(QLatin1Char(':'))) return noteHeading();
    if (token.endsWith(QLatin1String("kcal"))) return noteNumber();
    if (token.size() > 1 && token.endsWith(QLatin1Char('g')) && token.front().isDigit()) return noteDetail();
    return std::nullopt;
}

const QString kStored = QStringLiteral("Breakfast:\noats with milk 320kcal 14g\nLunch:\nlentil soup 410kcal 22g");

// A page stand-in: a light ground with a few grey bars, the quick note
// wired as a page wires it.
struct Scene {
    QWidget window;
    HighlightController controller{foodish, kStored};
    TextNote* note;
    QuickBox* box;
    QuickOverlay* overlay;
    // The last saved text. It starts equal to the controller's text, so a new scene is not dirty.
    QString stored = kStored;
    QuickTab tab = QuickTab::text;
    QString status;

    Scene(QSize size, bool withCopy = false)
    {
        window.resize(size);
        window.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, argb(palette::bg));
        window.setPalette(pal);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(32, 32, 32, 32);
        auto* header = new QWidget;
        auto* hl = new QHBoxLayout(header);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->addWidget(new TextLabel(QStringLiteral("Food"), h1Style()));
        hl->addStretch(1);
        // The overlay is created further down; the lambda reads the member only on a click, after
        // the constructor has set it.
        button = new QuickButton([this] { overlay->show(); }, false);
        hl->addWidget(button);
        l->addWidget(header);
        l->addStretch(1);
        note = new TextNote(&controller);
        box = new QuickBox(note);
        note->setSaveLabel(l10n().foodUpdateMeals());
        note->setHint(l10n().foodTextHint());
        note->setHelp(l10n().foodTextHelp());
        note->setCanSave([this] { return dirty(); });
        note->setOnChanged([this](const QString&) { redraw(); });
        note->setOnSave([this] {
            // Taking over the current text makes dirty() false, and the redraw then passes that on
            // to the box, the note and the button.
            stored = controller.text();
            redraw();
        });
        note->setOnDiscard([this] {
            controller.setText(stored);
            redraw();
        });
        box->setOnTab([this](QuickTab t) {
            tab = t;
            redraw();
        });
        // An existing view is handed back as it is, so the choices are built only when there is
        // none yet. Without withCopy the list stays empty.
        box->setCopyView([withCopy](QWidget* current) -> QWidget* {
            if (current) return current;
            QList<CopyChoice> c;
            if (withCopy) {
                // Fixed dates keep the pictures the same from run to run. The three entries differ
                // on purpose: one with parts, one with a description but no parts, one with
                // neither.
                c << CopyChoice{QDate(2026, 12, 15), QStringLiteral("Breakfast · Lunch · Dinner"),
                                QStringLiteral("oats with milk, lentil soup, rice with vegetables and tofu"),
                                [] { return QString(); },
                                {{QStringLiteral("Breakfast"), [] { return QString(); }},
                                 {QStringLiteral("Lunch"), [] { return QString(); }},
                                 {QStringLiteral("Dinner"), [] { return QString(); }}}};
                c << CopyChoice{QDate(2026, 12, 14), QStringLiteral("Lunch"), QStringLiteral("pasta with tomato sauce"),
                                [] { return QString(); }, {}};
                c << CopyChoice{QDate(2026, 12, 12), QStringLiteral("Breakfast · Dinner"), {}, [] { return QString(); }, {}};
            }
            return new CopyBox(c, l10n().foodCopyHelp(), l10n().foodCopyEmpty());
        });
        // The last argument splits at 600 pixels: the 1100 wide scenes pass true, the 420 wide one
        // false.
        overlay = new QuickOverlay(&window, box, size.width() >= 600);
        overlay->setOnClose([this] { overlay->hide(); });
        redraw();
        window.show();
        settle();
    }
    bool dirty() const { return controller.text() != stored; }
    // Pushes tab and dirty state into the widgets. It uses box, note and button, so it may run
    // only once all three exist, and it must be called after tab is changed from outside.
    void redraw()
    {
        box->setTab(tab);
        box->setDirty(dirty());
        note->setDirty(dirty());
        button->setBadge(dirty());
        box->refresh();
    }
    void type(const QString& text)
    {
        QTextCursor c(controller.document());
        // A new cursor stands at the start of the document; without this move the text would land
        // before "Breakfast:".
        c.movePosition(QTextCursor::End);
        c.insertText(text);
        redraw();
    }
    QuickButton* button;
};

// Settles, grabs and writes one PNG. It does not create directories, so the target one must exist.
// A failure is reported and returned, leaving the caller to carry on.
bool save(QWidget& w, const QString& path)
{
    settle();
    const QPixmap shot = w.grab();
    if (!shot.save(path)) {
        std::fprintf(stderr, "quick_note_gallery: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The environment has to be set before QApplication is constructed, which reads the platform
    // and scale. Values already given by the caller win for these two, but reduced motion is
    // always forced. At scale 2 a 1100 by 760 window gives a 2200 by 1520 picture.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    qputenv("KIRRO_REDUCED_MOTION", "1");
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // Missing fonts only bring a warning; they do not change the exit code.
    if (!loadKitFonts()) std::fprintf(stderr, "quick_note_gallery: the kit's fonts were not found\n");
    bool ok = true;

    for (const char* code : {"en", "de"}) {
        const QString lang = QString::fromLatin1(code);
        // Must come before any Scene, whose constructor reads the translated labels.
        setL10n(lang);
        // English names get no suffix, German ones end in "-de", as in quick-note-large-de.png.
        const QString sfx = lang == QLatin1String("en") ? QString() : QStringLiteral("-") + lang;
        {
            Scene s(QSize(1100, 760));
            s.overlay->show();
            // The &= does not short-circuit, so later pictures are still written after one fails.
            // The three shots share one scene and build on each other: clean, then edited, then
            // enlarged.
            ok &= save(s.window, out.filePath(QStringLiteral("quick-note-sheet-clean%1.png").arg(sfx)));
            s.note->field()->setFocus();
            s.type(QStringLiteral("\nDinner:\nrice with tofu 520kcal 24g"));
            ok &= save(s.window, out.filePath(QStringLiteral("quick-note-sheet-dirty%1.png").arg(sfx)));
            s.note->enlarge();
            ok &= save(s.window, out.filePath(QStringLiteral("quick-note-large%1.png").arg(sfx)));
        }
        {
            Scene s(QSize(1100, 760), true);
            s.tab = QuickTab::copy;
            // The constructor has already drawn the text tab, so the new tab needs another redraw
            // to show.
            s.redraw();
            s.overlay->show();
            ok &= save(s.window, out.filePath(QStringLiteral("quick-note-copy-box%1.png").arg(sfx)));
        }
        {
            Scene s(QSize(420, 800));
            s.type(QStringLiteral("\nDinner:"));
            s.overlay->show();
            ok &= save(s.window, out.filePath(QStringLiteral("quick-note-sheet-compact%1.png").arg(sfx)));
            s.note->enlarge();
            ok &= save(s.window, out.filePath(QStringLiteral("quick-note-large-compact%1.png").arg(sfx)));
        }
    }
    // The loop ends in German; the remaining pictures are taken once, in English.
    setL10n(QStringLiteral("en"));
    {
        Scene s(QSize(1100, 760), true);
        s.tab = QuickTab::copy;
        s.redraw();
        s.overlay->show();
        auto* copy = qobject_cast<CopyBox*>(s.box->copyWidget());
        // The scene starts with three choices and drops them here, so the picture shows the box
        // after its list was emptied.
        if (copy) copy->setChoices({});
        ok &= save(s.window, out.filePath(QStringLiteral("quick-note-copy-box-empty.png")));
    }
    {
        QWidget w;
        w.setAutoFillBackground(true);
        auto* l = new QHBoxLayout(&w);
        // Four fixed phases side by side show the animation's stages without depending on timing.
        for (qreal v : {0.0, 0.25, 0.5, 0.75}) {
            auto* th = new Thinking;
            th->setPhaseForTest(v);
            l->addWidget(th);
        }
        w.show();
        ok &= save(w, out.filePath(QStringLiteral("quick-note-thinking.png")));
    }
    return ok ? 0 : 1;
}
