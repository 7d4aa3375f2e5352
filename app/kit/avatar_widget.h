#pragma once
// The pop-out circle (a picture with a transparent ground standing in a
// lilac circle, its upper part rising over the ring), the user's avatar and
// the choice between the two default characters.

#include "kit/motion.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace kirro {

// Gives the encoded picture; runs in a worker and throws when it cannot.
using BytesLoader = std::function<QByteArray()>;

struct PopOutPicture {
    QImage image;
    std::optional<QRect> bounds;
};

// The picture decoded 256 px wide (first frame) with the bounds of its
// visible pixels; none when the bytes are no image.
std::optional<PopOutPicture> decodePopOut(const QByteArray& bytes);

class PopOut : public QWidget {
    Q_OBJECT
public:
    // Loading starts once, here; another picture needs another PopOut.
    PopOut(BytesLoader load, qreal size, QWidget* parent = nullptr);
    qreal diameter() const { return size_; }
    bool hasPicture() const { return picture_.has_value(); }
    bool loading() const { return loading_; }
    const std::optional<PopOutPicture>& picture() const { return picture_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static BytesLoader fileLoader(const QString& path);
    // An asset named "assets/…" or relative to the assets folder.
    static BytesLoader assetLoader(const QString& asset);

signals:
    // The load ended, with or without a picture.
    void settled();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal size_;
    bool loading_ = true;
    std::optional<PopOutPicture> picture_;
};

// Sticker file if it exists, else the waiting photo, else the asset; the
// choice is made again at every set().
class Avatar : public QWidget {
    Q_OBJECT
public:
    enum class Source { sticker, photo, asset };

    Avatar(const QString& asset, qreal size, const QString& sticker = {}, const QString& photo = {},
           QWidget* parent = nullptr);
    void set(const QString& asset, qreal size, const QString& sticker, const QString& photo);
    Source source() const { return source_; }
    // The pop-out shown for a sticker or an asset.
    PopOut* popOut() const { return popOut_; }
    // The photo shown in photo mode (null until decoded).
    const QImage& photo() const { return photo_; }
    // A picture is still being read or decoded.
    bool loading() const { return photoLoading_ || (popOut_ && popOut_->loading()); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A pop-out finished loading or a photo was decoded.
    void settled();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void showPopOut(const QString& identity, BytesLoader load);
    void showPhoto(const QString& path);
    void dropPopOut();
    qreal size_ = 0;
    Source source_ = Source::asset;
    QString identity_;
    QPointer<PopOut> popOut_;
    QImage photo_;
    QString photoIdentity_;
    bool photoLoading_ = false;
};

// "m" and "f", each an avatar in a box that is lavender with a violet ring
// when chosen. A tap reports the key, also the chosen one's.
class DefaultAvatarPicker : public QWidget {
    Q_OBJECT
public:
    DefaultAvatarPicker(const QString& value, std::function<void(const QString&)> onPick, qreal size = 44,
                        QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return value_; }
    void setOnPick(std::function<void(const QString&)> f) { onPick_ = std::move(f); }
    QWidget* choice(const QString& key) const;
    static QString assetOf(const QString& key);

private:
    class Choice;
    QString value_;
    std::function<void(const QString&)> onPick_;
    Choice* choices_[2];
};

} // namespace kirro
