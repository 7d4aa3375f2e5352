#pragma once
// The child side of the start-up benchmarks: a fresh process that starts the
// real app (or a bare Qt window) and reports its first painted frame on
// standard output, then its peak resident memory.

#include "shell/root_view.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace kirro::bench {

// Kilobytes of peak resident memory of this process.
inline long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Prints "painted" at the first frame of a shown window and, settleMs
// later, "peak <kB>", then quits as a user would: the journal is closed and
// its lock given back, so the next start is an ordinary one, not the first
// start after a crash (a stale lock to break, a log to replay).
class FirstPaint : public QObject {
public:
    explicit FirstPaint(int settleMs) : settleMs_(settleMs) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // A frame paints the shown window itself first; a widget rendered
        // into a picture off screen (a moving copy of a sticker, taken while
        // the page is still being built) is no frame.
        if (!painted_ && e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() &&
            static_cast<QWidget*>(o)->isVisible()) {
            painted_ = true;
            std::puts("painted");
            std::fflush(stdout);
            QTimer::singleShot(settleMs_, [] {
                std::printf("peak %ld\n", peakKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    int settleMs_;
    bool painted_ = false;
};

inline int startChild(int argc, char** argv, bool bare, int settleMs)
{
    // The app starts as the host program does (host/main.cpp).
    if (!bare) kirro::beginStart();
    QApplication app(argc, argv);
    FirstPaint paint(settleMs);
    app.installEventFilter(&paint);
    QWidget window;
    if (bare) {
        window.resize(1280, 860);
        window.show();
    } else {
        window.setWindowOpacity(0);
        kirro::appMain(&window);
    }
    return app.exec();
}

} // namespace kirro::bench
