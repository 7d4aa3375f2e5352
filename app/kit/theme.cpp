#include "kit/theme.h"

#include "store/i18n.h"
#include "platform/font_config_copy.h"
#include "platform/platform.h"

#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QtMath>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace kirro {

namespace {
// True once the kit's font folder is among fontconfig's fonts.
std::shared_future<bool>& fontSetup()
{
    static std::shared_future<bool> setup;
    return setup;
}

// The font worker, which goes on to write the copy of fontconfig's
// configuration once the set-up is handed over.
std::future<void>& fontWorker()
{
    static std::future<void> worker;
    return worker;
}

// Set once loadKitFonts() has run: from then on the installed families
// are looked up in a font database that is already listed.
std::atomic<bool>& kitFontsIn()
{
    static std::atomic<bool> in{false};
    return in;
}

// Whether the font worker may list the fonts for Qt (the application
// object exists), set once by listKitFonts().
std::promise<bool>& listing()
{
    static std::promise<bool> may;
    return may;
}

// Whether Qt's list holds the kit's family, asked of the list itself:
// hasFamily() first runs the name through fontconfig's substitution rules
// (most of a millisecond), which a family named in full does not need.
bool kitFamilyListed()
{
    const QString name = QString::fromLatin1(kFontFamily);
    const QString withFoundry = name + QLatin1String(" [");
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.cbegin(), families.cend(), [&](const QString& f) {
        return f.compare(name, Qt::CaseInsensitive) == 0 || f.startsWith(withFoundry, Qt::CaseInsensitive);
    });
}
} // namespace

void beginFontSetup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The copy of the system's configuration may replace fontconfig's
        // only while nothing has reached fontconfig: before the application
        // object, nothing has.
        const bool early = !QCoreApplication::instance();
        // Qt's own set-up calls FcInit() again and finds it done; without
        // a worker it does all of it itself.
        auto done = std::make_shared<std::promise<bool>>();
        fontSetup() = done->get_future().share();
        try {
            fontWorker() = std::async(std::launch::async, [early, done, may = listing().get_future()]() mutable {
                const QString copy = fontConfigCopyPath();
                bool fromCopy = false;
                bool listed = false;
                QByteArray dir;
                try {
                    fromCopy = early && useFontConfigCopy(copy);
                    if (!fromCopy) FcInit();
                    // Added before Qt lists the installed fonts, the kit's folder is
                    // listed with them. Fontconfig keeps a cache of the folder, so
                    // only a first start reads its files: handed to Qt one by one,
                    // every file was read again on each start.
                    dir = QFile::encodeName(assetPath(QStringLiteral("fonts")));
                    const bool added =
                        FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(dir.constData())) == FcTrue;
                    // Listed here, right after the set-up it needs: each hand-over to
                    // another waiting thread costs the start a wake-up. Never waits
                    // for good on an application object that is not made.
                    listed = added && may.wait_for(std::chrono::seconds(5)) == std::future_status::ready && may.get();
                    if (listed) kitFamilyListed();
                    done->set_value(added);
                } catch (...) {
                    done->set_exception(std::current_exception());
                    return;
                }
                // Once the set-up is handed over, the next start's copy is written
                // from the files this one read (a short run that lists nothing
                // leaves it).
                if (listed && !fromCopy) saveFontConfigCopy(copy, dir);
            });
        } catch (const std::system_error&) {
            fontSetup() = {};
        }
    });
}

void listKitFonts(bool list)
{
    static std::once_flag once;
    std::call_once(once, [list] {
        listing().set_value(list);
        // A copy still being written ends before Qt's own teardown: the
        // application object waits for it as it goes.
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                if (fontWorker().valid()) fontWorker().wait();
            });
    });
}

bool loadKitFonts()
{
    static const bool loaded = [] {
        // The early set-up ends first (two at once would each read the whole
        // configuration); the kit's folder it added is then in Qt's list.
        if (fontSetup().valid() && fontSetup().get() && kitFamilyListed())
            return true;
        // Without that set-up, or when Qt listed the fonts before it ended,
        // Qt reads the files itself.
        QDir dir(assetPath("fonts"));
        bool any = false;
        for (const QString& f : dir.entryList({"*.ttf"}, QDir::Files))
            any = QFontDatabase::addApplicationFont(dir.filePath(f)) >= 0 || any;
        return any;
    }();
    kitFontsIn().store(true, std::memory_order_release);
    return loaded;
}

QStringList fontFallbackFor(const QString& code)
{
    // The designed lists name the Mac's families; Noto CJK stands in here
    // for the CJK languages. The Latin languages name no Noto face: Qt opens
    // every family of the list that a missing glyph (a dash, an arrow) sends
    // it to, and a CJK face costs megabytes; a CJK character typed into a
    // Latin interface still finds one through fontconfig's own fallback.
    if (code == "ja") return {"Hiragino Sans", "PingFang SC", "Noto Sans CJK JP"};
    if (code == "zh-Hant") return {"PingFang TC", "PingFang SC", "Noto Sans CJK TC"};
    if (code == "ko") return {"Apple SD Gothic Neo", "PingFang SC", "Noto Sans CJK KR"};
    if (code == "zh-Hans") return {"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC"};
    if (code == "ru" || code == "uk") return {};
    return {"PingFang SC", "Hiragino Sans GB"};
}

QString uiLanguageCode()
{
    return currentLanguage().code;
}

QStringList fontFallback() { return fontFallbackFor(uiLanguageCode()); }

namespace {
// The families of the list that the font database holds, in the list's order.
QStringList installedFamilies(const QStringList& families)
{
    if (families.isEmpty()) return {};
    QSet<QString> here;
    for (const QString& listed : QFontDatabase::families()) {
        // A family some foundries share is listed once per foundry, as
        // "Family [Foundry]".
        const qsizetype foundry = listed.indexOf(QLatin1String(" ["));
        here.insert((foundry < 0 ? listed : listed.left(foundry)).toCaseFolded());
    }
    QStringList out;
    for (const QString& f : families)
        if (here.contains(f.toCaseFolded())) out << f;
    return out;
}

struct FontKey {
    QStringList families;
    qreal size;
    int weight;
    qreal letterSpacing;
    bool operator==(const FontKey&) const = default;
};

size_t qHash(const FontKey& k, size_t seed = 0) { return qHashMulti(seed, k.families, k.size, k.weight, k.letterSpacing); }
} // namespace

QFont TextStyle::font() const
{
    // A new QFont looks its font engine up again on first use; a copy of one
    // already used shares it. Every paint asks for the same few styles.
    // Properties left unset come from the application's font: the copies
    // are made again when it changes.
    // Never destroyed: a font let go after the application is gone would
    // reach for font engines already freed.
    struct Made {
        QHash<FontKey, QFont> fonts;
        QHash<QStringList, QStringList> installed;
        QFont app;
        bool listed = false;
    };
    thread_local Made* const made = new Made;
    const QFont app = qGuiApp ? QGuiApplication::font() : QFont();
    const bool listed = kitFontsIn().load(std::memory_order_acquire);
    if (!(app == made->app) || app.resolveMask() != made->app.resolveMask() || listed != made->listed) {
        made->fonts.clear();
        made->app = app;
        made->listed = listed;
    }
    FontKey key{families, size, weight, letterSpacing};
    auto it = made->fonts.constFind(key);
    if (it != made->fonts.constEnd()) return *it;
    QFont f;
    QStringList fam{QString::fromLatin1(kFontFamily)};
    // Only the fallbacks installed here. With any fallback named, Qt asks
    // fontconfig for its whole fallback order (a sort of every installed
    // font) as soon as the first text is measured; without, only once a
    // character the kit's face lacks needs it. The designed lists name the
    // Mac's families, which are seldom here. Fonts made before the kit's
    // fonts are in (the start's, before any text is measured) keep the
    // whole list: looking it up then would list the fonts early.
    if (listed) {
        auto inst = made->installed.constFind(families);
        if (inst == made->installed.constEnd()) inst = made->installed.insert(families, installedFamilies(families));
        fam += *inst;
    } else {
        fam += families;
    }
    f.setFamilies(fam);
    f.setPixelSize(std::max(1, qRound(size)));
    // Pixel sizes are whole numbers; keep fractional sizes exact.
    if (std::abs(size - qRound(size)) > 1e-6) f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Sizes animate through many values; those are not kept.
    if (made->fonts.size() < 256) made->fonts.insert(std::move(key), f);
    return f;
}

qreal TextStyle::baseline(qreal top) const
{
    QFontMetricsF fm(font());
    const qreal glyphs = fm.ascent() + fm.descent();
    return top + (lineHeight() - glyphs) / 2 + fm.ascent();
}

TextStyle t(qreal size, int weight, QColor color)
{
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.color = color;
    s.families = fontFallback();
    return s;
}

TextStyle h1Style()
{
    TextStyle s = t(56, 800);
    s.height = 1.0;
    s.letterSpacing = -2;
    return s;
}
TextStyle captionStyle(QColor c) { return t(13, 600, c); }
TextStyle weekdayStyle(QColor c) { return captionStyle(c); }
TextStyle eyebrowStyle(QColor c)
{
    TextStyle s = t(14, 800, c);
    s.letterSpacing = 1.0;
    return s;
}
TextStyle numberStyle(QColor c)
{
    TextStyle s = t(20, 800, c);
    s.height = 1.1;
    return s;
}
TextStyle labelStyle(QColor c)
{
    TextStyle s = t(12, 800, c);
    s.letterSpacing = 0.8;
    return s;
}
TextStyle microStyle(QColor c) { return t(11, 800, c); }

RRect RRect::shrunk(qreal d) const
{
    QRectF r = rect.adjusted(d, d, -d, -d);
    if (r.width() < 0) r.setWidth(0);
    if (r.height() < 0) r.setHeight(0);
    return {r, std::max<qreal>(0, radius - d)};
}

QPainterPath RRect::path() const
{
    QPainterPath p;
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0) p.addRect(rect);
    else p.addRoundedRect(rect, r, r);
    return p;
}

bool RRect::contains(QPointF pt) const
{
    if (!rect.contains(pt)) return false;
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0) return true;
    // Distance from the nearest corner centre when the point sits in a corner square.
    const qreal cx = std::clamp(pt.x(), rect.left() + r, rect.right() - r);
    const qreal cy = std::clamp(pt.y(), rect.top() + r, rect.bottom() - r);
    const qreal dx = pt.x() - cx, dy = pt.y() - cy;
    return dx * dx + dy * dy <= r * r;
}

RRect InkBox::shape(const QRectF& r) const
{
    if (circle) {
        const qreal side = std::min(r.width(), r.height());
        QRectF sq(0, 0, side, side);
        sq.moveCenter(r.center());
        return {sq, side / 2};
    }
    return {r, radius};
}

QMarginsF InkBox::padding() const
{
    if (!padded) return {};
    return {borderWidth, borderWidth, borderWidth, borderWidth};
}

bool InkBox::hitTest(QSizeF size, QPointF point) const
{
    return shape(QRectF(QPointF(0, 0), size)).contains(point);
}

namespace {

// Three box blurs approximate a Gaussian of the given sigma.
void blurAlpha(QImage& img, qreal sigma)
{
    if (sigma <= 0) return;
    const int r = std::max(1, int(std::round(sigma * 0.9)));
    const int w = img.width(), h = img.height();
    std::vector<int> a(size_t(w) * h), tmp(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = qAlpha(line[x]);
    }
    auto pass = [&](std::vector<int>& src, std::vector<int>& dst, bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        for (int j = 0; j < m; ++j) {
            int sum = 0;
            auto at = [&](int i) {
                i = std::clamp(i, -1, n);
                if (i < 0 || i >= n) return 0;
                return horizontal ? src[size_t(j) * w + i] : src[size_t(i) * w + j];
            };
            for (int i = -r; i <= r; ++i) sum += at(i);
            for (int i = 0; i < n; ++i) {
                (horizontal ? dst[size_t(j) * w + i] : dst[size_t(i) * w + j]) = sum / (2 * r + 1);
                sum += at(i + r + 1) - at(i - r);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(a, tmp, true);
        pass(tmp, a, false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QColor c = QColor::fromRgba(line[x]);
            line[x] = qRgba(c.red(), c.green(), c.blue(), std::clamp(a[size_t(y) * w + x], 0, 255));
        }
    }
}

void paintSoftShadow(QPainter& p, const RRect& s, const BoxShadow& sh)
{
    RRect g = s.shrunk(-sh.spread).translated(sh.offset.x(), sh.offset.y());
    if (sh.blur <= 0) {
        p.fillPath(g.path(), sh.color);
        return;
    }
    // The usual box-shadow convention: sigma = blur * 0.57735 + 0.5.
    const qreal sigma = sh.blur * 0.57735 + 0.5;
    const int pad = int(std::ceil(sigma * 3));
    QRectF area = g.rect.adjusted(-pad, -pad, pad, pad);
    // Only the part being painted, with the margin its blur reads from: a
    // box as tall as a long text would otherwise blur a huge image.
    std::optional<QRectF> shown;
    if (const QPaintEngine* e = p.paintEngine(); e && !e->systemClip().isEmpty()) {
        bool invertible = false;
        const QTransform back = p.deviceTransform().inverted(&invertible);
        if (invertible) shown = back.mapRect(QRectF(e->systemClip().boundingRect()));
    }
    if (p.hasClipping()) shown = shown ? *shown & p.clipBoundingRect() : p.clipBoundingRect();
    if (shown) {
        const QRectF want = area & shown->adjusted(-pad, -pad, pad, pad);
        if (want.isEmpty()) return;
        // On the same pixel grid as the whole box's image.
        const QPointF o = area.topLeft();
        area = QRectF(QPointF(o.x() + std::floor(want.left() - o.x()), o.y() + std::floor(want.top() - o.y())),
                      QPointF(o.x() + std::ceil(want.right() - o.x()), o.y() + std::ceil(want.bottom() - o.y())));
    }
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The blurred image depends only on the shape's size and the part of it
    // painted, not on where it stands: a card repaints with the image it
    // blurred before.
    const QPointF within = area.topLeft() - g.rect.topLeft();
    const QString key = QStringLiteral("shadow:%1:%2:%3:%4:%5:%6")
                            .arg(g.rect.width())
                            .arg(g.rect.height())
                            .arg(g.radius)
                            .arg(sh.color.rgba())
                            .arg(sigma)
                            .arg(dpr)
                        + QStringLiteral(":%1:%2:%3:%4").arg(within.x()).arg(within.y()).arg(area.width()).arg(area.height());
    static QCache<QString, QImage> blurred(4 << 20); // bytes
    if (const QImage* hit = blurred.object(key)) {
        p.drawImage(area.topLeft(), *hit);
        return;
    }
    QImage img((area.size() * dpr).toSize(), QImage::Format_ARGB32);
    if (img.isNull()) return;
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(dpr, dpr);
        ip.translate(-area.topLeft());
        QColor opaque = sh.color;
        ip.fillPath(g.path(), opaque);
    }
    blurAlpha(img, sigma * dpr);
    img.setDevicePixelRatio(dpr);
    p.drawImage(area.topLeft(), img);
    const qsizetype bytes = img.sizeInBytes();
    blurred.insert(key, new QImage(std::move(img)), bytes);
}

} // namespace

void InkBox::paint(QPainter& p, const QRectF& r) const
{
    const RRect s = shape(r);
    // A repaint that stays inside the flat middle of an opaque fill (a
    // child's update) is that colour alone: filling the shadow, ring and fill
    // outlines around it is the most of a card's repaint, all clipped away.
    if (color.alpha() == 255 && p.opacity() == 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver
        && p.paintEngine()) {
        const QRegion clip = p.paintEngine()->systemClip();
        const QTransform t = p.deviceTransform();
        if (!clip.isEmpty() && t.type() <= QTransform::TxScale) {
            // The middle is two bands: between the ring's sides, clear of the
            // corners above and below, and the other way round. A pixel's
            // margin for the outlines' antialiased edges.
            const qreal in = std::max(s.radius, borderWidth);
            const QRectF wide = t.mapRect(s.rect.adjusted(borderWidth, in, -borderWidth, -in)).adjusted(1, 1, -1, -1);
            const QRectF tall = t.mapRect(s.rect.adjusted(in, borderWidth, -in, -borderWidth)).adjusted(1, 1, -1, -1);
            bool inside = true;
            for (const QRect& c : clip) inside = inside && (wide.contains(QRectF(c)) || tall.contains(QRectF(c)));
            if (inside) {
                p.fillRect(s.rect.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth), color);
                return;
            }
        }
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (drop != 0) p.fillPath(s.translated(0, drop).path(), shadowColor);
    if (shadow) paintSoftShadow(p, s, *shadow);
    if (borderWidth <= 0) {
        p.fillPath(s.path(), color);
    } else if (color.alpha() == 255) {
        p.fillPath(s.path(), borderColor);
        p.fillPath(s.shrunk(borderWidth).path(), color);
    } else {
        if (color.alpha() > 0) p.fillPath(s.shrunk(borderWidth / 2).path(), color);
        QPainterPath ring = s.path();
        ring.addPath(s.shrunk(borderWidth).path());
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, borderColor);
    }
    p.restore();
}

QColor mixColor(const QColor& a, const QColor& b, qreal t)
{
    auto ch = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}

InkBox InkBox::lerp(const InkBox& a, const InkBox& b, qreal t)
{
    auto num = [t](qreal x, qreal y) { return x + (y - x) * t; };
    InkBox r;
    r.color = mixColor(a.color, b.color, t);
    r.borderColor = mixColor(a.borderColor, b.borderColor, t);
    r.shadowColor = mixColor(a.shadowColor, b.shadowColor, t);
    r.radius = num(a.radius, b.radius);
    r.borderWidth = num(a.borderWidth, b.borderWidth);
    r.drop = num(a.drop, b.drop);
    r.circle = t < 0.5 ? a.circle : b.circle;
    r.padded = t < 0.5 ? a.padded : b.padded;
    if (a.shadow || b.shadow) {
        // A missing shadow is the other one shrunk to nothing.
        auto none = [](const BoxShadow& s) { return BoxShadow{QColor(s.color.red(), s.color.green(), s.color.blue(), 0), {}, 0, 0}; };
        const BoxShadow sa = a.shadow ? *a.shadow : none(*b.shadow);
        const BoxShadow sb = b.shadow ? *b.shadow : none(*a.shadow);
        r.shadow = BoxShadow{mixColor(sa.color, sb.color, t),
                             QPointF(num(sa.offset.x(), sb.offset.x()), num(sa.offset.y(), sb.offset.y())),
                             std::max<qreal>(0, num(sa.blur, sb.blur)), num(sa.spread, sb.spread)};
    }
    return r;
}

std::optional<InkBox> lerpDecoration(const std::optional<InkBox>& a, const std::optional<InkBox>& b, qreal t)
{
    if (a && b) return InkBox::lerp(*a, *b, t);
    return t < 0.5 ? a : b;
}

size_t qHash(const InkBox& b, size_t seed)
{
    QtPrivate::QHashCombine c;
    seed = c(seed, b.color.rgba());
    seed = c(seed, b.borderColor.rgba());
    seed = c(seed, b.shadowColor.rgba());
    seed = c(seed, b.radius);
    seed = c(seed, b.borderWidth);
    seed = c(seed, b.drop);
    seed = c(seed, b.circle);
    seed = c(seed, b.padded);
    if (b.shadow) {
        seed = c(seed, b.shadow->color.rgba());
        seed = c(seed, b.shadow->offset.x());
        seed = c(seed, b.shadow->offset.y());
        seed = c(seed, b.shadow->blur);
        seed = c(seed, b.shadow->spread);
    }
    return seed;
}

} // namespace kirro
