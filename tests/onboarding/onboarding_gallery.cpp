// Renders every step of the first-run flow and the goals page, wide and
// narrow, at the scale factor the environment asks for:
//   KIRRO_ASSETS=assets QT_SCALE_FACTOR=2 onboarding_gallery docs/screenshots de
// writes onboarding-<step>-<wide|narrow>[-<lang>].png there.
#include "onboarding/goals_view.h"
#include "onboarding/onboarding_view.h"

#include "base/clock.h"
#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "store/settings.h"
#include "store/store.h"
#include "../support/gallery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QKeyEvent>

using namespace kirro;
using S = OnboardingStep;

namespace {

// Each round runs the queued events and then the deferred deletes, which processEvents leaves
// alone. Six rounds are run because handling one event can post another, such as a layout request
// after a delete, and a grab taken too early would show a half-built page.
void settle()
{
    for (int i = 0; i < 6; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

int main(int argc, char** argv)
{
    gallery::Gallery g(argc, argv);
    // A fixed noon, so whatever the pages take from the clock comes out the same in each run.
    FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch()};
    QTemporaryDir tmp;
    Store store{QString()};
    auto settings = Settings::at(tmp.filePath(QStringLiteral("settings.json")));
    // English names carry no suffix, while German gives "-de", as in goals-body-wide-de.png.
    const QString suffix = g.lang == QLatin1String("en") ? QString() : QStringLiteral("-") + g.lang;
    bool ok = true;
    struct Size {
        const char* name;
        QSize size;
    } sizes[] = {{"wide", QSize(1280, 860)}, {"narrow", QSize(720, 860)}};
    // A stand-in selfie waits, so the photo step is in the flow.
    {
        QImage selfie(450, 450, QImage::Format_RGB32);
        QPainter p(&selfie);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, 450);
        sky.setColorAt(0, QColor(0xBF, 0xD8, 0xF2));
        sky.setColorAt(1, QColor(0x8F, 0xB4, 0xD9));
        p.fillRect(selfie.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A, 0x5A, 0x80));
        // The ellipse runs from y 300 to 560, past the picture's 450, so only its upper part
        // shows. Face and hair are painted after it and lie on top.
        p.drawEllipse(QRectF(75, 300, 300, 260));
        p.setBrush(QColor(0xE8, 0xB8, 0x94));
        p.drawEllipse(QRectF(140, 110, 170, 200));
        p.setBrush(QColor(0x4A, 0x32, 0x24));
        // Qt counts angles in sixteenths of a degree from three o'clock, counter-clockwise: 180 *
        // 16 is the upper half.
        p.drawChord(QRectF(134, 96, 182, 150), 0, 180 * 16);
        p.end();
        // Saving does not create folders, so the path is made first. The file goes where the
        // hasPhoto hook below looks.
        QDir().mkpath(QFileInfo(settings->avatarPhoto()).absolutePath());
        selfie.save(settings->avatarPhoto(), "JPG");
    }
    const S steps[] = {S::hello, S::pick, S::demo, S::body, S::aim, S::you, S::photo, S::account, S::done};
    for (const Size& sz : sizes) {
        OnboardingHooks hooks;
        hooks.signedIn = [] { return false; };
        hooks.hasPhoto = [&] { return QFile::exists(settings->avatarPhoto()); };
        OnboardingView view(settings.get(), &store, hooks, {}, {});
        view.resize(sz.size);
        view.show();
        settle();
        for (S s : steps) {
            view.flow().go(s);
            if (s == S::demo) view.flow().chooseExample(3);
            settle();
            // The save stands before "&& ok", so a failed shot is remembered in ok without
            // skipping the shots after it.
            ok = view.grab().save(g.file(QStringLiteral("onboarding-%1-%2%3.png").arg(stepName(s), QLatin1String(sz.name), suffix))) && ok;
        }
        QWidget host;
        host.resize(sz.size);
        host.show();
        // One page serves the three goals shots, so their order matters: body, then exact, then
        // aim. The host owns the page and takes it along at the end of the turn.
        auto* page = new GoalsPage(settings.get(), {}, &host);
        page->setGeometry(host.rect());
        page->show();
        settle();
        ok = host.grab().save(g.file(QStringLiteral("goals-body-%1%2.png").arg(QLatin1String(sz.name), suffix))) && ok;
        // "I know my numbers", then back to the estimate: the aim step.
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        // Sent straight to the link, so it needs neither focus nor an active window.
        QApplication::sendEvent(page->link(), &space);
        settle();
        ok = host.grab().save(g.file(QStringLiteral("goals-exact-%1%2.png").arg(QLatin1String(sz.name), suffix))) && ok;
        page->draft()->setExact(false);
        settle();
        ok = host.grab().save(g.file(QStringLiteral("goals-aim-%1%2.png").arg(QLatin1String(sz.name), suffix))) && ok;
    }
    return gallery::Gallery::finish(ok);
}
