// Renders the update dialog (offer, progress, not self-updating) and What's
// New over a window into PNGs, against a loopback feed; not a test.
//   update_harness OUTDIR [LANGUAGE] [WIDTH]
#include "../assistant/fake_http.h"
#include "../support/loopback.h"
#include "kit/motion.h"
#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "store/i18n.h"
#include "update/update_view.h"
#include "update/updater.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

using namespace kirro;
using namespace kirro::test;

namespace {

// Parent folders are made first, because QFile creates a file but not the folders above it.
void writeAll(const QString& path, const QByteArray& data, bool exec = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(data);
    f.close();
    if (exec) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), argb(palette::bg));
    }
};

// The condition is never true, so waitUntil runs for its whole time limit.
void settle(int ms = 100)
{
    waitUntil([] { return false; }, ms);
}

} // namespace

int main(int argc, char** argv)
{
    // Both variables are set before the QApplication exists and before the kit is used, so code
    // that reads them finds its final value. KIRRO_ASSETS is set only when empty, so a caller can
    // point the harness at another assets folder.
    qputenv("KIRRO_REDUCED_MOTION", "1");
    if (qEnvironmentVariableIsEmpty("KIRRO_ASSETS")) qputenv("KIRRO_ASSETS", KIRRO_SOURCE_DIR "/assets");
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString lang = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("en");
    const int width = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 900;
    loadKitFonts();
    useLanguage(resolveLanguage(lang));
    QApplication::setFont(t(14).font());
    QDir().mkpath(outDir);

    QTemporaryDir tmp;
    const QString bundle = tmp.filePath("Apps/Kirro.app");
    // The updater takes the bundle for one that can update itself only with this executable in
    // place. The script itself never runs here, because the download below stops before it is
    // complete.
    writeAll(bundle + "/Contents/Helpers/vantrell", "#!/bin/sh\nexit 1\n", true);
    // One note for the running version 1.0.1 and one for an older release, each with an English
    // and a German section, so LANGUAGE decides which text is drawn.
    const QString notes = tmp.filePath("notes");
    writeAll(notes + "/1.0.0.md", "# en\n## Calmer weeks\n- The week page opens faster\n- Carry-over asks once a day\n"
                                  "# de\n## Ruhigere Wochen\n- Die Wochenseite öffnet schneller\n- Übertragen fragt einmal am Tag\n");
    writeAll(notes + "/1.0.1.md", "# en\n## Food\n- Meals keep their order after a sync\n- Fixed a rare crash when "
                                  "pasting a photo\nThanks for all the notes you sent!\n"
                                  "# de\n## Essen\n- Mahlzeiten behalten nach dem Abgleich ihre Reihenfolge\n- Seltener "
                                  "Absturz beim Einfügen eines Fotos behoben\nDanke für all eure Hinweise!\n");

    FakeHttp http;
    // 1.1.0 is above the running 1.0.1, so the check ends in an offer. The size of 1000 matches
    // the Content-Length of the archive reply.
    OJson feed = {{"version", "1.1.0"},
                  {"url", toStd(http.base()) + "/archive"},
                  {"size", 1000},
                  {"signature", "c2ln"},
                  {"notes", "## What's new\n- Trends show your best week\n- The chat panel remembers its width\n"
                            "  * Faster start on large journals\nSmall fixes all over."},
                  {"localized",
                   {{"de", "## Neu\n- Trends zeigen deine beste Woche\n- Der Chat merkt sich seine Breite\n"
                           "  * Schnellerer Start bei großen Journalen\nKleine Verbesserungen überall."}}}};
    http.handler = [feed](const FakeRequest& r) {
        if (r.path == "/feed.json") return FakeReply::json(feed);
        // 420 of the 1000 bytes arrive and then nothing more, so progress stands still at 0.42
        // while the picture is taken.
        return FakeReply::rawThenStall("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                       "Content-Length: 1000\r\n\r\n"
                                       + QByteArray(420, 'x'));
    };

    Updater::Options o;
    o.app = bundle;
    o.feed = http.base() + "/feed.json";
    o.publicKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    o.notesDir = notes;
    o.version = "1.0.1";
    o.startDetached = [](const QString&, const QStringList&) { return true; };
    o.exitProcess = [](int) {};
    Updater updater(o);
    QDir().mkpath(tmp.filePath("settings"));
    updater.start(tmp.filePath("settings"), {}, {});

    Backdrop window;
    window.resize(width, 640);
    window.show();
    settle();
    // The wait before the grab gives the overlay time to be laid out and painted. The grab draws
    // the window together with its child widgets.
    auto shot = [&](const QString& name) {
        settle(150);
        window.grab().save(QDir(outDir).filePath(name + QStringLiteral(".png")));
    };
    // Overlays are deleted rather than asked to close, so the next picture can't show a leftover
    // of the last one.
    auto closeAll = [&] {
        for (Overlay* ov : Overlay::openOver(&window)) delete ov;
        settle();
    };

    showUpdateDialog(&window, {}, &updater);
    // Nothing here calls check(): opening the dialog starts it, and the offer appears in the same
    // dialog.
    waitUntil([&] { return updater.state() == UpdateState::available; }, 5000);
    shot(QStringLiteral("update-offer"));
    updater.install();
    // The stalled download reaches 0.42, just past this mark.
    waitUntil([&] { return updater.progress() > 0.4; }, 5000);
    shot(QStringLiteral("update-progress"));
    // Cancelling gives up the stalled download before its dialog is removed.
    updater.cancel();
    closeAll();

    showWhatsNew(&window, &updater);
    shot(QStringLiteral("update-whatsnew"));
    closeAll();

    Updater::Options loose = o;
    // This path has no installer beside it, so the dialog tells the user that this copy can't
    // update itself. The other options stay as they were.
    loose.app = tmp.filePath("loose/kirro");
    Updater notSelf(loose);
    showUpdateDialog(&window, {}, &notSelf);
    shot(QStringLiteral("update-notself"));
    closeAll();
    return 0;
}
