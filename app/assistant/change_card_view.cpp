#include "assistant/change_card_view.h"

#include "base/clock.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QFontMetricsF>
#include <QCache>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTextLayout>
#include <cmath>
#include <functional>
#include <memory>

namespace kirro {

namespace {

constexpr qreal kPad = 12;
// Added to the height by paintCard and taken off the box in paintEvent, so both must use this one
// value.
constexpr qreal kDrop = 2;
constexpr qreal kBorder = 2;
constexpr QRgb kGrey = 0xFF8E88A8;

struct KindLook {
    QRgb tile;
    QRgb icon;
    // The d attribute of an SVG path; paintIcon wraps it in the element.
    const char* path;
};

KindLook lookOf(ChangeKind k)
{
    switch (k) {
    case ChangeKind::food: return {0xFFFFE3CF, 0xFF8A3300, "M7 3v8M4 3v5a3 3 0 0 0 6 0V3M7 11v10M17 21V3c-2.5 1.5-4 4-4 8h4"};
    case ChangeKind::todo: return {0xFFD6F7E5, 0xFF0B5A35, "m5 12.5 4.5 4.5L19 7"};
    case ChangeKind::note: return {0xFFFFF3A8, 0xFF3A3550, "M12 20h9M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z"};
    case ChangeKind::training: return {0xFFE3DBFF, 0xFF4B2FD6, "M6 7v10M18 7v10M3 10v4M21 10v4M6 12h12"};
    }
    return {0xFFFFFFFF, 0xFF1E1B2E, ""};
}

void paintIcon(QPainter& p, const QString& path, qreal stroke, QColor color, const QRectF& box)
{
    paintStrokeIcon(p, QStringLiteral("<path d=\"%1\"/>").arg(path), stroke, color, box);
}

// The card's text style: size, weight and colour at line height 1.3; struck
// text is grey with a line through it.
TextStyle cardText(bool struck, qreal size = 14, int weight = 700, QColor color = argb(palette::ink))
{
    TextStyle s = t(size, weight, struck ? argb(kGrey) : color);
    s.height = 1.3;
    return s;
}

struct Run {
    QString text;
    TextStyle style;
    bool struck = false;
};

// Where a card's runs come from: laid out anew, or the next of those laid
// out before at the same width.
struct LineSource {
    // Null means nothing is kept and each run is laid out afresh.
    CardLines* kept = nullptr;
    // Position of the next kept layout. It counts calls to runs(), which is why the order of calls
    // must not differ between passes.
    size_t next = 0;
};

// Runs wrapped together in width, each line as tall as the first run's line
// height; painted at top-left when p is given. Returns the height.
qreal runs(QPainter* p, LineSource& src, const QList<Run>& parts, QPointF at, qreal width)
{
    if (parts.isEmpty()) return 0;
    const TextStyle& base = parts.first().style;
    const qreal lh = base.lineHeight();
    // A kept layout is taken by position without comparing text or width. Whoever owns the lines
    // must clear them when the content changes, or old text is drawn.
    if (src.kept && src.next < src.kept->layouts.size()) {
        const QTextLayout& kept = *src.kept->layouts[src.next++];
        if (p) kept.draw(p, at);
        return std::max<qreal>(kept.lineCount() * lh, lh);
    }
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const Run& r : parts) {
        QTextLayout::FormatRange f;
        // Start and length count UTF-16 units of the joined text, so the range is taken before
        // this run is appended.
        f.start = int(text.size());
        f.length = int(r.text.size());
        QFont font = r.style.font();
        font.setStrikeOut(r.struck);
        f.format.setFont(font);
        f.format.setForeground(r.style.color);
        formats << f;
        text += r.text;
    }
    auto made = std::make_shared<QTextLayout>(text, base.font());
    QTextLayout& layout = *made;
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.setFormats(formats);
    const QFontMetricsF fm(base.font());
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A wide value column can leave no room, or less than none; 1 keeps the line width
        // positive.
        line.setLineWidth(std::max<qreal>(1, width));
        // Centres the font's own height within the line height: with lh 18 and ascent plus descent
        // 16, the line starts 1 below y. The first run's font sets this for the whole line.
        line.setPosition(QPointF(0, y + (lh - (fm.ascent() + fm.descent())) / 2));
        y += lh;
    }
    layout.endLayout();
    if (p) layout.draw(p, at);
    if (src.kept) {
        src.kept->layouts.push_back(std::move(made));
        // Moves past the layout just added, so the next call lays out its own text instead of
        // drawing this one again.
        src.next = src.kept->layouts.size();
    }
    // Even without any line the row takes one line height, as in the kept case above.
    return std::max(y, lh);
}

qreal divider(QPainter* p, qreal x, qreal y, qreal w)
{
    if (p) p->fillRect(QRectF(x, y + 8, w, 1.5), argb(palette::line));
    // 8 above, 1.5 for the rule and 8 below; the same whether or not it is painted.
    return 17.5;
}

} // namespace

namespace {
struct PictureKey {
    QString look;
    qreal width, height, dx, dy;
    bool operator==(const PictureKey&) const = default;
};

// Found by QCache through the key's namespace. It must cover no field that operator== leaves out,
// or equal keys could hash apart.
size_t qHash(const PictureKey& k, size_t seed = 0) { return qHashMulti(seed, k.look, k.width, k.height, k.dx, k.dy); }
} // namespace

// look is all that tells two drawings of one size apart, so everything draw depends on, such as a
// colour, must be part of it; otherwise the picture of another drawing appears. draw paints with
// the top left of box as its origin.
void paintKept(QPainter& p, const QString& look, const QRectF& box, const std::function<void(QPainter&)>& draw)
{
    // One picture per look, size and place within the pixel.
    static QCache<PictureKey, QImage> pictures(256);
    const QTransform to = p.deviceTransform();
    const qreal scale = to.m11();
    // Rotated, sheared, mirrored or unevenly scaled painters and empty boxes are drawn directly,
    // since the kept picture handles only one positive scale plus an offset.
    if (to.type() > QTransform::TxScale || scale != to.m22() || scale <= 0 || box.isEmpty()) {
        p.save();
        p.translate(box.topLeft());
        draw(p);
        p.restore();
        return;
    }
    // Drawn whole-pixel aligned, the picture holds the drawing at the same
    // place within the pixel as drawing it directly would.
    const QPointF at = to.map(box.topLeft());
    const QPointF pixel(std::floor(at.x()), std::floor(at.y()));
    // Room for strokes and smoothed edges that reach past the box: a 1.2 wide pen on its edge
    // sticks out by 0.6.
    constexpr int kMargin = 2;
    // Splits the position into whole pixels and a remainder: x 10.25 gives pixel 10 and dx 0.25.
    // Only the remainder is in the key, so the same icon elsewhere can share the picture.
    PictureKey key{look, box.width() * scale, box.height() * scale, at.x() - pixel.x(), at.y() - pixel.y()};
    QImage* picture = pictures.object(key);
    if (!picture) {
        // A width of 34 with dx 0.25 rounds up to 35, and the margins make it 39.
        picture = new QImage(int(std::ceil(key.width + key.dx)) + 2 * kMargin,
                             int(std::ceil(key.height + key.dy)) + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
        picture->fill(Qt::transparent);
        QPainter ip(picture);
        ip.setRenderHints(p.renderHints());
        ip.translate(kMargin + key.dx, kMargin + key.dy);
        ip.scale(scale, scale);
        draw(ip);
        ip.end();
        // The cache takes ownership. At the default cost of 1 against a limit of 256 the new
        // picture is not dropped on insertion, so the pointer stays valid for the draw below.
        pictures.insert(key, picture);
    }
    p.save();
    // The world transform under which the device's own part (the widget's
    // offset, the pixel ratio) leaves device pixels as they are.
    p.setWorldTransform(to.inverted() * p.worldTransform());
    // Steps back by the margin, so that the drawing and not the picture's edge lands on the box.
    p.drawImage(pixel - QPointF(kMargin, kMargin), *picture);
    p.restore();
}

void paintStrokeIcon(QPainter& p, const QString& markup, qreal stroke, QColor color, const QRectF& box)
{
    // Icons are drawn often and change never: one renderer per look, drawn
    // from kept pictures.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString svg = strokeIconSvg(markup, stroke, color);
    auto it = renderers.find(svg);
    if (it == renderers.end()) it = renderers.insert(svg, std::make_shared<QSvgRenderer>(svg.toUtf8()));
    QSvgRenderer* renderer = it->get();
    // The complete SVG text serves as the look, so two icons share a picture only if their markup
    // is identical.
    paintKept(p, svg, box, [&](QPainter& ip) { renderer->render(&ip, QRectF(QPointF(0, 0), box.size())); });
}

// With p null this only measures. Every step that moves y must therefore stay outside the checks
// for p, or the measured height and the painted card drift apart. Passing lines keeps the wrapped
// text for the next call with the same model.
qreal paintCard(QPainter* p, const CardModel& m, qreal width, CardLines* lines)
{
    LineSource src;
    if (lines) {
        // Lines wrapped for another width are useless here. A changed model is not noticed; the
        // caller has to clear the lines for that.
        if (lines->width != width) *lines = CardLines{width, {}};
        src.kept = lines;
    }
    // A width of 300 leaves 300 - 2 * 14 = 272 for the content.
    const qreal inner = std::max<qreal>(40, width - 2 * (kPad + kBorder));
    const qreal left = kPad + kBorder;
    qreal y = kPad + kBorder;
    const KindLook look = lookOf(m.kind);

    // Header: tile, title over subtitle, figure.
    TextStyle titleStyle = t(15, 800);
    titleStyle.height = 1.15;
    TextStyle subStyle = t(12, 600, argb(kGrey));
    subStyle.height = 1.3;
    const TextStyle figureStyle = t(14, 800, argb(m.gone ? kGrey : palette::rust));
    const qreal figureW = m.kcal ? measureText(*m.kcal, figureStyle).width() + 8 : 0;
    const qreal textX = left + 30 + 10;
    // The 40 is the 30 wide tile and the gap of 10. With 272 inside and a figure of 58 the title
    // gets 174.
    const qreal textW = std::max<qreal>(20, inner - 40 - figureW);
    const qreal subH = wrappedHeight(m.subtitle, subStyle, textW);
    // At least as tall as the tile; tile and text block are each centred in this height.
    const qreal headH = std::max<qreal>(30, titleStyle.lineHeight() + subH);
    if (p) {
        const RRect tile{QRectF(left, y + (headH - 30) / 2, 30, 30), 9};
        p->fillPath(tile.path(), argb(look.tile));
        paintIcon(*p, QString::fromLatin1(look.path), 2.4, argb(look.icon),
                  QRectF(tile.rect.center() - QPointF(8.5, 8.5), QSizeF(17, 17)));
        const qreal top = y + (headH - titleStyle.lineHeight() - subH) / 2;
        paintText(*p, QRectF(textX, top, textW, titleStyle.lineHeight()), m.title, titleStyle,
                  Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
        paintText(*p, QRectF(textX, top + titleStyle.lineHeight(), textW, subH), m.subtitle, subStyle,
                  Qt::AlignLeft | Qt::AlignTop, Fit::wrap);
        if (m.kcal)
            paintText(*p, QRectF(left + inner - figureW, y, figureW, headH), *m.kcal, figureStyle,
                      Qt::AlignRight | Qt::AlignVCenter);
    }
    y += headH;

    // Body.
    auto foodRow = [&](const FoodItem& item, bool struck) {
        const TextStyle valueStyle = cardText(struck, 13, 700, argb(palette::muted));
        const QString value = item.kcal ? QString::number(*item.kcal) : QString();
        // The value's column is set aside first, so a long name wraps before reaching it. The
        // value itself stays beside the first line.
        const qreal valueW = item.kcal ? measureText(value, valueStyle).width() + 10 : 0;
        QList<Run> parts{{item.name, cardText(struck), struck}};
        if (!item.amount.isEmpty())
            parts << Run{QStringLiteral("  ") + amountText(item.amount), cardText(struck, 13, 600, argb(kGrey)), struck};
        y += 3;
        const qreal h = runs(p, src, parts, QPointF(left, y), inner - valueW);
        if (p && item.kcal)
            paintText(*p, QRectF(left + inner - valueW, y, valueW, cardText(struck).lineHeight()), value, valueStyle,
                      Qt::AlignRight | Qt::AlignVCenter);
        y += h + 3;
    };
    auto plain = [&](const QString& text, bool struck) {
        y += 3;
        y += runs(p, src, {Run{text, cardText(struck, 14, 600), struck}}, QPointF(left, y), inner) + 3;
    };
    auto todo = [&](const QString& text, bool struck) {
        y += 3;
        if (p) {
            // An edge is made from two fills: this 14 wide box lies 1 inside a 16 wide one, so an
            // unchecked box shows a rim of 1.
            const RRect box{QRectF(left + 1, y + 1.5 + 1, 14, 14), 5};
            if (m.checked) {
                p->fillPath(RRect{QRectF(left, y + 1.5, 16, 16), 5}.path(), argb(palette::green));
                paintIcon(*p, QStringLiteral("m5 12.5 4.5 4.5L19 7"), 3.2, Qt::white,
                          QRectF(left + 2.5, y + 1.5 + 2.5, 11, 11));
            } else {
                p->fillPath(RRect{QRectF(left, y + 1.5, 16, 16), 5}.path(), argb(0xFFB7AEDB));
                p->fillPath(box.path(), Qt::white);
            }
        }
        // The text starts 24 in, past the 16 wide box and a gap of 8, and loses the same amount of
        // width.
        y += runs(p, src, {Run{text, cardText(struck, 14, 600), struck}}, QPointF(left + 24, y), inner - 24) + 3;
    };
    auto exercise = [&](const QString& line, bool struck) {
        const ExerciseParts e = exerciseParts(line);
        QList<Run> parts;
        if (!e.name.isEmpty()) parts << Run{e.name, cardText(struck), struck};
        if (!e.sets.isEmpty())
            parts << Run{QStringLiteral("  ") + e.sets, cardText(struck, 13, 600, argb(palette::muted)), struck};
        // The dot separates the note from the sets; without sets, two spaces set it off from the
        // name.
        if (!e.note.isEmpty())
            parts << Run{(e.sets.isEmpty() ? QStringLiteral("  ") : QStringLiteral(" · ")) + e.note,
                         cardText(struck, 13, 600, argb(kGrey)), struck};
        // runs() gives an empty list no height, so an empty run stands in and the row still takes
        // up a line.
        if (parts.isEmpty()) parts << Run{QString(), cardText(struck), struck};
        y += 3;
        y += runs(p, src, parts, QPointF(left, y), inner) + 3;
    };

    if (!m.lines.isEmpty() || m.before) {
        y += divider(p, left, y, inner);
        if (m.before) {
            // The old state is always struck. A food change without a parsed item falls back to
            // its plain text.
            if (m.kind == ChangeKind::food && m.beforeItem) foodRow(*m.beforeItem, true);
            else plain(*m.before, true);
        }
        for (qsizetype i = 0; i < m.lines.size(); ++i) {
            switch (m.kind) {
            // value(i) yields a default item if there are fewer items than lines, where indexing
            // would be out of range.
            case ChangeKind::food: foodRow(m.items.value(i), m.gone); break;
            case ChangeKind::todo: todo(m.lines[i], m.gone); break;
            case ChangeKind::note: plain(m.lines[i], m.gone); break;
            case ChangeKind::training: exercise(m.lines[i], m.gone); break;
            }
        }
    }

    if (m.macros) {
        y += divider(p, left, y, inner);
        struct Entry {
            QString label;
            QRgb dot;
            double grams;
        };
        QList<Entry> entries{{l10n().chatMacroProtein(), 0xFF6D4AFF, m.macros->protein},
                             {l10n().chatMacroCarbs(), 0xFFFFD43B, m.macros->carbs},
                             {l10n().chatMacroFat(), 0xFFFF8F7A, m.macros->fat}};
        // Fiber appears only above zero, while the other three are listed even at zero.
        if (m.macros->fiber.value_or(0) > 0) entries << Entry{l10n().chatMacroFiber(), 0xFF3FBF7F, *m.macros->fiber};
        const TextStyle labelStyle = t(12, 600, argb(kGrey));
        const TextStyle gramStyle = t(12, 800, argb(palette::night));
        const qreal lh = labelStyle.lineHeight();
        qreal x = 0;
        for (const Entry& e : entries) {
            const QString label = e.label + u' ';
            const QString g = l10n().chatMacroGrams(macroGrams(e.grams));
            const qreal lw = measureText(label, labelStyle).width();
            const qreal gw = measureText(g, gramStyle).width();
            const qreal w = 8 + 5 + lw + gw;
            // With 272 inside and entries 90 wide, x runs 0, 104, 208; the third would end at 298
            // and moves to a new row. Testing x > 0 keeps an entry wider than the card from
            // leaving an empty row before it.
            if (x > 0 && x + w > inner) {
                x = 0;
                y += lh + 4;
            }
            if (p) {
                p->save();
                // paintKept copies the painter's hints into a new picture, so smoothing must be on
                // before the call.
                p->setRenderHint(QPainter::Antialiasing);
                // The colour is in the name because it is all that differs between the dots.
                paintKept(*p, QStringLiteral("macro dot %1").arg(e.dot, 0, 16), QRectF(left + x, y + (lh - 8) / 2, 8, 8),
                          [&e](QPainter& dp) {
                              dp.setPen(QPen(argb(palette::ink), 1.2));
                              dp.setBrush(argb(e.dot));
                              dp.drawEllipse(QRectF(0, 0, 8, 8));
                          });
                p->restore();
                paintText(*p, QRectF(left + x + 13, y, lw + 1, lh), label, labelStyle);
                paintText(*p, QRectF(left + x + 13 + lw, y, gw + 1, lh), g, gramStyle);
            }
            x += w + 14;
        }
        // Wrapping adds only the rows before the last, so the last one is added here.
        y += lh;
    }
    // Rounded up so that the conversion to int in heightForWidth cuts nothing off: y at 80.2 plus
    // 16 gives 97.
    return std::ceil(y + kPad + kBorder + kDrop);
}

ChangeCard::ChangeCard(const Change& change, bool undone, QWidget* parent)
    : QWidget(parent), change_(change), undone_(undone)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth, and wrapped text would not get its
    // extra height.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    fade_.setDuration(200);
    fade_.setCurve(linearCurve());
    // A frame of the fade only redraws the kept picture at another opacity.
    fade_.setOnFrame([this] { update(); });
    fade_.value(undone ? 0.45 : 1);
    rebuild();
}

// Reads the clock once, so whatever the model derives from the time stays as it was until the next
// rebuild. All three stores are cleared together since each depends on the model; -1 matches no
// real width and forces a new measurement. The height may differ too, hence updateGeometry.
void ChangeCard::rebuild()
{
    model_ = cardModel(change_, undone_, now());
    setSpokenName(this, model_.title);
    setAccessibleDescription(model_.subtitle + (model_.kcal ? QStringLiteral(" · ") + *model_.kcal : QString()));
    cachedWidth_ = -1;
    lines_ = CardLines();
    picture_ = QPixmap();
    updateGeometry();
    update();
}

void ChangeCard::setUndone(bool undone)
{
    // An unchanged state returns early and keeps the lines and the picture.
    if (undone == undone_) return;
    undone_ = undone;
    fade_.value(undone ? 0.45 : 1);
    rebuild();
}

QSize ChangeCard::sizeHint() const { return QSize(300, heightForWidth(300)); }

int ChangeCard::heightForWidth(int w) const
{
    if (w != cachedWidth_) {
        cachedWidth_ = w;
        // Measuring also fills lines_, so painting at the same width need not wrap the text again.
        // Asking for another width, as sizeHint does with 300, replaces them, and paintCard then
        // lays out anew.
        cachedHeight_ = int(paintCard(nullptr, model_, w, &lines_));
    }
    return cachedHeight_;
}

void ChangeCard::paintEvent(QPaintEvent*)
{
    // Laying out the lines is the costly part: the card keeps its picture
    // until its size or its state changes.
    const qreal dpr = devicePixelRatioF();
    // Sizes are compared in device pixels: 300 by 100 at ratio 1.5 is 450 by 150. The check and
    // the creation use the same expression, so rounding at odd ratios does not cause a redraw each
    // time.
    if (picture_.isNull() || picture_.size() != size() * dpr || picture_.devicePixelRatio() != dpr) {
        picture_ = QPixmap(size() * dpr);
        picture_.setDevicePixelRatio(dpr);
        picture_.fill(Qt::transparent);
        QPainter pp(&picture_);
        pp.setRenderHint(QPainter::Antialiasing);
        InkBox box;
        box.color = Qt::white;
        box.radius = 16;
        box.borderWidth = kBorder;
        box.drop = kDrop;
        box.paint(pp, QRectF(0, 0, width(), height() - kDrop));
        paintCard(&pp, model_, width(), &lines_);
    }
    QPainter p(this);
    // Opacity applies to the finished picture, so overlapping parts do not show through one
    // another during the fade.
    p.setOpacity(fade_.value());
    p.drawPixmap(0, 0, picture_);
}

} // namespace kirro
