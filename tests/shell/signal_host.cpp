// A host window program that types one to-do through the store as soon as
// the app has started, says so on standard output, and runs until it ends.
#include "kit/theme.h"
#include "shell/root_view.h"
#include "store/store.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTimer>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace kirro;

int main(int argc, char** argv)
{
    // Starts as the host program does.
    beginStart();
    // KIRRO_HOST_WORKER_FIRST: a worker touches Qt (a file object, as the
    // journal's early open does) and lives on while this thread makes the
    // application object, which must still take this thread for its own.
    std::promise<void> touched, made;
    std::thread worker;
    if (std::getenv("KIRRO_HOST_WORKER_FIRST")) {
        worker = std::thread([&] {
            {
                QFile file;
            }
            touched.set_value();
            made.get_future().wait();
        });
        touched.get_future().wait();
    }
    QApplication app(argc, argv);
    if (worker.joinable()) {
        made.set_value();
        worker.join();
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    window.setWindowOpacity(0);
    appMain(&window);
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [poll] {
        Store* store = appObjects().store;
        if (!store || !appObjects().tray) return;
        poll->stop();
        const QDate day(2025, 2, 10);
        store->day(day).items.append(Item(QString::fromUtf8(qgetenv("KIRRO_TYPE"))));
        store->typed(WeekId::of(day));
        std::puts("typed");
        // KIRRO_HOST_FONTS: which face each of the kit's weights resolves to,
        // and how many font files Qt read itself.
        if (std::getenv("KIRRO_HOST_FONTS")) {
            for (int weight : {400, 500, 600, 700, 800}) {
                QFont font(QString::fromLatin1(kFontFamily));
                font.setPixelSize(20);
                font.setWeight(QFont::Weight(weight));
                const QFontInfo info(font);
                std::printf("font %d: %s %s\n", weight, qPrintable(info.family()), qPrintable(info.styleName()));
            }
            int read = 0;
            for (int id = 0; id < 16; ++id) read += QFontDatabase::applicationFontFamilies(id).isEmpty() ? 0 : 1;
            std::printf("fonts read by Qt: %d\n", read);
        }
        std::fflush(stdout);
    });
    poll->start(5);
    return app.exec();
}
