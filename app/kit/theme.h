#pragma once
// The kit's visual vocabulary: the palette, the text-style factory t(), the
// fonts and the ink box (flat fill, dark ring, hard unblurred shadow).

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <optional>

class QPainter;

namespace kirro {

namespace palette {
inline constexpr QRgb ink = 0xFF1E1B2E;
inline constexpr QRgb muted = 0xFF5B5670;
inline constexpr QRgb violet = 0xFF6D4AFF;
inline constexpr QRgb deepViolet = 0xFF4B2FD6;
inline constexpr QRgb lavender = 0xFFEEE9FF;
inline constexpr QRgb lilac = 0xFFE3DBFF;
inline constexpr QRgb bg = 0xFFF4F1FF;
inline constexpr QRgb line = 0xFFD6D0EC;
inline constexpr QRgb dim = 0xFF8E88A8;
inline constexpr QRgb yellow = 0xFFFFD43B;
inline constexpr QRgb orange = 0xFFFF8A3D;
inline constexpr QRgb green = 0xFF3FBF7F;
inline constexpr QRgb peach = 0xFFFFE3CF;
inline constexpr QRgb rust = 0xFF8A3300;
inline constexpr QRgb mint = 0xFFD7F5E5;
inline constexpr QRgb forest = 0xFF0B5A35;
inline constexpr QRgb night = 0xFF3A3550;
inline constexpr QRgb haze = 0xFFCFC8EA;
inline constexpr QRgb white = 0xFFFFFFFF;
} // namespace palette

inline QColor argb(QRgb v) { return QColor::fromRgba(v); }

// The family the kit's static font files register under.
inline constexpr const char* kFontFamily = "Bricolage Grotesque";

// Starts the system's font set-up (fontconfig's configuration and its list
// of the installed fonts, the slowest step before the first frame) on a
// worker, and adds the kit's font folder to it. Needs no application
// object: called before that object is made, it runs beside its making.
// loadKitFonts() waits for it.
void beginFontSetup();
// Once the application object exists (true), the same worker goes on to
// Qt's list of the installed fonts, so the list is one hand-over away from
// the first text measured; false lets it end without (a run that stops
// early). Only the first call counts.
void listKitFonts(bool list);
// Registers the kit's font files (once). False when none could be loaded.
bool loadKitFonts();

// Fallback families for a UI language code ("ja", "zh-Hant", ...). The Linux
// Noto CJK family for the script follows the designed list.
QStringList fontFallbackFor(const QString& languageCode);
// The fallback list for the current UI language.
QStringList fontFallback();
// The current UI language code; read each time a style is made.
QString uiLanguageCode();

struct TextStyle {
    qreal size = 14;
    int weight = 400;
    QColor color = argb(palette::ink);
    qreal height = 1.25; // line height as a multiple of size
    qreal letterSpacing = 0;
    QStringList families;

    QFont font() const;
    qreal lineHeight() const { return size * height; }
    // Baseline of a line whose box starts at top, the extra leading split
    // evenly above and below the glyphs.
    qreal baseline(qreal top) const;

    TextStyle withColor(QColor c) const { TextStyle s = *this; s.color = c; return s; }
    TextStyle withSize(qreal sz) const { TextStyle s = *this; s.size = sz; return s; }
    bool operator==(const TextStyle&) const = default;
};

TextStyle t(qreal size, int weight = 400, QColor color = argb(palette::ink));

TextStyle h1Style();
TextStyle captionStyle(QColor color = argb(palette::muted));
TextStyle weekdayStyle(QColor color = argb(palette::muted));
TextStyle eyebrowStyle(QColor color = argb(palette::muted));
TextStyle numberStyle(QColor color = argb(palette::ink));
TextStyle labelStyle(QColor color = argb(palette::muted));
TextStyle microStyle(QColor color = argb(palette::muted));

// A rectangle with one corner radius for all corners.
struct RRect {
    QRectF rect;
    qreal radius = 0;

    // Moves every edge in by d and shrinks the radius by d, not below 0.
    RRect shrunk(qreal d) const;
    RRect translated(qreal dx, qreal dy) const { return {rect.translated(dx, dy), radius}; }
    QPainterPath path() const;
    bool contains(QPointF p) const;
    bool operator==(const RRect&) const = default;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
    bool operator==(const BoxShadow&) const = default;
};

struct InkBox {
    QColor color = Qt::white;
    QColor borderColor = argb(palette::ink);
    QColor shadowColor = argb(palette::ink);
    qreal radius = 0;
    qreal borderWidth = 0;
    qreal drop = 0;
    bool circle = false;
    bool padded = false;
    std::optional<BoxShadow> shadow;

    RRect shape(const QRectF& r) const;
    QMarginsF padding() const;
    bool hitTest(QSizeF size, QPointF point) const;
    // Fill, ring and shadows into r; the hard shadow lands below r.
    void paint(QPainter& p, const QRectF& r) const;

    static InkBox lerp(const InkBox& a, const InkBox& b, qreal t);
    bool operator==(const InkBox&) const = default;
};

size_t qHash(const InkBox& b, size_t seed = 0);

// Between an ink box and no decoration there is no blend: the change
// happens at the halfway point.
std::optional<InkBox> lerpDecoration(const std::optional<InkBox>& a, const std::optional<InkBox>& b, qreal t);

QColor mixColor(const QColor& a, const QColor& b, qreal t);

// Degrees to radians with pi taken as 3.14159, as the tilt is specified.
inline qreal tiltRadians(qreal degrees) { return degrees * 3.14159 / 180.0; }

} // namespace kirro
