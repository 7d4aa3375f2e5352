// Renders the kit's widgets into one PNG, to look at them side by side:
//   kit_gallery docs/screenshots/kit.png
#include "kit/avatar_widget.h"
#include "kit/overlay_widget.h"
#include "kit/page_widget.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "base/clock.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

using namespace kirro;

namespace {

// Lays the parts out from left to right, centred vertically, with a trailing stretch that takes up
// the spare width so they keep to the left. The parts become children of the returned widget. That
// widget has no parent yet, so the caller must put it into a layout or otherwise own it.
QWidget* row(std::initializer_list<QWidget*> parts, int spacing = 18)
{
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* p : parts) l->addWidget(p, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

// A stand-in character: a round head over shoulders on a transparent ground.
QString drawCharacter(const QString& path, QColor shirt)
{
    QImage img(200, 240, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(argb(palette::ink), 8));
    p.setBrush(shirt);
    // The shape reaches down to y = 270 in an image 240 high, so the bottom edge cuts it off and
    // its lower corners never show.
    p.drawRoundedRect(QRectF(30, 150, 140, 120), 60, 60);
    p.setBrush(QColor(0xFF, 0xD8, 0xB0));
    p.drawEllipse(QRectF(50, 10, 100, 120));
    // The painter lives until the function returns, so it has to be ended by hand before the image
    // is saved.
    p.end();
    img.save(path);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    // Offscreen lets the program run without a display, and a platform already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIRRO_REDUCED_MOTION", "1");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kit.png");
    // Missing fonts only give a warning; the picture is still rendered, with whatever fonts Qt
    // substitutes.
    if (!loadKitFonts()) std::fprintf(stderr, "kit_gallery: the kit's fonts were not found\n");
    // Declared before page, so the directory with the drawn characters outlives the avatars that
    // load from it.
    QTemporaryDir dir;

    // Lives on the stack and becomes the parent of what is added to its layout, so the widgets
    // made with new below are deleted along with it.
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, argb(palette::bg));
    page.setPalette(pal);
    auto* col = new QVBoxLayout(&page);
    col->setContentsMargins(28, 28, 28, 28);
    col->setSpacing(26);

    auto* title = new TextLabel(QStringLiteral("Week 51"), h1Style());
    auto* stats = row({new StatPill("1,840", "kcal eaten", {}), new StatPill("128 g", "protein", {argb(palette::yellow), argb(palette::ink), false, {}}),
                       new StatPill("3", "workouts this week", {argb(palette::mint), argb(palette::forest), true, {}}),
                       new DiffPill(-120, [](const QString& s) { return s + " kcal"; }),
                       new DiffPill(4, [](const QString& s) { return s + " g"; })},
                      10);
    auto* header = new PageHeader(new DateSticker(today(), -2, argb(palette::yellow)), title,
                                  {new Ticks(7, 3), stats},
                                  {new Pager("week", {}, {}, {}), new LayerSwitch(Layer::food, {})});
    col->addWidget(header);

    auto* check = new Sticker({argb(palette::green), argb(palette::ink), argb(palette::ink), 10, 2, 2, 0, {}, true});
    check->contentLayout()->addWidget(new CheckMark(24));
    Seg<QString>* seg = new Seg<QString>({"Day", "Week", "Month"}, "Week", [](const QString& s) { return s; }, {},
                                         [](const QString&) { return SegColors{argb(palette::violet), Qt::white}; });
    col->addWidget(row({new PageBack("Back", {}), seg, new Toggle(true, {}, "on"), new Toggle(false, {}, "off"),
                        new Kbd("Ctrl+K"), new Flame(32), new Sparkle(26, "#FFD43B"), check}));

    const QString m = drawCharacter(dir.filePath("m.png"), argb(palette::violet));
    const QString f = drawCharacter(dir.filePath("f.png"), argb(palette::orange));
    auto* own = new Avatar(m, 64);
    auto* other = new Avatar(f, 44);
    auto* picker = new DefaultAvatarPicker("f", {});
    col->addWidget(row({own, other, picker}));

    // The width is fixed to match the 1100 of the second window, and the height follows from the
    // content.
    page.resize(1100, page.sizeHint().height());
    page.show();
    // Wait for the pictures to load.
    for (Avatar* a : {own, other}) {
        QSignalSpy spy(a, &Avatar::settled);
        // The pop-out can be used unchecked because these avatars are given no photo, the one
        // source that has none. The wait is skipped when the picture is already there. Its result
        // is ignored, so a load that takes over five seconds does not stop the gallery; that
        // avatar is simply grabbed as it then stands.
        if (!a->popOut()->hasPicture()) spy.wait(5000);
    }
    // Lets pending layout and paint events run before the page is grabbed.
    app.processEvents();

    // A phone sheet over a small window.
    QWidget window;
    window.resize(1100, 260);
    window.setAutoFillBackground(true);
    window.setPalette(pal);
    auto* behind = new TextLabel(QStringLiteral("Behind the sheet"), t(24, 800), &window);
    behind->setGeometry(28, 28, 400, 40);
    window.show();
    // The sheet is opened once its window is shown and sized. The callback builds the card and
    // hands it back for the sheet to present.
    showPhoneSheet(&window, [](Overlay*) {
        auto* card = new Sticker({Qt::white, argb(palette::ink), argb(palette::ink), 26, 4, 2, 0, QMarginsF(20, 16, 20, 16), false});
        card->contentLayout()->addWidget(new TextLabel(QStringLiteral("Pick a day"), t(20, 800)));
        card->contentLayout()->addWidget(new TextLabel(QStringLiteral("A sheet floats at most 480 wide."), captionStyle()));
        return card;
    });
    app.processEvents();

    const QPixmap top = page.grab();
    const QPixmap bottom = window.grab();
    QImage sheet(QSize(std::max(top.width(), bottom.width()), top.height() + bottom.height()) * top.devicePixelRatio(),
                 QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled first; the page colour also covers
    // whatever the two grabs leave free.
    sheet.fill(argb(palette::bg));
    QPainter p(&sheet);
    p.drawPixmap(0, 0, top);
    p.drawPixmap(0, top.height(), bottom);
    // Painting must be finished before the image is saved, and p would otherwise stay active until
    // main returns.
    p.end();
    // save reports failure by its return value, for instance when the target directory does not
    // exist. The exit code of 1 lets a calling script notice.
    if (!sheet.save(out)) {
        std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
