/*
 * Shows one page for the step that an OnboardingFlow holds and turns taps and keys into calls on
 * that flow. The flow answers with its changed signal, which ends in sync(): on the same step it
 * runs the page's refresh_ closure, on a new one it replaces the page with what makePage() builds
 * and slides between grabs of the two. A page builder may leave a refresh_ that holds pointers
 * into its own page, so it is cleared before the next page is built. The greeting and the closing
 * page rebuild themselves for wide or narrow windows, while the steps between them hand a body to
 * a StepFrame. Photos come in through takePhoto(), which stores them before the photo step reads
 * them back.
 */
#include "onboarding/onboarding_view.h"

#include "onboarding/sign_in_wait_view.h"

#include "base/ai_error.h"
#include "base/clock.h"
#include "base/guard.h"
#include "kit/avatar_widget.h"
#include "kit/flow_layout_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "onboarding/goals_view.h"
#include "settings/settings_controls_view.h"
#include "platform/platform.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/avatar.h"
#include "sync/sync.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kirro {

namespace {

using S = OnboardingStep;

const QRgb kBrown = 0xFF8A3300;
const QRgb kHelloViolet = 0xFF6D4AFF;

// A page whose whole content is built anew for the wide or narrow layout.
class Responsive : public QWidget {
public:
    // Nothing is built here, because the width is not known yet; the first resize calls build_.
    // Whatever build_ captures must live as long as this widget, since crossing the wide limit
    // calls it again.
    Responsive(std::function<QWidget*(bool wide, int width)> build, QColor fill, QWidget* parent = nullptr)
        : QWidget(parent), build_(std::move(build)), fill_(fill)
    {
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The width given to build_ is the one at the moment of building. Sizes worked out from it
        // stay as they are while the layout stays the same: a greeting built at 900 px keeps its
        // title size of 50 when the window grows to 1400 px.
        const bool wide = width() >= StepFrame::kWide;
        // The test for missing content makes the first resize build even in a narrow window, where
        // wide already equals the initial wide_.
        if (!content_ || wide != wide_) {
            // Deleted later, not at once, so an event still being handled inside the old content
            // does not lose its widget. The new content is stacked above it until then.
            if (content_) content_->deleteLater();
            wide_ = wide;
            content_ = build_(wide, width());
            content_->setParent(this);
            // Qt leaves a child hidden when it is added to a parent that is already on show, so a
            // rebuild needs this call.
            content_->show();
        }
        content_->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override
    {
        // A fully transparent fill paints nothing and lets the view's own background through, as
        // the closing page wants.
        if (fill_.alpha() == 0) return;
        QPainter p(this);
        p.fillRect(rect(), fill_);
    }

private:
    std::function<QWidget*(bool, int)> build_;
    QColor fill_;
    QPointer<QWidget> content_;
    bool wide_ = false;
};

// An asset picture scaled into its box (empty when the asset is missing).
class Picture : public QWidget {
public:
    Picture(const QString& relative, QSize size, QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(size);
        // Read at once on the calling thread. A picture that cannot be read stays null and paints
        // nothing, but its box keeps its place in the layout.
        image_ = QImageReader(assetPath(relative)).read();
    }
    // The fixed size also set the minimum, so layouts get exactly the box asked for, whatever the
    // picture measures.
    QSize sizeHint() const override { return minimumSize(); }
    // A photo file cropped to fill a circle with a hard-shadow ring.
    static Picture* circle(const QString& path, int size)
    {
        // The box leaves 2 px on either side for the ring and 4 px more below for the shadow. A
        // size of 150 gives a box of 154 × 156: the circle starts at 2, 2 and its shadow ends at 2
        // + 150 + 4 = 156.
        auto* p = new Picture(QString(), QSize(size + 4, size + 6));
        QImageReader r(path);
        // Camera files often store the picture sideways with a note on how to turn it; this
        // applies the note.
        r.setAutoTransform(true);
        const QSize full = r.size();
        // Large photos are scaled while decoding, which keeps the full-size picture out of memory
        // where the format allows it: 3000 × 4000 is read as 450 × 600. The limit is on the stored
        // width, before any turning. A file that does not tell its size is read whole.
        if (full.isValid() && full.width() > 450) r.setScaledSize(QSize(450, full.height() * 450 / full.width()));
        p->image_ = r.read();
        p->round_ = true;
        return p;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (round_) {
            const QRectF c(2, 2, width() - 4, width() - 4);
            p.setPen(Qt::NoPen);
            p.setBrush(argb(palette::ink));
            // The shadow goes first, so the circle painted over it leaves just the lower crescent
            // in sight.
            p.drawEllipse(c.translated(0, 4));
            QPainterPath clip;
            clip.addEllipse(c);
            p.save();
            p.setClipPath(clip);
            // The lavender stays in view when the photo is missing or has see-through parts.
            p.fillRect(c, argb(palette::lavender));
            if (!image_.isNull()) {
                // Scaled to cover the circle, with the excess cut evenly by the clip: a 450 × 600
                // photo in a 150 px circle becomes 150 × 200 and loses 25 px at the top and at the
                // bottom.
                const QSizeF s = QSizeF(image_.size()).scaled(c.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(c.center().x() - s.width() / 2, c.center().y() - s.height() / 2, s.width(), s.height()), image_);
            }
            // The clip has to end before the ring is drawn, as it would cut away the outer half of
            // the 3 px pen.
            p.restore();
            p.setPen(QPen(argb(palette::ink), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c);
            return;
        }
        if (image_.isNull()) return;
        // Here the whole picture must fit, so it is centred with empty bands where the proportions
        // differ.
        const QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), image_);
    }

private:
    QImage image_;
    bool round_ = false;
};

// A filled disc behind the greeting's mascot.
class Disc : public QWidget {
public:
    Disc(QColor c, int size, QWidget* parent = nullptr) : QWidget(parent), c_(c) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor c_;
};

// Shared by prepare() and the greeting's picture, so that the decode started early is the one the
// mascot then uses.
const QLatin1String kGreetingSprite("kirr");

// The greeting's picture: disc, mascot and three bobbing word stickers.
class HelloPicture : public QWidget {
public:
    explicit HelloPicture(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(340);
        setMinimumWidth(300);
        disc_ = new Disc(argb(0xFF8B6DFF), 250, this);
        mascot_ = new Sprite(kGreetingSprite, 280, true, this);
        const AppLocalizations& m = l10n();
        // x and y are alignments, not pixels: -1 is the left or top edge, 1 the right or bottom
        // edge and 0 the middle. placeWords() turns them into positions once the size of a word is
        // known.
        struct Word {
            QString text;
            QRgb fill;
            qreal x, y, tilt;
        } words[3] = {{m.onboardingWork(), 0xFFEEE9FF, -0.92, 0.62, -6},
                      {m.onboardingEat(), 0xFFFFE3CF, 0.9, 0.45, 6},
                      {m.onboardingTrain(), 0xFFD7F5E5, 0.15, 0.98, -2}};
        for (int i = 0; i < 3; ++i) {
            auto* sticker = new Sticker(StickerStyle{argb(words[i].fill), argb(palette::ink), argb(palette::ink), 14, 3, 2,
                                                     words[i].tilt, QMarginsF(14, 6, 14, 6), true});
            sticker->contentLayout()->addWidget(new TextLabel(words[i].text, t(20, 800)));
            // The bob sits inside the pop. The pop keeps its child hidden until it has landed, and
            // a bob starts when it is first shown, so a word begins to bob after its entrance.
            auto* bob = new Motion(sticker, Motion::Kind::bob);
            // The periods are 1600, 1900 and 2200 ms and the phases 0, 1/3 and 2/3. The first word
            // starts at the bottom, the second two thirds up and rising, the third at the same
            // height and falling, so they do not move in step.
            bob->setBob(5, 1600 + 300 * i, i / 3.0);
            auto* pop = new Motion(bob, Motion::Kind::pop, 200 + 150 * i, this);
            // Sized when placed: showing it unsized would measure it first.
            pop->resize(0, 0);
            words_[i] = pop;
            align_[i] = QPointF(words[i].x, words[i].y);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The mascot is 30 px larger than the disc, so it starts 15 px higher to share its centre:
        // 24 + 125 and 9 + 140 are both 149.
        disc_->move((width() - 250) / 2, 24);
        mascot_->move((width() - 280) / 2, 24 - 15);
        // The words pop in well after the first frame, which shows none of
        // them: their face is loaded and their text measured once it is up.
        // Words that do not move show at once and are placed at once.
        if (placed_ || reducedMotion()) placeWords();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (placed_ || placing_) return;
        // Being painted is the sign that the first frame is on its way. The zero timer puts the
        // measuring after this paint, and the flag keeps further paints from queuing it again
        // before it has run.
        placing_ = true;
        QTimer::singleShot(0, this, [this] { placeWords(); });
    }

private:
    void placeWords()
    {
        // From now on a resize places the words directly, without waiting for a paint.
        placed_ = true;
        for (int i = 0; i < 3; ++i) {
            const QSize s = words_[i]->sizeHint();
            words_[i]->resize(s);
            // The alignment is spread over the room left beside the word, so the word stays
            // inside: in a 300 px box a word 100 px wide at 0.9 starts at 200 × 1.9 / 2 = 190.
            const qreal x = (width() - s.width()) * (align_[i].x() + 1) / 2;
            const qreal y = (height() - s.height()) * (align_[i].y() + 1) / 2;
            words_[i]->move(int(x), int(y));
            words_[i]->raise();
        }
    }

    Disc* disc_;
    Sprite* mascot_;
    Motion* words_[3];
    QPointF align_[3];
    bool placed_ = false;
    bool placing_ = false;
};

TextLabel* wrapped(const QString& text, const TextStyle& style)
{
    auto* l = new TextLabel(text, style);
    l->setFit(Fit::wrap);
    return l;
}

// The items become children of the returned widget, which has no parent itself until the caller
// places it in a layout or hands it on.
QWidget* column(const QList<QWidget*>& items, int spacing, QMargins margins = {})
{
    auto* w = new QWidget;
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(margins);
    c->setSpacing(spacing);
    for (QWidget* i : items) c->addWidget(i);
    return w;
}

// sprite serves twice: it names the row of the sprite table to play and ends the object name of
// the card in pick().
struct AreaCard {
    Area area;
    QString name, line, sprite;
    QRgb fill;
    qreal tilt;
};

// The order here is the order on the page, with train before eat. The texts are taken from the
// localizations at each call, so nothing is kept between pages.
QList<AreaCard> areaCards()
{
    const AppLocalizations& m = l10n();
    return {{Area::work, m.onboardingWork(), m.onboardingWorkLine(), QStringLiteral("work"), 0xFFEEE9FF, -1.0},
            {Area::train, m.onboardingTrain(), m.onboardingTrainLine(), QStringLiteral("train"), 0xFFD7F5E5, 0.8},
            {Area::eat, m.onboardingEat(), m.onboardingEatLine(), QStringLiteral("eat"), 0xFFFFE3CF, -0.6}};
}

// A white rounded tile holding a sprite.
QWidget* spriteTile(Sprite* sprite)
{
    auto* tile = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 16, 0, 2, 0, QMarginsF(1, 1, 1, 1), true});
    tile->setFixedSize(66, 66);
    tile->contentLayout()->addWidget(sprite, 0, Qt::AlignCenter);
    return tile;
}

// One result of the demo.
QWidget* writtenCard(const DemoWritten& w, qreal tilt)
{
    auto* card = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 20, 3, 2, tilt, QMarginsF(16, 12, 16, 12), false});
    const AppLocalizations& m = l10n();
    QString name;
    QRgb fill = 0, ink = 0;
    switch (w.kind) {
    case Area::work: name = m.onboardingWork(); fill = 0xFFEEE9FF; ink = 0xFF4B2FD6; break;
    case Area::train: name = m.onboardingTrain(); fill = 0xFFD7F5E5; ink = 0xFF0B5A35; break;
    case Area::eat: name = m.onboardingEat(); fill = 0xFFFFE3CF; ink = 0xFF8A3300; break;
    }
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new Badge(name.toUpper(), argb(fill), argb(ink)));
    top->addWidget(new TextLabel(w.when, t(13, 700, argb(palette::muted))));
    top->addStretch(1);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    // The box is a drawing of an unticked task, with no action behind it.
    if (w.kind == Area::work) {
        auto* box = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 5, 0, 2, 0, {}, true});
        box->setFixedSize(18, 18);
        second->addWidget(box, 0, Qt::AlignVCenter);
    }
    auto* text = new TextLabel(w.text, t(18, 800));
    text->setFit(Fit::elide);
    // Its own width while there is room, cut with an ellipsis when there is
    // not; an ignored width would lose it to the stretch behind the detail.
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    text->setObjectName(QStringLiteral("writtenText"));
    second->addWidget(text);
    second->addWidget(new TextLabel(w.detail, t(14, 700, argb(palette::muted))));
    second->addStretch(1);
    card->contentLayout()->setSpacing(6);
    card->contentLayout()->addLayout(top);
    card->contentLayout()->addLayout(second);
    // One sentence for a screen reader in place of five loose labels. The name keeps its normal
    // case here, while the badge shows it in capitals.
    card->setAccessibleName(name + QStringLiteral(", ") + w.when + QStringLiteral(": ") + w.text + QStringLiteral(", ") + w.detail);
    return card;
}

// These strings hold bare SVG shapes without size, line width or colour; those are given where a
// StrokeIcon is made from them, so one drawing can serve at several sizes.
const char* const kCamera = "<path d='M4 8h3l2-3h6l2 3h3v11H4z'/><circle cx='12' cy='13' r='3.5'/>";
const char* const kArrow = "<path d='M4 12h15M13 6l6 6-6 6'/>";
const char* const kPerson = "<circle cx='12' cy='8' r='4'/><path d='M4 21c1-5 5-7 8-7s7 2 8 7'/>";
const char* const kSun = "<circle cx='12' cy='12' r='4'/><path d='M12 2v2M12 20v2M2 12h2M20 12h2M5 5l1.5 1.5M17.5 17.5L19 19M5 19l1.5-1.5M17.5 6.5L19 5'/>";
const char* const kMoon = "<path d='M20 14A8 8 0 1 1 10 4a6 6 0 0 0 10 10z'/>";
const char* const kTickPath = "<path d='M5 12l5 5 9-10'/>";

} // namespace

// ---- the view ----

OnboardingView::OnboardingView(Settings* settings, Store* store, Sync* sync, std::function<void(bool)> onDone, QWidget* parent)
    : QWidget(parent), settings_(settings), store_(store), sync_(sync)
{
    avatars_ = std::make_unique<Avatars>(*settings);
    OnboardingHooks h;
    // Asks the disk at each call, so a photo saved during the flow counts at the next refresh. The
    // settings object is held by plain pointer and must outlive the view.
    h.hasPhoto = [s = settings] { return QFile::exists(s->avatarPhoto()); };
    // Sync may be null or go away before the view does, hence the guarded pointer. Without it the
    // answer is simply "not signed in", whereas signIn below throws.
    h.signedIn = [sy = QPointer<Sync>(sync)] { return sy && sy->token().has_value(); };
    h.signIn = [sy = QPointer<Sync>(sync)](std::function<void(std::optional<QString>)> done) {
        if (!sy) throw std::runtime_error("sync is not running");
        sy->signIn([done](std::optional<QString> failure) { guarded("sign-in", [&] { done(failure); }); });
    };
    h.drawWaiting = [this] {
        // The callback drops the error it is handed, so the outcome of the drawing is not reported
        // on the onboarding pages.
        avatars_->drawWaiting([](std::exception_ptr) {});
    };
    flow_ = std::make_unique<OnboardingFlow>(*settings, *store, h);
    pick_ = [](QWidget* context, AvatarCrop::Done done) { pickAvatarPhoto(context, std::move(done)); };
    // Signing in changes what a page says without being a change of step, so this goes straight to
    // the page's refresh and past sync(). Pages that left no refresh_ ignore it.
    if (sync) connect(sync, &Sync::changed, this, [this] { guarded("onboarding", [this] { if (refresh_) refresh_(); }); });
    // Comes last because init() connects to flow_ and builds the first page, whose controls call
    // it.
    init(std::move(onDone));
}

// The same view with its surroundings handed in: sign-in and photo state come through the hooks,
// the choice of a photo through pick. No Sync is connected, so refreshes come from the flow alone
// or from a new photo.
OnboardingView::OnboardingView(Settings* settings, Store* store, OnboardingHooks hooks, PickPhoto pick,
                               std::function<void(bool)> onDone, QWidget* parent)
    : QWidget(parent), settings_(settings), store_(store), pick_(std::move(pick))
{
    avatars_ = std::make_unique<Avatars>(*settings);
    flow_ = std::make_unique<OnboardingFlow>(*settings, *store, std::move(hooks));
    init(std::move(onDone));
}

OnboardingView::~OnboardingView() = default;

// Starts decoding the greeting's sprite on the worker, so it may be called before a view exists.
// The application object must exist, because the decoder and the loaded strips belong to it.
void OnboardingView::prepare() { Sprite::load(kGreetingSprite); }

void OnboardingView::init(std::function<void(bool)> onDone)
{
    // It takes the focus for Return (the step's main key) but is no Tab stop:
    // Tab goes straight to the step's controls.
    setFocusPolicy(Qt::ClickFocus);
    flow_->onDone = std::move(onDone);
    connect(flow_.get(), &OnboardingFlow::changed, this, [this] { guarded("onboarding", [this] { sync(); }); });
    slide_.setOnFrame([this] { update(); });
    // The live page was hidden for the length of the slide and takes over from its picture here.
    // Dropping both grabs frees two window-sized pixmaps.
    slide_.setOnFinished([this] {
        leaving_ = QPixmap();
        arriving_ = QPixmap();
        if (page_) page_->show();
        update();
    });
    slide_.jumpTo(1);
    // The greeting is put in place without sync(), so it does not slide in. Its geometry follows
    // with the first resize of the view.
    page_ = makePage(S::hello);
    page_->setParent(this);
    page_->show();
    shown_ = S::hello;
}

void OnboardingView::sync()
{
    // A change raised while a page is being built would come back here and replace the half-made
    // page. It is ignored, not queued.
    if (syncing_) return;
    syncing_ = true;
    const OnboardingStep step = flow_->step();
    if (step == shown_ && page_) {
        if (refresh_) refresh_();
        syncing_ = false;
        return;
    }
    // With no page, a hidden view or zero width there is nothing to grab, so the new page is just
    // shown.
    const bool animate = !reducedMotion() && page_ && isVisible() && width() > 0;
    if (animate) leaving_ = page_->grab();
    // The change often comes from a key on this very page, whose handler is still on the stack, so
    // the page may not be deleted at once. The grab above has to come first.
    if (page_) page_->deleteLater();
    // The old closure points at widgets of the page now going away, and some steps, such as
    // bodyStep(), set none of their own. Left in place it would run on deleted widgets at the next
    // change.
    refresh_ = nullptr;
    shown_ = step;
    page_ = makePage(step);
    page_->setParent(this);
    page_->setGeometry(rect().adjusted(0, inset_, 0, 0));
    if (animate) {
        // Shown briefly so that it is laid out and styled for the grab, then hidden again: a live
        // child would paint over the two pictures that paintEvent() moves.
        page_->show();
        arriving_ = page_->grab();
        page_->hide();
        slide_.jumpTo(0);
        slide_.animateTo(1, 220, linearCurve());
    } else page_->show();
    syncing_ = false;
    // Focus goes to the new page, so keys keep working.
    QTimer::singleShot(0, this, [p = QPointer<QWidget>(page_)] {
        if (p && p->isVisible()) p->setFocus();
    });
}

// Relies on the order in which the page's keys were added, so a builder must pass its main key
// first. Inactive and hidden keys are passed over. Visibility is asked relative to the page, so a
// key is also found while the page itself is hidden during a slide.
BigKey* OnboardingView::mainKey() const
{
    if (!page_) return nullptr;
    // The first key a step lays out is its main one.
    for (BigKey* key : page_->findChildren<BigKey*>())
        if (key->active() && key->isVisibleTo(page_)) return key;
    return nullptr;
}

// Moves just the page down; the view still fills its background to the very top. The grabs of a
// slide are drawn at the same inset, so the page does not jump when it replaces them.
void OnboardingView::setTopInset(int px)
{
    inset_ = px;
    if (page_) page_->setGeometry(rect().adjusted(0, inset_, 0, 0));
}

void OnboardingView::resizeEvent(QResizeEvent*)
{
    if (page_) page_->setGeometry(rect().adjusted(0, inset_, 0, 0));
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    // The greeting shows one sprite, which loads itself; the later steps'
    // sprites decode once the first frame is up, not beside it.
    if (!preloaded_) {
        // Set before the timer runs, so that repaints in between do not queue the preload again.
        preloaded_ = true;
        QTimer::singleShot(0, this, [] { Sprite::preload(); });
    }
    QPainter p(this);
    // The greeting fills the whole window, title area included.
    p.fillRect(rect(), shown_ == S::hello ? argb(kHelloViolet) : argb(palette::bg));
    // Outside a slide the live page covers the view, and the background is all there is to paint.
    if (!slide_.running()) return;
    const qreal v = slide_.value();
    // The new page settles quickly while the old one fades evenly. Halfway, at v = 0.5, in is 1 -
    // 0.5³ = 0.875: in a view 1000 px wide the new page is 5 px right of its place at 87.5 %
    // opacity, and the old one 20 px right at 50 %.
    const qreal in = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(v);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!leaving_.isNull()) {
        // The old screen runs the same motion backwards.
        const qreal out = 1 - v;
        p.setOpacity(out);
        p.drawPixmap(QPointF(width() * 0.04 * (1 - out), inset_), leaving_);
    }
    if (!arriving_.isNull()) {
        p.setOpacity(in);
        p.drawPixmap(QPointF(width() * 0.04 * (1 - in), inset_), arriving_);
    }
}

// Gets the keys that the focused control did not accept, so a control can still use Return for
// itself.
void OnboardingView::keyPressEvent(QKeyEvent* e)
{
    // Escape is this platform's system back request: one step back.
    if (e->key() == Qt::Key_Escape) {
        guarded("onboarding back", [this] { flow_->systemBack(); });
        return;
    }
    // Return that no focused control took presses the step's main key.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier)) {
        // Enter on the number pad carries the keypad modifier, which is therefore let through.
        // Return with Ctrl, Shift or Alt goes on to the base class, as does a plain Return on a
        // page without a live main key.
        if (BigKey* key = mainKey()) {
            key->tap();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

// The page comes back without a parent, hidden and without geometry; the caller sees to these. A
// builder may set refresh_ on the way, so the caller must have cleared the old one.
QWidget* OnboardingView::makePage(OnboardingStep s)
{
    switch (s) {
    case S::hello: return hello();
    case S::pick: return pick();
    case S::demo: return demo();
    case S::body: return bodyStep();
    case S::aim: return aimStep();
    case S::you: return you();
    case S::photo: return photo();
    case S::account: return account();
    case S::done: return done();
    }
    // Reached just for a value outside the steps above; an empty page keeps page_ from being null.
    return new QWidget;
}

StepFrame* OnboardingView::frame(OnboardingStep, const QString& eyebrow, const QString& title, QWidget* body,
                                 QList<QWidget*> buttons, std::function<void()> skip, std::optional<QString> lead,
                                 QColor eyebrowColor, std::optional<QString> corner)
{
    StepFrame::Parts parts;
    parts.onBack = [this] { flow_->back(); };
    // These are the dots at the time of building. Pages on which they can change, such as pick()
    // and account(), set them again in their refresh_.
    parts.dots = flow_->dots();
    parts.skip = std::move(skip);
    parts.eyebrow = eyebrow;
    parts.title = title;
    parts.eyebrowColor = eyebrowColor;
    parts.lead = std::move(lead);
    parts.corner = std::move(corner);
    return new StepFrame(parts, body, std::move(buttons));
}

// ---- greeting ----

QWidget* OnboardingView::hello()
{
    // The return type is spelled out because the two layouts are different classes, which a lambda
    // could not deduce as one type.
    auto build = [this](bool wide, int width) -> QWidget* {
        const AppLocalizations& m = l10n();
        // The title grows with the window between two stops: 50 up to 950 px, 60 at 1140 px, 68
        // from 1292 px on. Letter spacing tightens along with it, and the lead goes from 19 to 22
        // once the title is past 50.
        const qreal s = wide ? std::clamp<qreal>(width / 19.0, 50, 68) : 50;
        TextStyle ts = t(s, 800, Qt::white);
        ts.height = 0.98;
        ts.letterSpacing = -s / 32;
        TextStyle ls = t(s > 50 ? 22 : 19, 600, Qt::white);
        ls.height = 1.35;
        auto* title = wrapped(m.onboardingHelloTitle(), ts);
        title->setObjectName(QStringLiteral("helloTitle"));
        auto* words = column({title, wrapped(m.onboardingHelloLead(), ls)}, 14);
        auto* start = new BigKey(m.onboardingStart(), [this] { flow_->next(); }, Qt::white, argb(palette::ink));
        start->setObjectName(QStringLiteral("helloStart"));
        auto* signIn = new TextLink(m.onboardingHaveKirro(), [this] {
            // Set before the jump, so the account page opens with the Kirro card selected. go()
            // then passes over the steps between.
            flow_->setServerAi(true);
            flow_->go(S::account);
        }, Qt::white, true);
        auto* picture = new HelloPicture;
        if (wide) return new StepSplit(words, picture, nullptr, {start, signIn}, true);
        return new StepFill(column({picture, words}, 18), nullptr, QMargins(24, 24, 24, 0), {start, signIn});
    };
    // The same violet that the view paints behind the greeting, so the strip above the inset and
    // the page show no seam.
    return new Responsive(build, argb(kHelloViolet));
}

// ---- areas ----

QWidget* OnboardingView::pick()
{
    const AppLocalizations& m = l10n();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    struct Shown {
        Area area;
        PickCard* card;
        Sprite* sprite;
        CheckBox* check;
    };
    // Owned by the refresh_ closure, which outlives this function. The pointers in it belong to
    // the page and are good for as long as the page is.
    auto shown = std::make_shared<QList<Shown>>();
    for (const AreaCard& a : areaCards()) {
        auto* inner = new QWidget;
        auto* h = new QHBoxLayout(inner);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(14);
        auto* sprite = new Sprite(a.sprite, 60, flow_->has(a.area));
        h->addWidget(spriteTile(sprite));
        auto* text = column({new TextLabel(a.name, t(20, 800)), wrapped(a.line, t(14, 500, argb(palette::muted)))}, 2);
        h->addWidget(text, 1);
        auto* check = new CheckBox(flow_->has(a.area));
        h->addWidget(check, 0, Qt::AlignVCenter);
        // A copy, because a refers to a list that is gone after the loop, while the card's action
        // runs much later.
        const Area area = a.area;
        // A tap changes the flow and not the card. The card, its sprite and its check box follow
        // when the change comes back through refresh_, so they cannot disagree.
        auto* card = new PickCard(inner, [this, area] { flow_->toggleArea(area); },
                                  PickCard::Look{argb(a.fill), argb(palette::ink), 22, a.tilt, QMarginsF(14, 12, 16, 12)});
        card->setObjectName(QStringLiteral("area-") + a.sprite);
        card->setAccessibleName(a.name);
        card->setAccessibleDescription(a.line);
        col->addWidget(card);
        shown->append({a.area, card, sprite, check});
    }
    auto* use = new BigKey(m.onboardingThese(), [this] { flow_->next(); });
    StepFrame* f = frame(S::pick, m.onboardingPickEyebrow(), m.onboardingPickTitle(), body, {use}, {}, m.onboardingPickLead(),
                         argb(palette::deepViolet), flow_->corner().value_or(QStringLiteral("kirr")));
    refresh_ = [this, shown, f] {
        for (const Shown& s : *shown) {
            const bool on = flow_->has(s.area);
            s.card->setSelected(on);
            s.sprite->setAnimate(on);
            s.check->setChecked(on);
        }
        // The chosen areas can alter the number of steps and the corner sprite, so both are read
        // anew after a toggle.
        f->setDots(flow_->dots());
        f->setCorner(flow_->corner().value_or(QStringLiteral("kirr")));
    };
    // Run once now because the cards are made without their selection.
    refresh_();
    return f;
}

// ---- demo ----

QWidget* OnboardingView::demo()
{
    const AppLocalizations& m = l10n();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bubble = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 20, 3, 2, 0, QMarginsF(14, 12, 16, 12), false});
    auto* br = new QHBoxLayout;
    br->setSpacing(10);
    auto* face = new Sticker(StickerStyle{argb(palette::lavender), argb(palette::ink), argb(palette::ink), 17, 0, 2, 0, {}, true});
    face->setFixedSize(34, 34);
    face->contentLayout()->addWidget(new Picture(QStringLiteral("mascot/kirr.png"), QSize(30, 30)), 0, Qt::AlignCenter);
    br->addWidget(face, 0, Qt::AlignTop);
    // The words with the caret right after them, as if being typed.
    auto* said = new CaretText(t(18, 600));
    said->setObjectName(QStringLiteral("demoSaid"));
    br->addWidget(said, 1, Qt::AlignVCenter);
    bubble->contentLayout()->addLayout(br);
    bubble->setMinimumHeight(50);
    col->addWidget(bubble);
    col->addSpacing(12);

    auto* chips = new QWidget;
    auto* flowLayout = new FlowLayout(chips, 8, 8);
    // Taken once for this page from the chosen areas and today's date, then copied into refresh_.
    // Chip i stands for example i, so the list must not change while the page lives.
    const QList<DemoExample> examples = demoExamples(flow_->areas(), today());
    auto chipPresses = std::make_shared<QList<Press*>>();
    for (int i = 0; i < examples.size(); ++i) {
        auto* label = new TextLabel(examples[i].label, t(15, 800));
        auto* chip = new Press(label, [this, i] { flow_->chooseExample(i); },
                               PressStyle{Qt::white, argb(palette::ink), 22, 3, 1, 44.0, QMarginsF(16, 0, 16, 0), {}});
        chip->setObjectName(QStringLiteral("chip%1").arg(i));
        chip->setAccessibleName(examples[i].label);
        setAccessibleRole(chip, QAccessible::Button);
        flowLayout->addWidget(chip);
        chipPresses->append(chip);
    }
    col->addWidget(chips);
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("demoCards"));
    auto* cardsCol = new QVBoxLayout(cards);
    cardsCol->setContentsMargins(0, 20, 0, 0);
    cardsCol->setSpacing(12);
    col->addWidget(cards);
    col->addSpacing(20);
    auto* tick = new TickRow(flow_->samples(), m.onboardingSamples(), m.onboardingSamplesDetail(),
                             [this] { flow_->setSamples(!flow_->samples()); });
    tick->setObjectName(QStringLiteral("samplesTick"));
    col->addWidget(tick);

    auto* sparkle = new Sparkle(18, QStringLiteral("#1E1B2E"));
    // Made without an action; the refresh below supplies it along with the right label.
    auto* key = new BigKey(m.onboardingWriteItDown(), {}, argb(palette::violet), Qt::white, sparkle);
    key->setObjectName(QStringLiteral("demoKey"));
    StepFrame* f = frame(S::demo, m.onboardingDemoEyebrow(), m.onboardingDemoTitle(), body, {key}, [this] { flow_->next(); },
                         m.onboardingDemoLead());
    // Remembers which example the cards show and whether it was written. A refresh for another
    // reason, such as the samples tick, then leaves the cards alone instead of dropping them in
    // again.
    auto cardsKey = std::make_shared<std::pair<int, bool>>(-1, false);
    refresh_ = [this, said, chipPresses, cards, cardsCol, tick, key, sparkle, cardsKey, examples] {
        const AppLocalizations& m = l10n();
        // Negative when there is no example to show; the bubble is then empty and no cards are
        // made.
        const int sel = flow_->selectedExample(int(examples.size()));
        said->setText(sel >= 0 ? examples[sel].text : QString());
        for (int i = 0; i < chipPresses->size(); ++i) {
            // Compared with the flow's own choice and not with sel: an example may already stand
            // in the bubble, but its chip lights up just when it has been chosen and written.
            const bool lit = flow_->example() == i && flow_->written();
            (*chipPresses)[i]->setStyle(PressStyle{lit ? argb(palette::yellow) : QColor(Qt::white), argb(palette::ink), 22, 3, 1, 44.0,
                                                   QMarginsF(16, 0, 16, 0), {}});
            setAccessibleSelected((*chipPresses)[i], lit);
        }
        const std::pair<int, bool> now(flow_->example(), flow_->written());
        if (now != *cardsKey) {
            *cardsKey = now;
            // takeAt() gives away the layout item but not the widget in it, so both are freed. The
            // widget goes later, as it may be in the middle of its drop.
            while (QLayoutItem* it = cardsCol->takeAt(0)) {
                if (it->widget()) it->widget()->deleteLater();
                delete it;
            }
            if (flow_->written() && sel >= 0) {
                // The cards fall one after another, 160 ms apart: at 80, 240 and 400 ms for three.
                // The tilts repeat from the fourth card on.
                const qreal tilts[3] = {-1.2, 1.0, -0.5};
                const auto& out = examples[sel].out;
                for (int j = 0; j < out.size(); ++j)
                    cardsCol->addWidget(new Motion(writtenCard(out[j], tilts[j % 3]), Motion::Kind::drop, 80 + 160 * j));
            }
            cards->setVisible(flow_->written());
        }
        tick->setChecked(flow_->samples());
        // One key does two jobs in turn: it writes the demo first and moves on afterwards. Label,
        // sparkle and action have to change together, or the key would do something other than it
        // says.
        if (flow_->written()) {
            key->setLabel(m.onboardingGotIt());
            sparkle->hide();
            key->setAction([this] { flow_->next(); });
        } else {
            key->setLabel(m.onboardingWriteItDown());
            sparkle->show();
            key->setAction([this] { flow_->writeDemo(); });
        }
    };
    refresh_();
    return f;
}

// ---- targets ----

QWidget* OnboardingView::bodyStep()
{
    const AppLocalizations& m = l10n();
    // The draft belongs to the flow, so the numbers survive when this page is replaced and
    // aimStep() works on the same ones. The step's widget keeps just a pointer to it.
    GoalsDraft& d = flow_->draft();
    auto* next = new BigKey(m.goalsNext(), [this] { flow_->next(); });
    auto* know = new TextLink(m.goalsKnowMyNumbers(), [this] {
        // Set before the jump, because aimStep() picks its heading and link text from this flag as
        // it is built.
        flow_->draft().setExact(true);
        flow_->go(S::aim);
    });
    // Skip leaves both steps on targets at once and goes to the selfie step, not to the second of
    // them.
    return frame(S::body, m.goalsFuelStep(1), m.goalsBodyTitle(), new BodyStep(&d), {next, know}, [this] { flow_->go(S::you); },
                 m.goalsBodyLead(), argb(kBrown));
}

QWidget* OnboardingView::aimStep()
{
    const AppLocalizations& m = l10n();
    GoalsDraft& d = flow_->draft();
    auto* use = new BigKey(m.goalsUseThese(), [this] { flow_->next(); });
    use->setObjectName(QStringLiteral("aimUse"));
    // Starts without text, as its label names the mode it would switch to; update() fills it in
    // below.
    auto* link = new TextLink(QString(), [this] { flow_->draft().setExact(!flow_->draft().exact()); });
    link->setObjectName(QStringLiteral("aimLink"));
    StepFrame* f = frame(S::aim, m.goalsFuelStep(2), m.goalsMoveTitle(), new AimStep(&d), {use, link}, [this] { flow_->go(S::you); },
                         std::nullopt, argb(kBrown));
    auto update = [this, f, link] {
        const AppLocalizations& m = l10n();
        const bool exact = flow_->draft().exact();
        f->setHeading(m.goalsFuelStep(2), exact ? m.goalsExactTitle() : m.goalsMoveTitle(),
                      exact ? std::optional<QString>(m.goalsExactLead()) : std::nullopt);
        link->setLabel(exact ? m.goalsWorkItOut() : m.goalsAdvanced());
    };
    // The frame is the context, so the connection ends with the page although the draft lives on.
    // Without it the closure would reach into a deleted frame after the step has changed.
    connect(&d, &GoalsDraft::changed, f, [update] { guarded("aim", update); });
    // The same closure serves a change of the flow, a change of the draft and the first fill just
    // below.
    refresh_ = update;
    update();
    return f;
}

// ---- selfie and waiting photo ----

void OnboardingView::takePhoto()
{
    // Choosing and cropping can outlast the view, so the callback checks that it still exists
    // before touching it.
    QPointer<OnboardingView> self(this);
    pick_(this, [self](std::exception_ptr error, std::optional<Photo> photo) {
        if (!self) return;
        if (error) {
            // An exception_ptr cannot be read directly; throwing it again is how its message is
            // reached.
            try {
                std::rethrow_exception(error);
            } catch (const AiError& e) {
                self->flow_->setError(QString::fromUtf8(e.what()));
            }
            return;
        }
        // Neither an error nor a photo: the choice was given up, and the step stays as it was.
        if (!photo) return;
        // On a first run the settings folder may not exist yet.
        QDir().mkpath(QFileInfo(self->settings_->avatarPhoto()).absolutePath());
        try {
            // Has to come before the refresh or the change of step below, since the photo page
            // reads its picture from the file and not from these bytes.
            self->avatars_->keep(photo->bytes);
        } catch (const std::exception& e) {
            // Say so on the step instead of dropping the photo silently.
            self->flow_->setError(QString::fromUtf8(e.what()));
            return;
        }
        if (self->flow_->step() == S::photo) {
            // A different photo: the same step shows it at once.
            if (self->refresh_) self->refresh_();
            return;
        }
        self->flow_->go(S::photo);
    });
}

QWidget* OnboardingView::you()
{
    const AppLocalizations& m = l10n();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    auto* photoCard = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 16, 3, 2, -5, QMarginsF(10, 10, 10, 10), false});
    photoCard->setFixedSize(116 + 10, 142 + 12);
    photoCard->contentLayout()->addWidget(new StrokeIcon(QString::fromLatin1(kPerson), 64, 2.4, argb(palette::dim)), 0, Qt::AlignCenter);
    row->addWidget(photoCard);
    row->addWidget(new StrokeIcon(QString::fromLatin1(kArrow), 30, 2.8, argb(palette::ink)));
    // Follows the body entered in the targets steps, or the draft's initial value when those were
    // not visited.
    const QString asset = flow_->draft().body().female ? QStringLiteral("assets/avatar/default-f.png") : QStringLiteral("assets/avatar/default.png");
    auto* avatarBox = new QWidget;
    auto* ab = new QHBoxLayout(avatarBox);
    ab->setContentsMargins(0, 0, 0, 0);
    auto* avatar = new Avatar(asset, 112);
    avatar->setObjectName(QStringLiteral("youAvatar"));
    avatar->setProperty("asset", asset);
    ab->addWidget(avatar);
    auto* sparkle = new Sparkle(24, QStringLiteral("#1E1B2E"), avatarBox);
    // Placed by hand over the avatar's upper right instead of in the row, where it would take up
    // room beside it. As a child of the box it bobs along.
    sparkle->move(96, 0);
    auto* bob = new Motion(avatarBox, Motion::Kind::bob);
    bob->setBob(8, 1200, 0);
    // The avatar decodes in the background; the bobbing copy must not keep
    // the empty circle it saw first.
    QObject::connect(avatar, &Avatar::settled, bob, [bob] { guarded("you avatar", [bob] { bob->retake(); }); });
    row->addWidget(bob);
    row->addStretch(1);
    col->addLayout(row);
    auto* tip = new Sticker(StickerStyle{argb(palette::yellow), argb(palette::ink), argb(palette::ink), 14, 3, 2, -1, QMarginsF(14, 10, 14, 10), false});
    tip->contentLayout()->addWidget(wrapped(m.onboardingSelfieTip(), t(15, 600)));
    col->addWidget(tip);
    auto* error = wrapped(QString(), t(14, 600, argb(kBrown)));
    error->setObjectName(QStringLiteral("stepError"));
    col->addWidget(error);

    auto* take = new BigKey(m.onboardingTakeSelfie(), [this] { takePhoto(); }, argb(palette::violet), Qt::white,
                            new StrokeIcon(QString::fromLatin1(kCamera), 22, 2.4, Qt::white));
    take->setObjectName(QStringLiteral("takeSelfie"));
    auto* notNow = new TextLink(m.onboardingNotNowAvatar(), [this] { flow_->go(S::account); });
    StepFrame* f = frame(S::you, m.onboardingYouEyebrow(), m.onboardingYouTitle(), body, {take, notNow}, {}, m.onboardingYouLead());
    // The error line is hidden when there is nothing to say, so the layout gives it no space. Its
    // text comes from the flow, where takePhoto() puts a failure.
    refresh_ = [this, error, f] {
        error->setText(flow_->error().value_or(QString()));
        error->setVisible(flow_->error().has_value());
        f->setDots(flow_->dots());
    };
    refresh_();
    return f;
}

QWidget* OnboardingView::photo()
{
    const AppLocalizations& m = l10n();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    auto* holder = new QWidget;
    holder->setFixedSize(190, 176);
    // Shared because place is copied into refresh_: the call below and the later ones must know of
    // the same picture, or the old one would never be removed.
    auto pictureSlot = std::make_shared<QPointer<QWidget>>();
    auto* tag = new Badge(m.onboardingToBeDrawn(), argb(palette::yellow), argb(palette::ink));
    tag->setParent(holder);
    auto place = [this, holder, tag, pictureSlot] {
        if (*pictureSlot) (*pictureSlot)->deleteLater();
        auto* pic = Picture::circle(settings_->avatarPhoto(), 150);
        pic->setParent(holder);
        pic->move(20, 6);
        // Needed when a photo is replaced: the holder is then on show and a new child would stay
        // hidden.
        pic->show();
        pic->setObjectName(QStringLiteral("waitingPhoto"));
        *pictureSlot = pic;
        // The new picture lands on top of its siblings, so the tag is lifted over it again. The
        // next line keeps the tag 4 px from the right edge: a width of 90 puts it at 190 - 90 - 4
        // = 96.
        tag->raise();
        tag->move(190 - tag->sizeHint().width() - 4, 130);
        tag->resize(tag->sizeHint());
    };
    place();
    col->addWidget(new Motion(holder, Motion::Kind::pop), 0, Qt::AlignHCenter);
    TextStyle eb = eyebrowStyle(argb(palette::muted));
    col->addWidget(new TextLabel(m.onboardingStickersDrawn(), eb));
    auto* samples = new SampleStickers;
    samples->setAccessibleName(m.onboardingStickersSemantics());
    col->addWidget(samples);
    auto* draw = new BigKey(m.onboardingDrawMine(), [this] { flow_->next(); });
    auto* other = new TextLink(m.onboardingDifferentPhoto(), [this] { takePhoto(); });
    other->setObjectName(QStringLiteral("differentPhoto"));
    StepFrame* f = frame(S::photo, m.onboardingPhotoEyebrow(), m.onboardingPhotoTitle(), body, {draw, other}, {}, m.onboardingPhotoLead());
    // Reads the file again at each refresh, which is how takePhoto() gets a different photo on
    // show without a change of step.
    refresh_ = [place] { place(); };
    return f;
}

// ---- sample stickers ----

namespace {
// Decoded once per process; the step may be entered many times.
const QList<QImage>& sampleImages()
{
    static const QList<QImage> images = [] {
        QList<QImage> out;
        for (int i = 1; i <= 10; ++i) {
            // The number is padded to two digits, giving 01.png to 10.png. A file that cannot be
            // read still adds a null image, so the others keep their cells.
            QImageReader reader(assetPath(QStringLiteral("avatar/samples/%1.png").arg(i, 2, 10, QLatin1Char('0'))));
            out << reader.read();
        }
        return out;
    }();
    return images;
}
constexpr int kSamplesPerRow = 5;
constexpr qreal kSampleGap = 8, kSampleRowGap = 4;
} // namespace

SampleStickers::SampleStickers(QWidget* parent) : QWidget(parent), images_(sampleImages())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleRole(this, QAccessible::Graphic);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth(), and the rows would not follow the
    // width.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

int SampleStickers::loaded() const
{
    return int(std::count_if(images_.begin(), images_.end(), [](const QImage& i) { return !i.isNull(); }));
}

// Square cells share the width left after four gaps. At 400 px a side is (400 - 32) / 5 = 73.6, so
// picture 7 sits in row 1, column 2, at x = 163.2 and y = 77.6. Widths below the gaps give a side
// of 0 and not a negative one.
QRectF SampleStickers::cell(int i, qreal width)
{
    const qreal side = std::max<qreal>(0, (width - (kSamplesPerRow - 1) * kSampleGap) / kSamplesPerRow);
    const int row = i / kSamplesPerRow, column = i % kSamplesPerRow;
    return QRectF(column * (side + kSampleGap), row * (side + kSampleRowGap), side, side);
}

QSize SampleStickers::sizeHint() const { return QSize(400, heightForWidth(400)); }

// Cell 9 is the last of ten, so its lower edge is the height of the whole: 151.2 at a width of
// 400, rounded up to 152 so nothing is cut. A different number of samples needs a different index
// here.
int SampleStickers::heightForWidth(int w) const { return int(std::ceil(cell(9, w).bottom())); }

void SampleStickers::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < images_.size(); ++i)
        if (!images_[i].isNull()) p.drawImage(cell(i, width()), images_[i]);
}

// ---- account ----

QWidget* OnboardingView::account()
{
    const AppLocalizations& m = l10n();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    struct Card {
        bool kirro;
        PickCard* card;
        TextLabel* title;
        QWidget* badge;
        QList<TextLabel*> points;
    };
    auto cards = std::make_shared<QList<Card>>();
    for (bool kirro : {true, false}) {
        auto* inner = new QWidget;
        auto* c = new QVBoxLayout(inner);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* title = new TextLabel(QString(), t(20, 800));
        head->addWidget(title);
        // Stays null on the second card, so the refresh touches it just on the Kirro side.
        QWidget* badge = nullptr;
        if (kirro) {
            badge = new StepBadge(m.onboardingEasiest());
            head->addWidget(badge, 0, Qt::AlignVCenter);
        }
        head->addStretch(1);
        c->addLayout(head);
        QList<TextLabel*> points;
        // Three empty lines are made here and filled by the refresh, so both lists of points there
        // must hold at least three texts.
        for (int i = 0; i < 3; ++i) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(new StrokeIcon(QString::fromLatin1(kTickPath), 18, 2.8, argb(palette::green)), 0, Qt::AlignTop);
            auto* text = wrapped(QString(), t(15, 500));
            line->addWidget(text, 1);
            c->addLayout(line);
            points << text;
        }
        auto* card = new PickCard(inner, [this, kirro] { flow_->setServerAi(kirro); },
                                  PickCard::Look{argb(palette::lavender), argb(palette::violet), 22, 0, QMarginsF(16, 14, 16, 14)});
        card->setObjectName(kirro ? QStringLiteral("kirroCard") : QStringLiteral("ownAiCard"));
        col->addWidget(card);
        cards->append({kirro, card, title, badge, points});
    }
    auto* error = wrapped(QString(), t(14, 600, argb(kBrown)));
    error->setObjectName(QStringLiteral("stepError"));
    col->addWidget(error);
    col->addWidget(new SignInWaitView(sync_));
    auto* key = new BigKey(QString(), {});
    key->setObjectName(QStringLiteral("accountKey"));
    auto* notNow = new TextLink(m.onboardingNotNowAccount(), [this] { flow_->go(S::done); });
    notNow->setObjectName(QStringLiteral("accountNotNow"));
    StepFrame* f = frame(S::account, m.onboardingAccountEyebrow(), m.onboardingAccountTitle(), body, {key, notNow}, {},
                         m.onboardingAccountLead());
    refresh_ = [this, cards, error, key, f] {
        const AppLocalizations& m = l10n();
        const bool signedIn = flow_->signedIn();
        for (Card& c : *cards) {
            // The two cards stand for true and false, so exactly one is selected at any time.
            c.card->setSelected(flow_->serverAi() == c.kirro);
            QStringList points;
            if (c.kirro) {
                c.title->setText(signedIn ? m.onboardingSignedIn() : m.onboardingSignIn());
                c.badge->setVisible(!signedIn);
                points = {flow_->hasPhoto() ? m.onboardingKirroPhoto() : m.onboardingKirroSnap(), m.onboardingKirroSameJournal(),
                          m.onboardingKirroAgents()};
            } else {
                c.title->setText(m.onboardingOwnAi());
                points = {m.onboardingOwnAiKey(), m.onboardingOwnAiLocal(), m.onboardingOwnAiStays(thisDevice())};
            }
            for (int i = 0; i < 3; ++i) c.points[i]->setText(points[i]);
            // Read from the label after it was set, so a screen reader hears "signed in" as soon
            // as the card shows it.
            c.card->setAccessibleName(c.title->text());
            c.card->setAccessibleDescription(points.join(QStringLiteral(", ")));
            // The new texts may wrap to another number of lines, so the layout has to ask for the
            // card's height again.
            c.card->updateGeometry();
        }
        error->setText(flow_->error().value_or(QString()));
        error->setVisible(flow_->error().has_value());
        QString label;
        // The order decides: someone who chose their own AI sees that label even when signed in,
        // and a finished sign-in wins over one still marked as waiting.
        if (!flow_->serverAi()) label = m.onboardingSetUpAi();
        else if (signedIn) label = m.goalsNext();
        else if (flow_->signingIn()) label = m.settingsWaitingBrowser();
        else label = m.onboardingSignInGoogleApple();
        key->setLabel(label);
        // The key has no action while the browser is open, so a second tap cannot start another
        // sign-in. In the other states it calls the flow's signIn(), and the flow decides what
        // that means for the chosen card.
        key->setAction(flow_->signingIn() ? std::function<void()>() : std::function<void()>([this] { flow_->signIn(); }));
        f->setDots(flow_->dots());
    };
    refresh_();
    return f;
}

// ---- closing ----

void OnboardingView::finishFlow()
{
    try {
        // The argument is true when the person chose their own AI over the Kirro account.
        flow_->finish(!flow_->serverAi());
    } catch (const std::exception& e) {
        // The samples could not be written: stay here, to try again.
        reportFailure("onboarding", e.what());
    }
}

QWidget* OnboardingView::done()
{
    auto build = [this](bool wide, int width) -> QWidget* {
        const AppLocalizations& m = l10n();
        // Builds one card in a light or a dark version. The flag switches the background, the icon
        // and both text colours together, so the words stay readable on either.
        auto ritual = [](const QString& label, const QString& line, const char* icon, QRgb tile, bool dark, qreal tilt) {
            auto* card = new Sticker(StickerStyle{dark ? argb(0xFF2C2842) : QColor(Qt::white), argb(palette::ink), argb(palette::ink), 20, 3, 2,
                                                  tilt, QMarginsF(14, 12, 16, 12), false});
            auto* h = new QHBoxLayout;
            h->setSpacing(12);
            auto* tileBox = new Sticker(StickerStyle{argb(tile), argb(palette::ink), argb(palette::ink), 14, 0, 2, 0, {}, true});
            tileBox->setFixedSize(48, 48);
            tileBox->contentLayout()->addWidget(new StrokeIcon(QString::fromLatin1(icon), 26, 2.4, dark ? QColor(Qt::white) : argb(palette::ink)), 0,
                                                Qt::AlignCenter);
            h->addWidget(tileBox, 0, Qt::AlignVCenter);
            const QColor ink = dark ? QColor(Qt::white) : argb(palette::ink);
            auto* words = column({new TextLabel(label.toUpper(), eyebrowStyle(dark ? argb(palette::haze) : argb(palette::muted))),
                                  wrapped(line, t(17, 700, ink))},
                                 2);
            h->addWidget(words, 1);
            card->contentLayout()->addLayout(h);
            return card;
        };
        auto* cards = column({ritual(m.onboardingMorning(), m.onboardingMorningLine(), kSun, palette::yellow, false, -0.8),
                              ritual(m.onboardingNight(), m.onboardingNightLine(), kMoon, palette::violet, true, 0.8)},
                             12);
        cards->setMinimumWidth(300);
        // Grows with the window like the greeting's title but more slowly: 38 up to 1026 px, 40 at
        // 1080 px and 48 from 1296 px on.
        const qreal size = wide ? std::clamp<qreal>(width / 27.0, 38, 48) : 34;
        TextStyle ts = t(size, 800);
        ts.height = wide ? 1.02 : 1.04;
        ts.letterSpacing = wide ? -1.3 : -0.9;
        auto* title = wrapped(m.onboardingDoneTitle(), ts);
        // Made anew with the layout, so the mascot pops in again when the window crosses the wide
        // limit.
        auto* mascot = new Motion(new Picture(QStringLiteral("mascot/done.png"), wide ? QSize(200, 200) : QSize(180, 180)), Motion::Kind::pop);
        auto* start = new BigKey(m.onboardingStartToday(), [this] { finishFlow(); });
        start->setObjectName(QStringLiteral("startToday"));
        if (wide) {
            auto* startCol = new QWidget;
            auto* c = new QVBoxLayout(startCol);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(12);
            c->addWidget(mascot, 0, Qt::AlignLeft);
            c->addWidget(title);
            return new StepSplit(startCol, cards, nullptr, {start}, false);
        }
        // Centred just in the single column, under the centred mascot; in the wide layout both
        // keep to the left.
        title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        auto* content = new QWidget;
        auto* c = new QVBoxLayout(content);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(0);
        c->addWidget(mascot, 0, Qt::AlignHCenter);
        c->addWidget(title);
        c->addSpacing(20);
        c->addWidget(cards);
        return new StepFill(content, nullptr, QMargins(24, 8, 24, 0), {start});
    };
    return new Responsive(build, QColor(Qt::transparent));
}

} // namespace kirro
