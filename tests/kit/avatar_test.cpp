/*
 * Checks the avatar widgets through their state and the pixels they paint. The Avatar and PopOut
 * tests write small plain-coloured pictures into a temporary directory, pass in their paths and,
 * where the decoded picture matters, run the event loop through waitSettled. After that, shot
 * paints the widget at its size hint onto a transparent image, and near compares single pixels
 * with expected colours. Their sample points assume a 44 x 60 widget with the circle resting on
 * the bottom edge, centred near (22, 37), so new proportions mean new coordinates.
 */
#include "kit/avatar_widget.h"
#include "kit/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Pictures on a transparent ground.
QString writePicture(const QString& path, QSize size, QRect opaque, QColor color, const char* format = "PNG")
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted when it is saved.
    QPainter(&img).fillRect(opaque, color);
    EXPECT_TRUE(img.save(path, format));
    return path;
}

// The paths are built from dir, so dir must stay the first member. The sticker path names no file
// until makeSticker runs, while the asset and the photo exist from the start. The directory goes
// away with the struct, so declare it before the widgets that read from it.
struct Files {
    QTemporaryDir dir;
    QString sticker = dir.filePath("avatar.png");
    QString photo = dir.filePath("avatar-photo");
    QString asset = dir.filePath("default.png");
    Files()
    {
        writePicture(asset, {40, 80}, {10, 0, 20, 80}, Qt::green);
        QImage blue(30, 30, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        // The photo's path has no extension to tell the format from, so the format is named here.
        blue.save(photo, "JPEG");
    }
    void makeSticker() { writePicture(sticker, {40, 80}, {10, 0, 20, 80}, Qt::red); }
};

// Waits for the pending load of a pop-out or avatar.
template <class W>
bool waitSettled(W* w)
{
    // The spy is connected before loading() is asked, so no signal can slip in between. Once the
    // load is over the function returns true without waiting, since no further signal need come.
    QSignalSpy spy(w, &W::settled);
    return !w->loading() || spy.wait(120000); // a hang guard, not a measure
}

// The widget alone on a transparent ground.
QImage shot(QWidget& w)
{
    w.resize(w.sizeHint());
    w.show();
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the window's own background out, so pixels
    // the widget does not paint keep alpha 0. The alpha checks depend on this.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Compares each channel by itself, alpha included: with the default tolerance 255 matches 215 but
// not 214. The slack absorbs smoothed edges and JPEG loss.
bool near(QColor a, QColor b, int tol = 40)
{
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol && std::abs(a.alpha() - b.alpha()) <= tol;
}

} // namespace

TEST(Avatar, ChoosesStickerThenPhotoThenAsset)
{
    Files f;
    f.makeSticker();
    const QString missing = f.dir.filePath("nothing-here");
    struct Case {
        QString sticker, photo;
        Avatar::Source source;
    };
    // The order of preference shows by removing one file at a time: a path to a file that does not
    // exist counts the same as an empty path.
    const Case cases[] = {
        {f.sticker, f.photo, Avatar::Source::sticker},
        {missing, f.photo, Avatar::Source::photo},
        {missing, missing, Avatar::Source::asset},
        {{}, {}, Avatar::Source::asset},
    };
    for (const Case& c : cases) {
        Avatar a(f.asset, 44, c.sticker, c.photo);
        EXPECT_EQ(a.source(), c.source) << c.sticker.toStdString() << " " << c.photo.toStdString();
        EXPECT_EQ(a.sizeHint(), QSize(44, 60)); // 44 x 59.4
        EXPECT_EQ(a.accessibleName(), "Your avatar");
        EXPECT_EQ(a.popOut() != nullptr, c.source != Avatar::Source::photo);
    }
}

TEST(Avatar, ReloadsOnlyWhenTheStickerFileChanges)
{
    Files f;
    f.makeSticker();
    Avatar a(f.asset, 44, f.sticker, {});
    ASSERT_TRUE(waitSettled(&a));
    QPointer<PopOut> first = a.popOut();
    a.set(f.asset, 44, f.sticker, {});
    EXPECT_EQ(a.popOut(), first.data()); // same file, same time: no reload

    QFile file(f.sticker);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The content stays the same and only the modification time moves, so the time alone must
    // cause the reload. A full minute ahead keeps the step clear of coarse file clocks.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    a.set(f.asset, 44, f.sticker, {});
    // Compared while the old pop-out may still await deletion; once it is gone, first is null and
    // the check would prove nothing.
    EXPECT_NE(a.popOut(), first.data());
    // Deferred deletions are not carried out until an event loop handles them, so they are sent by
    // hand before the QPointer is expected to be null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    // Deleting the sticker falls back to the asset.
    QFile::remove(f.sticker);
    a.set(f.asset, 44, f.sticker, {});
    EXPECT_EQ(a.source(), Avatar::Source::asset);
}

TEST(PopOut, TallPictureRisesOverTheRingWideOneStaysInsideBelowTheMiddle)
{
    QTemporaryDir dir;
    const QString tall = writePicture(dir.filePath("tall.png"), {40, 80}, {10, 0, 20, 80}, Qt::red);
    const QString wide = writePicture(dir.filePath("wide.png"), {100, 10}, {0, 0, 100, 10}, Qt::red);
    const QColor red(Qt::red), ink = argb(palette::ink), lilac = argb(palette::lilac);

    PopOut t(PopOut::fileLoader(tall), 44);
    ASSERT_TRUE(waitSettled(&t));
    ASSERT_TRUE(t.hasPicture());
    // The file is only 40 pixels wide, so this width comes from loading and not from the source.
    EXPECT_EQ(t.picture()->image.width(), 256);
    QImage img = shot(t);
    EXPECT_TRUE(near(img.pixelColor(22, 2), red));   // above the circle: the picture stands out
    EXPECT_TRUE(near(img.pixelColor(22, 58), ink));  // the ring at the circle's bottom
    EXPECT_TRUE(near(img.pixelColor(22, 50), red));  // inside the circle
    EXPECT_TRUE(near(img.pixelColor(4, 40), lilac)); // the circle's ground beside it

    PopOut w(PopOut::fileLoader(wide), 44);
    ASSERT_TRUE(waitSettled(&w));
    img = shot(w);
    // A wide picture sits on the circle's bottom, cut to the inside of the ring.
    EXPECT_TRUE(near(img.pixelColor(22, 56), red));
    EXPECT_TRUE(near(img.pixelColor(22, 58), ink));
    EXPECT_EQ(img.pixelColor(1, 57).alpha(), 0);
}

TEST(PopOut, UnreadableBytesLeaveTheEmptyCircle)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    // Alpha 23 of 255 is faint enough to leave the picture without bounds, though it decodes.
    const QString invisible = writePicture(dir.filePath("faint.png"), {20, 20}, {0, 0, 20, 20}, QColor(0, 0, 0, 23));
    struct Case {
        BytesLoader load;
        bool picture;
    };
    const Case cases[] = {
        {PopOut::fileLoader(junk.fileName()), false},
        {PopOut::fileLoader(dir.filePath("missing.png")), false},
        {[]() -> QByteArray { throw std::runtime_error("offline"); }, false},
        {PopOut::fileLoader(invisible), true}, // decoded, but nothing visible to draw
    };
    for (const Case& c : cases) {
        PopOut p(c.load, 44);
        ASSERT_TRUE(waitSettled(&p));
        EXPECT_EQ(p.hasPicture(), c.picture);
        if (p.hasPicture()) {
            EXPECT_FALSE(p.picture()->bounds);
        }
        const QImage img = shot(p);
        // The tolerance is tight to catch the faint picture being drawn: black at alpha 23 would
        // darken a channel of 200 to about 182, which the default of 40 would let pass.
        EXPECT_TRUE(near(img.pixelColor(22, 37), argb(palette::lilac), 2));
        EXPECT_TRUE(near(img.pixelColor(22, 58), argb(palette::ink)));
    }
}

TEST(Avatar, WaitingPhotoIsCutToTheCircle)
{
    Files f;
    Avatar a(f.asset, 44, {}, f.photo);
    ASSERT_EQ(a.source(), Avatar::Source::photo);
    ASSERT_TRUE(waitSettled(&a));
    EXPECT_EQ(a.photo().width(), 132); // decoded at 3 x size
    const QImage img = shot(a);
    EXPECT_TRUE(near(img.pixelColor(22, 37), QColor(Qt::blue)));
    EXPECT_TRUE(near(img.pixelColor(22, 58), argb(palette::ink)));
    EXPECT_EQ(img.pixelColor(1, 17).alpha(), 0); // outside the circle
    EXPECT_EQ(img.pixelColor(22, 5).alpha(), 0); // nothing above it

    // A new photo replaces the old one only once decoded.
    QImage red(30, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(f.photo, "JPEG"));
    QFile file(f.photo);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    a.set(f.asset, 44, {}, f.photo);
    // Checked before the event loop runs again, so the new file's load cannot have been delivered
    // yet and the photo on hand is the earlier one.
    EXPECT_FALSE(a.photo().isNull());
    ASSERT_TRUE(waitSettled(&a));
    EXPECT_TRUE(near(shot(a).pixelColor(22, 37), QColor(Qt::red)));
}

TEST(DefaultAvatarPicker, ShowsTheChoiceAndReportsEveryTap)
{
    QStringList picks;
    DefaultAvatarPicker picker("m", [&](const QString& k) { picks << k; });
    picker.adjustSize();
    picker.show();
    QWidget* m = picker.choice("m");
    QWidget* f = picker.choice("f");
    EXPECT_EQ(m->sizeHint(), QSize(64, 72)); // 44 x 60 avatar in 10/4/10/8 padding
    // QRect::right() is x + width - 1, hence the extra 1: with m at 0 and 64 wide, right() is 63,
    // and f at 76 gives a gap of 12.
    EXPECT_EQ(f->x() - m->geometry().right() - 1, 12);
    EXPECT_EQ(m->accessibleName(), "Default character, him");
    EXPECT_EQ(f->accessibleName(), "Default character, her");

    auto look = [](QWidget* w) {
        // Both points lie at half the height of 72. x = 1 falls on the border and x = 5 in the 10
        // pixel left padding, clear of the avatar.
        const QImage img = shot(*w);
        return std::make_pair(img.pixelColor(1, 36), img.pixelColor(5, 36)); // ring, ground
    };
    struct Case {
        QString value;
        bool mChosen, fChosen;
    };
    // A value that matches neither choice leaves both unchecked.
    const Case cases[] = {{"m", true, false}, {"f", false, true}, {"x", false, false}};
    for (const Case& c : cases) {
        picker.setValue(c.value);
        for (auto [w, chosen] : {std::pair{m, c.mChosen}, std::pair{f, c.fChosen}}) {
            const auto [ring, ground] = look(w);
            EXPECT_TRUE(near(ring, argb(chosen ? palette::violet : palette::line), 8)) << c.value.toStdString();
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            EXPECT_EQ(a->role(), QAccessible::RadioButton);
            EXPECT_EQ(a->state().checked, chosen);
            if (chosen) {
                EXPECT_TRUE(near(ground, argb(palette::lavender), 2));
            } else {
                EXPECT_EQ(ground.alpha(), 0);
            }
        }
    }

    picker.setValue("m");
    QTest::mouseClick(m, Qt::LeftButton);
    QTest::mouseClick(f, Qt::LeftButton);
    // Exactly two entries: a tap on the choice already set is reported too, and the setValue calls
    // above reported nothing.
    EXPECT_EQ(picks, (QStringList{"m", "f"}));
    EXPECT_EQ(picker.value(), "m"); // the owner decides
}
