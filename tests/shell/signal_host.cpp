// A host window program that types one to-do through the store as soon as
// the app has started, says so on standard output, and runs until it ends.
#include "shell/root_view.h"
#include "store/store.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace kirro;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
        std::fflush(stdout);
    });
    poll->start(5);
    return app.exec();
}
