#include "onboarding/onboarding_sprite_view.h"

#include "kit/ui.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <webp/decode.h>

namespace kirro {

std::optional<SpriteStrip> spriteStrip(const QString& name)
{
    static const SpriteStrip table[] = {
        {QStringLiteral("kirr"), 8, 960, 3200},
        {QStringLiteral("work"), 8, 900, 900},
        {QStringLiteral("eat"), 8, 1600, 1600},
        {QStringLiteral("train"), 7, 1250, 1250},
    };
    for (const SpriteStrip& s : table)
        if (s.name == name) return s;
    return std::nullopt;
}

int spriteFrame(const SpriteStrip& strip, qreal turn)
{
    const qreal elapsed = turn * strip.turnMs;
    if (elapsed >= strip.playMs) return 0;
    return std::clamp(int(std::floor(elapsed / strip.playMs * strip.frames)), 0, strip.frames - 1);
}

QImage decodeStrip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data, size_t(bytes.size()), &config.input) != VP8_STATUS_OK)
        return {};
    QImage image(config.input.width, config.input.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // Premultiplied, in the byte order of the image's 32-bit pixels.
    config.output.colorspace = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? MODE_bgrA : MODE_Argb;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const bool ok = WebPDecode(data, size_t(bytes.size()), &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return ok ? image : QImage();
}

namespace {
// One worker for the strips. It goes with the application object, which
// waits for a decode still running (a pool left to the program's exit
// waited there for decodes that could no longer start), and before Qt's own
// pool, which a decode converts its image on: as a child of the application
// it outlived that pool, and a quit during a decode hung or crashed.
QThreadPool* stripDecoder()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(qApp);
        pool->setMaxThreadCount(1);
        qAddPostRoutine([] { delete pool.data(); });
    }
    return pool;
}
} // namespace

SpriteImage* Sprite::load(const QString& name)
{
    // Entries live as long as the application, failed ones too (not
    // retried); the application frees them when it goes.
    static QHash<QString, SpriteImage*> images;
    if (SpriteImage* hit = images.value(name)) return hit;
    auto* entry = new SpriteImage;
    entry->moveToThread(qApp->thread());
    entry->setParent(qApp);
    QObject::connect(entry, &QObject::destroyed, [name] { images.remove(name); });
    images.insert(name, entry);
    const QString path = assetPath(QStringLiteral("mascot/") + name + QStringLiteral("-sprite.webp"));
    auto* watcher = new QFutureWatcher<QImage>(entry);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, entry, [entry, watcher] {
        entry->image_ = watcher->result();
        entry->finished_ = true;
        watcher->deleteLater();
        emit entry->loaded();
    });
    // The strips decode one after another on a worker of their own: side by
    // side, each on its own worker, every decoder's buffers stayed in that
    // worker's heap, about 2 MB more at the peak. A sprite that paints
    // before its strip is in runs a decode still queued itself (wait()).
    entry->decode_ = QtConcurrent::run(stripDecoder(), [path] { return decodeStrip(path); });
    watcher->setFuture(entry->decode_);
    return entry;
}

void SpriteImage::wait()
{
    if (finished_ || !decode_.isValid()) return;
    // The watcher's later report finds the same image.
    image_ = decode_.result();
    finished_ = true;
}

void Sprite::preload()
{
    for (const char* n : {"kirr", "work", "eat", "train"}) load(QString::fromLatin1(n));
}

Sprite::Sprite(const QString& name, qreal size, bool animate, QWidget* parent)
    : QWidget(parent), strip_(spriteStrip(name).value_or(SpriteStrip{name, 1, 1, 1})), size_(size), animate_(animate)
{
    setFixedSize(int(size), int(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clock_.setOnFrame([this] { onTick(); });
    clock_.setOnFinished([this] {
        if (animate_ && !reducedMotion()) QTimer::singleShot(0, this, [this] { run(); });
    });
    take(load(strip_.name));
    run();
}

void Sprite::take(SpriteImage* entry)
{
    if (entry->finished()) {
        if (!entry->image().isNull()) image_ = entry->image();
        update();
        return;
    }
    QPointer<Sprite> self(this);
    connect(entry, &SpriteImage::loaded, this, [self, entry] {
        if (!self || entry != load(self->strip_.name)) return;
        if (!entry->image().isNull()) self->image_ = entry->image();
        self->update();
    }, Qt::SingleShotConnection);
}

void Sprite::setName(const QString& name)
{
    if (name == strip_.name) return;
    strip_ = spriteStrip(name).value_or(SpriteStrip{name, 1, 1, 1});
    take(load(name));
    clock_.jumpTo(0);
    frame_ = 0;
    run();
}

void Sprite::setAnimate(bool on)
{
    animate_ = on;
    run();
}

void Sprite::run()
{
    if (animate_ && !reducedMotion()) {
        if (!clock_.running()) {
            clock_.jumpTo(0);
            clock_.animateTo(1, strip_.turnMs, linearCurve());
        }
    } else {
        clock_.jumpTo(0);
        if (frame_ != 0) {
            frame_ = 0;
            update();
        }
    }
}

void Sprite::onTick()
{
    const int f = spriteFrame(strip_, clock_.value());
    if (f == frame_) return;
    frame_ = f;
    update();
}

void Sprite::paintEvent(QPaintEvent*)
{
    // A frame shows the sprite whole: one that paints before its decode is
    // in (the greeting's mascot, decoded beside the greeting's layout) waits
    // for it rather than popping in a frame later.
    if (image_.isNull()) {
        SpriteImage* entry = load(strip_.name);
        entry->wait();
        image_ = entry->image();
    }
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int h = image_.height();
    p.drawImage(QRectF(rect()), image_, QRectF(frame_ * h, 0, h, h));
}


} // namespace kirro
