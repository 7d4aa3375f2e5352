#pragma once
// The start every screenshot program shares. Arguments: the output folder
// (default ".") and the language (default "en"); the pages render offscreen
// unless the environment names a platform, with every motion at its end.
// KIRRO_ASSETS names the assets folder: without the kit's fonts the shots
// would show the system's fallback fonts, so the program stops instead.

#include "base/clock.h"
#include "kit/theme.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPalette>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace kirro::gallery {

class Gallery {
    // Set before the application object reads them.
    struct Environment {
        Environment()
        {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("KIRRO_REDUCED_MOTION", "1");
        }
    } environment_;
    QApplication app_;

public:
    Gallery(int& argc, char** argv)
        : app_(argc, argv),
          dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")),
          lang(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("en"))
    {
        if (!loadKitFonts()) {
            std::fprintf(stderr, "the kit's fonts were not found: set KIRRO_ASSETS to the assets folder\n");
            std::exit(2);
        }
        useLanguage(resolveLanguage(lang));
        QApplication::setFont(t(14).font());
    }
    Gallery(const Gallery&) = delete;
    Gallery& operator=(const Gallery&) = delete;

    // Where a file of that name goes.
    QString file(const QString& name) const { return QDir(dir).filePath(name); }

    // The exit code: 0 when every shot was written.
    static int finish(bool ok)
    {
        if (!ok) std::fprintf(stderr, "could not write the screenshots\n");
        return ok ? 0 : 1;
    }

    const QString dir;
    const QString lang;
};

// The page background behind a shot.
inline void paintBackground(QWidget& frame)
{
    frame.setAutoFillBackground(true);
    QPalette pal = frame.palette();
    pal.setColor(QPalette::Window, argb(palette::bg));
    frame.setPalette(pal);
}

// Saves `view` at `width` and the height it asks for, on the background with
// a margin around it; the view goes with the frame.
inline bool shoot(QWidget* view, int width, const QString& path)
{
    QWidget frame;
    paintBackground(frame);
    view->setParent(&frame);
    const int margin = width < 600 ? 16 : 36;
    view->move(margin, margin);
    for (int i = 0; i < 3; ++i) {
        view->resize(width, view->layout() ? view->layout()->totalHeightForWidth(width) : view->heightForWidth(width));
        frame.resize(width + 2 * margin, view->height() + 2 * margin);
        frame.show();
        QApplication::processEvents();
    }
    return frame.grab().save(path);
}

// A journal in memory on `today` at noon, filled by `sample`, and settings in
// a temporary folder.
struct Journal {
    Journal(const QDate& today, void (*sample)(Store&)) : clock{QDateTime(today, QTime(12, 0)).toMSecsSinceEpoch()}
    {
        sample(store);
    }

    FakeClock clock;
    QTemporaryDir tmp;
    Store store{QString()};
    Settings settings{tmp.filePath(QStringLiteral("settings.json"))};
};

} // namespace kirro::gallery
