#pragma once
// The mascot's sprite player: one row of the sprite table, decoded once per
// process off the main thread and played in a square box.

#include "kit/motion.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QFuture>
#include <QWidget>
#include <optional>

namespace kirro {

// One row of the sprite table.
struct SpriteStrip {
    QString name;
    int frames;
    int playMs;
    int turnMs;
};
std::optional<SpriteStrip> spriteStrip(const QString& name);
// The frame shown at a point of the turn (0 to 1).
int spriteFrame(const SpriteStrip& strip, qreal turn);

// A strip file (WebP) decoded by libwebp straight into the premultiplied
// image the sprites paint; a null image when it cannot be read. Qt's image
// reader would first read the metadata of every image plugin while holding
// the toolkit's plugin lock (the window's first accessibility event, at the
// start, queued behind it) and load four libraries beside the start.
QImage decodeStrip(const QString& path);

// The pending or finished decode of one strip, shared by the process.
class SpriteImage : public QObject {
    Q_OBJECT
public:
    bool finished() const { return finished_; }
    const QImage& image() const { return image_; }
    // Blocks until the decode is in (a small strip: a few milliseconds).
    void wait();
signals:
    void loaded();

private:
    friend class Sprite;
    bool finished_ = false;
    QImage image_;
    QFuture<QImage> decode_;
};

// Plays one row of the sprite table in a size × size box.
class Sprite : public QWidget {
    Q_OBJECT
public:
    Sprite(const QString& name, qreal size, bool animate, QWidget* parent = nullptr);
    void setName(const QString& name);
    void setAnimate(bool on);
    QString name() const { return strip_.name; }
    int frame() const { return frame_; }
    bool hasImage() const { return !image_.isNull(); }
    bool ticking() const { return clock_.running(); }

    // Starts every strip's decode that has not started.
    static void preload();
    // The process-wide load of a strip (started on first ask).
    static SpriteImage* load(const QString& name);

    QSize sizeHint() const override { return QSize(int(size_), int(size_)); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void take(SpriteImage* load);
    void run();
    void onTick();
    SpriteStrip strip_;
    qreal size_;
    bool animate_;
    QImage image_;
    int frame_ = 0;
    Anim clock_;
};

} // namespace kirro
