#include "assistant/chat_list_view.h"

#include "assistant/chat_look_view.h"
#include "base/guard.h"

#include <QApplication>
#include <QCache>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <cmath>

namespace kirro {

using chat_look::kSide;

namespace {
// Rows this far beyond the view are made before they show.
constexpr int kOverscan = 250;
constexpr int kGap = 12;

// The style's bar, painted in bands. The raster engine hands a fill taller
// than about a hundred lines to Qt's thread pool; for a bar this narrow,
// waking those threads costs far more than the fill, and the bar is painted
// again on every change of the conversation.
class BandedScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        opt.subControls = QStyle::SC_All;
        // Under the pointer or held the bar shows which part is hot: only
        // the bar's own painting knows that.
        if (underMouse() || isSliderDown() || style()->styleHint(QStyle::SH_ScrollBar_Transient, &opt, this)) {
            QScrollBar::paintEvent(e);
            return;
        }
        opt.activeSubControls = QStyle::SC_None;
        // Each band is painted whole into an image of its own height (a clip
        // on the bar's painter changes how the style's thin edges come out).
        // A band asks the style only for the parts that reach into it: the
        // groove everywhere, the handle and the arrow buttons where they are.
        QPainter p(this);
        const qreal dpr = devicePixelRatioF();
        const QRect dirty = e->rect();
        constexpr int kBand = 64;
        // The style draws a part's edge up to a pixel or two outside its box.
        constexpr int kReach = 3;
        struct Part {
            QStyle::SubControl control;
            QRect box;
        };
        Part parts[3];
        int partCount = 0;
        for (QStyle::SubControl sc : {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine})
            parts[partCount++] = Part{sc, style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, this)};
        const QStyle::SubControls always = QStyle::SC_All & ~(QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarSubLine |
                                                                 QStyle::SC_ScrollBarAddLine);
        // A band is kept by what it shows: a band of groove alone looks the
        // same wherever it lies, a band with the handle or a button the same
        // while they stay where they are (a long conversation followed at
        // the bottom keeps its handle there).
        BandKey key;
        key.bar = opt.rect.size();
        key.dpr = dpr;
        key.state = opt.state;
        key.palette = opt.palette.cacheKey();
        key.direction = opt.direction;
        key.atMin = opt.sliderValue == opt.minimum;
        key.atMax = opt.sliderValue == opt.maximum;
        for (int y = dirty.top(); y <= dirty.bottom(); y += kBand) {
            const int h = std::min(kBand, dirty.bottom() + 1 - y);
            QStyleOptionSlider bandOpt = opt;
            bandOpt.subControls = always;
            key.top = -1;
            key.height = h;
            for (int i = 0; i < partCount; ++i) {
                const QRect& b = parts[i].box;
                const bool in = b.isValid() && b.top() - kReach < y + h && b.bottom() + kReach >= y;
                key.parts[i] = in ? b : QRect();
                if (in) {
                    bandOpt.subControls |= parts[i].control;
                    key.top = y;
                }
            }
            if (const QImage* kept = bands_.object(key)) {
                p.drawImage(QPoint(0, y), *kept);
                continue;
            }
            auto* band = new QImage(QSize(width(), h) * dpr, QImage::Format_ARGB32_Premultiplied);
            band->setDevicePixelRatio(dpr);
            band->fill(Qt::transparent);
            QPainter bp(band);
            bp.translate(0, -y);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &bandOpt, &bp, this);
            bp.end();
            p.drawImage(QPoint(0, y), *band);
            bands_.insert(key, band);
        }
    }

private:
    struct BandKey {
        QSize bar;
        int top = -1; // -1: groove alone, wherever it lies
        int height = 0;
        QRect parts[3];
        qreal dpr = 0;
        QStyle::State state;
        qint64 palette = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool atMin = false, atMax = false;
        bool operator==(const BandKey&) const = default;
        friend size_t qHash(const BandKey& k, size_t seed = 0)
        {
            return qHashMulti(seed, k.top, k.height, k.parts[0].top(), k.parts[0].bottom(), k.bar.height(), k.palette);
        }
    };
    QCache<BandKey, QImage> bands_{24};
};

} // namespace

ChatList::ChatList(Builder build, Estimate estimate, QWidget* parent)
    : QScrollArea(parent), build_(std::move(build)), estimate_(std::move(estimate))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    canvas_ = new QWidget;
    setWidget(canvas_);
    // setWidget turns the background on; the card's lavender shows through.
    canvas_->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int v) { guarded("chat scroll", [this, v] { scrolled(v); }); });
}

void ChatList::setRows(int count, ChatRow* thinking)
{
    while (rows_.size() < count) rows_ << QPointer<ChatRow>();
    thinking_ = thinking;
}

void ChatList::reset()
{
    for (auto& w : rows_)
        if (w) {
            w->hide();
            w->deleteLater();
        }
    rows_.clear();
    known_.clear();
}

void ChatList::forget(int i)
{
    if (i >= 0 && i < known_.size() && !rows_[i]) known_[i] = -1;
}

ChatRow* ChatList::row(int i) const { return i >= 0 && i < rows_.size() ? rows_[i].data() : nullptr; }

int ChatList::built() const
{
    int n = 0;
    for (const auto& w : rows_) n += w ? 1 : 0;
    return n;
}

bool ChatList::eventFilter(QObject* o, QEvent* e)
{
    if (o == viewport() && e->type() == QEvent::Resize) {
        if (laying_) again_ = true;
        else guarded("chat layout", [this] { relayout(); });
    }
    return QScrollArea::eventFilter(o, e);
}

void ChatList::scrolled(int value)
{
    if (laying_) return;
    const int range = std::max(0, content_ - viewport()->height());
    fromBottom_ = std::clamp(range - value, 0, range);
    // Dragged to the top, the top stays in view while the rows above the
    // old view get their real heights.
    atTop_ = value == 0 && range > 0;
    relayout();
}

void ChatList::relayout(bool follow)
{
    if (laying_) return;
    // Until the list is given its size (a panel made before it is laid out)
    // there is nothing to place: rows measured now would be measured at a
    // size they never keep. Its first resize lays it out.
    if (!testAttribute(Qt::WA_Resized)) {
        if (follow) {
            fromBottom_ = 0;
            atTop_ = false;
        }
        return;
    }
    laying_ = true;
    if (follow) {
        fromBottom_ = 0;
        atTop_ = false;
    }
    // A row in view keeps its place on screen while rows above or below it
    // change height or are made for the first time.
    QPointer<ChatRow> anchor;
    int anchorAt = 0;
    const int viewH = viewport()->height();
    const int value = verticalScrollBar()->value();
    if (!follow && !atTop_) {
        auto consider = [&](ChatRow* r) {
            if (anchor || !r || r->isHidden()) return;
            const QRect g = r->geometry();
            if (g.bottom() >= value && g.top() < value + viewH) {
                anchor = r;
                anchorAt = g.top() - value;
            }
        };
        for (const auto& r : std::as_const(rows_)) consider(r.data());
        consider(thinking_.data());
    }
    // Each pass that makes rows may change the heights; a few settle it.
    for (int pass = 0; pass < 8; ++pass) {
        again_ = false;
        const int before = fromBottom_;
        const bool made = place();
        const int range = std::max(0, content_ - viewport()->height());
        if (atTop_) fromBottom_ = range;
        else if (anchor) fromBottom_ = std::clamp(range - (anchor->geometry().top() - anchorAt), 0, range);
        if (!made && !again_ && fromBottom_ == before) break;
    }
    release();
    const int range = std::max(0, content_ - viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, range);
    bar->setPageStep(viewport()->height());
    bar->setValue(range - std::min(fromBottom_, range));
    canvas_->move(0, -bar->value());
    laying_ = false;
    // The scroll bar came or went with the new range: once more at the new width.
    if (again_ && depth_ < 2) {
        ++depth_;
        relayout();
        --depth_;
    }
    again_ = false;
}

void ChatList::release()
{
    // Kept: a view's height beyond the made band on either side, so a
    // scroll back and forth does not make the same rows again and again.
    const int viewH = viewport()->height();
    if (viewH <= 0) return;
    const int canvasH = canvas_->height();
    const int lo = fromBottom_ - kOverscan - viewH, hi = fromBottom_ + 2 * viewH + kOverscan;
    QWidget* focus = QApplication::focusWidget();
    for (auto& r : rows_) {
        if (!r) continue;
        const int bottom = canvasH - r->geometry().bottom() - 1;
        const int top = bottom + r->height();
        if (top >= lo && bottom <= hi) continue;
        if (r->holdsSelection() || (focus && (r == focus || r->isAncestorOf(focus)))) continue;
        r->hide();
        r->deleteLater();
        r = nullptr;
    }
}

bool ChatList::place()
{
    const int viewH = viewport()->height();
    const int viewW = viewport()->width();
    const int w = std::max(1, viewW - 2 * kSide);
    if (w != knownWidth_) {
        known_.clear();
        knownWidth_ = w;
    }
    while (known_.size() < rows_.size()) known_ << -1;

    // Entries from the bottom: the thinking row, then the rows newest first.
    // pos is the distance of an entry's bottom edge from the content's bottom.
    const int lo = fromBottom_ - kOverscan, hi = fromBottom_ + viewH + kOverscan;
    struct Placed {
        ChatRow* w;
        int bottom;
        int height;
    };
    QList<Placed> placed;
    // Rows made in this pass are shown once placed: shown earlier, a row
    // would lay its text out at a size it never keeps.
    QList<ChatRow*> fresh;
    bool made = false;
    int pos = kGap;
    if (thinking_) {
        const int h = thinking_->rowHeight(w);
        placed << Placed{thinking_, pos, h};
        pos += h + kGap;
    }
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        ChatRow* r = rows_[i].data();
        int h = 0;
        if (!r) {
            if (known_[i] < 0) known_[i] = estimate_ ? estimate_(int(i), w) : 0;
            h = known_[i];
            if (viewH > 0 && pos + h >= lo && pos <= hi && build_) {
                r = build_(int(i), canvas_);
                rows_[i] = r;
                fresh << r;
                made = true;
            }
        }
        if (r) {
            h = r->rowHeight(w);
            known_[i] = h;
            placed << Placed{r, pos, h};
        }
        pos += h + kGap;
    }
    content_ = pos + top_;
    // Fewer rows than the view holds stay against the bottom.
    const int height = std::max(viewH, content_);
    if (canvas_->size() != QSize(viewW, height)) canvas_->resize(viewW, height);
    for (const Placed& p : placed) {
        const QRect g(kSide, height - p.bottom - p.height, w, p.height);
        if (p.w->geometry() != g) p.w->setGeometry(g);
    }
    for (ChatRow* r : fresh) r->show();
    return made;
}

} // namespace kirro
