// The food page: header, nutrition panel, meal cards, add row, protein week
// and the text sheet with its copy tab.
#include "food/food_view.h"

#include "base/guard.h"
#include "base/js_regex.h"
#include "food/food_page.h"
#include "food/food_parts_view.h"
#include "editor/quick_note_sheet_view.h"
#include "kit/fold_widget.h"
#include "views/date_picker_view.h"
#include "kit/overlay_widget.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"
#include "store/settings.h"
#include "store/store.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSyntaxHighlighter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace kirro {

SheetTab FoodView::lastTab = SheetTab::text;

FoodHeaderTexts foodHeaderTexts(const FoodDay& food, int kcalGoal, bool compact, QDate date, QDate today)
{
    FoodHeaderTexts h;
    const int goal = headerGoal(kcalGoal);
    const KcalStatus s = kcalStatus(food.kcal, goal);
    h.fraction = s.fraction;
    h.over = s.over;
    h.eyebrow = (sameDate(date, today) ? l10n().foodTodayEyebrow() : l10n().foodDayEyebrow(weekdayName(date.dayOfWeek())))
                    .toUpper();
    h.kcal = number(food.kcal);
    if (s.over)
        h.status = compact ? l10n().foodKcalOverOfGoal(number(s.excess), number(goal))
                           : l10n().foodKcalOverGoal(number(s.excess), number(goal));
    else
        h.status = l10n().foodKcalLeftOfGoal(number(s.remainder), number(goal));
    if (food.withoutKcal > 0) {
        const QString n = l10n().foodWithoutEstimate(int(food.withoutKcal));
        if (compact) h.status += QStringLiteral(" · ") + n;
        else h.without = n;
    }
    return h;
}

namespace {

// "1,234 kcal" with the unit in a lighter colour.
class KcalLine : public QWidget {
public:
    KcalLine(qreal size, QWidget* parent) : QWidget(parent), size_(size)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void set(const QString& n)
    {
        n_ = n;
        setAccessibleName(n + u' ' + l10n().foodKcalUnit());
        updateGeometry();
        update();
    }
    QString text() const { return n_; }
    QSize sizeHint() const override
    {
        const QString all = n_ + u' ' + l10n().foodKcalUnit();
        return QSize(int(measureText(all, style()).width()) + 4, int(size_ * 1.1));
    }

protected:
    TextStyle style() const
    {
        TextStyle s = t(size_, 800);
        s.height = 1.0;
        s.letterSpacing = size_ >= 40 ? -1.5 : 0;
        return s;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TextStyle s = style();
        const QString head = n_ + u' ';
        const qreal w = measureText(head, s).width();
        paintText(p, QRectF(0, 0, w + 1, height()), head, s, Qt::AlignLeft | Qt::AlignVCenter);
        paintText(p, QRectF(w, 0, width() - w, height()), l10n().foodKcalUnit(), s.withColor(argb(0xFF9C95B8)),
                  Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    }

private:
    qreal size_;
    QString n_;
};

// A text editor that knows about input-method composition.
class FoodTextEdit : public QTextEdit {
public:
    explicit FoodTextEdit(QWidget* parent) : QTextEdit(parent)
    {
        setAcceptRichText(false);
        setFont(t(15).font());
        setFrameShape(QFrame::NoFrame);
        setMinimumHeight(7 * 20 + 16);
        document()->setDocumentMargin(10);
    }
    bool composing() const { return !preedit_.isEmpty(); }
    std::function<bool(QKeyEvent*)> onKey;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!composing() && onKey) {
            bool handled = false;
            guarded("food text key", [&] { handled = onKey(e); });
            if (handled) {
                e->accept();
                return;
            }
        }
        if (e->key() == Qt::Key_Escape) {
            e->ignore();
            return;
        }
        QTextEdit::keyPressEvent(e);
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        preedit_ = e->preeditString();
        QTextEdit::inputMethodEvent(e);
    }

private:
    QString preedit_;
};

// Headings, calorie words and macro words of the food text.
class FoodHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& line) override
    {
        static const QRegularExpression token(QStringLiteral("\\S+"));
        QTextCharFormat heading;
        heading.setFontWeight(800);
        QTextCharFormat num;
        num.setFontWeight(800);
        num.setForeground(argb(palette::deepViolet));
        QTextCharFormat detail;
        detail.setForeground(argb(palette::muted));
        const bool isHeading = isMealLine(jsTrim(line));
        for (auto it = token.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            const QString w = m.captured();
            if (isHeading) setFormat(int(m.capturedStart()), int(m.capturedLength()), heading);
            else if (isKcalWord(w)) setFormat(int(m.capturedStart()), int(m.capturedLength()), num);
            else if (isMacroWord(w)) setFormat(int(m.capturedStart()), int(m.capturedLength()), detail);
        }
    }
};

// The empty day's dashed frame.
class DashedBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(argb(0xFFB7AEDB), 2);
        pen.setDashPattern({3, 3});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 24, 24);
    }
};

Press* textPress(const QString& text, QColor fill, std::function<void()> onTap, QWidget* parent, qreal height = 38)
{
    auto* label = new TextLabel(text, t(14, 800));
    PressStyle s;
    s.fill = fill;
    s.height = height;
    s.padding = QMarginsF(14, 0, 14, 0);
    auto* p = new Press(label, std::move(onTap), s, parent);
    p->setAccessibleName(text);
    return p;
}

} // namespace

// ---- the sheet ------------------------------------------------------------------

class FoodView::Sheet : public QWidget {
public:
    explicit Sheet(FoodView* page) : QWidget(nullptr), page_(page)
    {
        setAttribute(Qt::WA_StyledBackground, false);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(22, 18, 22, 24);
        col->setSpacing(12);
        auto* tabs = new QHBoxLayout;
        tabs->setSpacing(8);
        edit_ = textPress(l10n().noteTabEdit(), Qt::white, [this] { page_->setTab(SheetTab::text); }, this, 32);
        copy_ = textPress(l10n().noteTabCopy(), Qt::white, [this] { page_->setTab(SheetTab::copy); }, this, 32);
        tabs->addWidget(edit_);
        tabs->addWidget(copy_);
        tabs->addStretch(1);
        col->addLayout(tabs);
        stack_ = new QStackedWidget(this);
        col->addWidget(stack_, 1);

        auto* editPage = new QWidget(stack_);
        auto* ec = new QVBoxLayout(editPage);
        ec->setContentsMargins(0, 0, 0, 0);
        ec->setSpacing(10);
        editor_ = new FoodTextEdit(editPage);
        editor_->setPlaceholderText(l10n().foodTextHint());
        editor_->setAccessibleName(l10n().noteTabEdit());
        new FoodHighlighter(editor_->document());
        editor_->onKey = [this](QKeyEvent* e) { return page_->sheetKey(e); };
        QObject::connect(editor_, &QTextEdit::textChanged, this, [this] {
            if (setting_ || editor_->composing()) return;
            guarded("food sheet", [this] { page_->typeDraft(editor_->toPlainText()); });
        });
        ec->addWidget(editor_, 1);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        save_ = textPress(l10n().foodUpdateMeals() + QStringLiteral("  ") + cmd() + QStringLiteral("↵"),
                          argb(palette::yellow), [this] { page_->saveDraft(); }, editPage);
        discard_ = textPress(l10n().noteDiscard(), Qt::white, [this] { page_->discardDraft(); }, editPage);
        buttons->addWidget(save_);
        buttons->addWidget(discard_);
        buttons->addStretch(1);
        ec->addLayout(buttons);
        help_ = new TextLabel(l10n().foodTextHelp(), t(13, 400, argb(palette::muted)), editPage);
        help_->setFit(Fit::wrap);
        ec->addWidget(help_);
        stack_->addWidget(editPage);

        auto* copyPage = new QWidget(stack_);
        auto* cc = new QVBoxLayout(copyPage);
        cc->setContentsMargins(0, 0, 0, 0);
        cc->setSpacing(10);
        copyHelp_ = new TextLabel(QString(), t(13, 600, argb(palette::muted)), copyPage);
        copyHelp_->setFit(Fit::wrap);
        cc->addWidget(copyHelp_);
        auto* scroll = new QScrollArea(copyPage);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_ = new QWidget(scroll);
        listCol_ = new QVBoxLayout(list_);
        listCol_->setContentsMargins(2, 2, 8, 8);
        listCol_->setSpacing(10);
        scroll->setWidget(list_);
        scroll->viewport()->setAutoFillBackground(false);
        list_->setAutoFillBackground(false);
        cc->addWidget(scroll, 1);
        stack_->addWidget(copyPage);
    }

    FoodTextEdit* editor() const { return editor_; }

    void setEditorText(const QString& text)
    {
        if (editor_->toPlainText() == text) return;
        setting_ = true;
        editor_->setPlainText(text);
        QTextCursor c = editor_->textCursor();
        c.movePosition(QTextCursor::End);
        editor_->setTextCursor(c);
        setting_ = false;
    }

    void show(SheetTab tab, bool dirty, bool canSave)
    {
        const bool copy = tab == SheetTab::copy;
        stack_->setCurrentIndex(copy ? 1 : 0);
        editor_->setFocusPolicy(copy ? Qt::NoFocus : Qt::StrongFocus);
        PressStyle on;
        on.fill = argb(palette::yellow);
        on.height = 32;
        on.padding = QMarginsF(14, 0, 14, 0);
        PressStyle off = on;
        off.fill = Qt::white;
        edit_->setStyle(copy ? off : on);
        copy_->setStyle(copy ? on : off);
        if (auto* l = qobject_cast<TextLabel*>(edit_->content()))
            l->setText(l10n().noteTabEdit() + (dirty ? QStringLiteral(" •") : QString()));
        save_->setVisible(dirty && canSave);
        discard_->setVisible(dirty);
        if (copy && !copyBuilt_) buildCopy();
        if (!copy) copyBuilt_ = false;
    }

    void buildCopy()
    {
        copyBuilt_ = true;
        while (QLayoutItem* it = listCol_->takeAt(0)) {
            if (QWidget* w = it->widget()) w->deleteLater();
            delete it;
        }
        const QList<CopyDay> days = page_->copyDays();
        copyHelp_->setText(status_.isEmpty() ? (days.isEmpty() ? l10n().foodCopyEmpty() : l10n().foodCopyHelp()) : status_);
        for (const CopyDay& d : days) {
            auto* box = new QWidget;
            auto* col = new QVBoxLayout(box);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(4);
            auto* top = new QHBoxLayout;
            top->addWidget(new TextLabel(weekdayDayMonthShort(d.date), t(15, 800)));
            top->addStretch(1);
            top->addWidget(new TextLabel(d.title, t(14, 800, argb(palette::deepViolet))));
            col->addLayout(top);
            auto* detail = new TextLabel(d.detail, t(13, 400, argb(palette::muted)));
            detail->setFit(Fit::elide);
            col->addWidget(detail);
            if (!d.parts.isEmpty()) {
                auto* chips = new QHBoxLayout;
                chips->setSpacing(6);
                for (int i = 0; i < d.parts.size(); ++i) {
                    const QDate date = d.date;
                    chips->addWidget(textPress(d.parts.at(i), argb(palette::lavender),
                                               [this, date, i] { copied(page_->copy(date, i)); }, nullptr, 28));
                }
                chips->addStretch(1);
                col->addLayout(chips);
            }
            PressStyle s;
            s.radius = 16;
            s.padding = QMarginsF(14, 10, 14, 10);
            const QDate date = d.date;
            auto* tile = new Press(box, [this, date] { copied(page_->copy(date, std::nullopt)); }, s, list_);
            tile->setAccessibleName(weekdayDayMonthShort(d.date) + QStringLiteral(", ") + d.title);
            listCol_->addWidget(tile);
        }
        listCol_->addStretch(1);
    }

    void copied(const QString& status)
    {
        status_ = status;
        copyHelp_->setText(status);
    }

    QSize sizeHint() const override { return QSize(560, 520); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        InkBox box;
        box.color = argb(palette::bg);
        box.radius = 26;
        box.borderWidth = 2;
        box.drop = 6;
        box.paint(p, QRectF(rect()).adjusted(0, 0, 0, -6));
        const QRect e = editor_->geometry().translated(editor_->parentWidget()->mapTo(this, QPoint(0, 0)));
        if (stack_->currentIndex() == 0) {
            InkBox field;
            field.color = Qt::white;
            field.radius = 14;
            field.borderWidth = 2;
            field.drop = 0;
            field.paint(p, QRectF(e).adjusted(-6, -6, 6, 6));
        }
    }

private:
    FoodView* page_;
    Press* edit_;
    Press* copy_;
    QStackedWidget* stack_;
    FoodTextEdit* editor_;
    Press* save_;
    Press* discard_;
    TextLabel* help_;
    TextLabel* copyHelp_;
    QWidget* list_;
    QVBoxLayout* listCol_;
    QString status_;
    bool setting_ = false;
    bool copyBuilt_ = false;
};

// ---- body layout --------------------------------------------------------------

class FoodView::Body : public QWidget {
public:
    Body(FoodView* page, QWidget* content, QWidget* chart) : QWidget(page), page_(page), content_(content), chart_(chart)
    {
        box_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(24);
        box_->addWidget(content_, 1, Qt::AlignTop);
        box_->addWidget(chart_, 0, Qt::AlignTop);
        // The width decides the arrangement, so the arrangement must not
        // decide the smallest width.
        box_->setSizeConstraint(QLayout::SetNoConstraint);
    }
    QSize minimumSizeHint() const override { return QSize(0, QWidget::minimumSizeHint().height()); }
    bool beside() const { return box_->direction() == QBoxLayout::LeftToRight; }
    qreal contentWidth() const { return beside() ? width() - 24 - 300 : width(); }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        const bool side = kirro::chartBeside(width());
        if (side != beside()) {
            box_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            if (side) chart_->setFixedWidth(300);
            else {
                chart_->setMinimumWidth(0);
                chart_->setMaximumWidth(QWIDGETSIZE_MAX);
            }
        }
        guarded("food body", [this] { page_->refresh(); });
    }

private:
    FoodView* page_;
    QWidget* content_;
    QWidget* chart_;
    QBoxLayout* box_;
};

// ---- the page --------------------------------------------------------------------

FoodView::FoodView(Store& store, Nav& nav, Settings& settings, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings), date_(nav.date()), tab_(lastTab)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Wide header.
    wide_ = new QWidget(this);
    auto* wc = new QVBoxLayout(wide_);
    wc->setContentsMargins(0, 0, 0, 0);
    wc->setSpacing(14);
    auto* backBox = new QWidget;
    auto* br = new QHBoxLayout(backBox);
    br->setContentsMargins(0, 0, 0, 0);
    br->setSpacing(6);
    br->addWidget(new StrokeIcon(QStringLiteral("<path d=\"m15 18-6-6 6-6\"/>"), 18, 3, argb(palette::ink)));
    backLabel_ = new TextLabel(QString(), t(14, 800));
    br->addWidget(backLabel_);
    PressStyle bs;
    bs.height = 36;
    bs.padding = QMarginsF(10, 0, 14, 0);
    bs.tooltip = l10n().foodBackToWeek();
    back_ = new Press(backBox, [this] { nav_.go(Screen::week); }, bs, wide_);
    back_->setAccessibleName(l10n().foodBackToWeek());
    auto* backRow = new QHBoxLayout;
    backRow->addWidget(back_);
    backRow->addStretch(1);
    wc->addLayout(backRow);
    wideSticker_ = new DateSticker(date_, 4, argb(0xFF8EE3B5));
    auto* title = new QWidget;
    auto* tc = new QVBoxLayout(title);
    tc->setContentsMargins(0, 0, 0, 0);
    tc->setSpacing(4);
    wideEyebrow_ = new TextLabel(QString(), eyebrowStyle(argb(palette::forest)));
    tc->addWidget(wideEyebrow_);
    wideKcal_ = new TextLabel(QString(), h1Style());
    wideKcal_->hide();
    auto* kcalLine = new KcalLine(h1Style().size, title);
    kcalLine->setObjectName(QStringLiteral("wideKcal"));
    tc->addWidget(kcalLine);
    auto* barRow = new QWidget;
    auto* brl = new QHBoxLayout(barRow);
    brl->setContentsMargins(0, 0, 0, 0);
    brl->setSpacing(10);
    wideBar_ = new KcalBar;
    brl->addWidget(wideBar_, 1);
    wideStatus_ = new TextLabel(QString(), t(14, 700));
    brl->addWidget(wideStatus_);
    brl->addStretch(0);
    wideWithout_ = new TextLabel(QString(), t(14, 700));
    auto* sheetBtn = new QuickButton([this] { openSheet(); }, false);
    sheetButton_ = sheetBtn;
    pager_ = new Pager(QStringLiteral("day"), [this] { nav_.setDate(addDays(nav_.date(), -1)); },
                       [this] { nav_.today(); }, [this] { nav_.setDate(addDays(nav_.date(), 1)); });
    header_ = new PageHeader(wideSticker_, title, {barRow, wideWithout_}, {sheetBtn, pager_}, wide_);
    wc->addWidget(header_);
    col->addWidget(wide_);

    // Compact header.
    compact_ = new QWidget(this);
    auto* cr = new QHBoxLayout(compact_);
    cr->setContentsMargins(0, 0, 0, 0);
    cr->setSpacing(16);
    compactTile_ = new DayTile(&store_, &nav_, headerGoal(settings_.kcalGoal), Layer::food, argb(0xFF8EE3B5), 4, compact_);
    cr->addWidget(compactTile_, 0, Qt::AlignTop);
    auto* cc = new QVBoxLayout;
    cc->setSpacing(4);
    compactEyebrow_ = new TextLabel(QString(), eyebrowStyle(argb(palette::forest)), compact_);
    cc->addWidget(compactEyebrow_);
    auto* ck = new KcalLine(40, compact_);
    ck->setObjectName(QStringLiteral("compactKcal"));
    cc->addWidget(ck);
    compactKcal_ = nullptr;
    compactBar_ = new KcalBar(compact_);
    cc->addWidget(compactBar_);
    compactStatus_ = new TextLabel(QString(), t(13, 600), compact_);
    compactStatus_->setFit(Fit::wrap);
    cc->addWidget(compactStatus_);
    cr->addLayout(cc, 1);
    cr->addSpacing(-8);
    compactSheetButton_ = new QuickButton([this] { openSheet(); }, false, compact_);
    cr->addWidget(compactSheetButton_, 0, Qt::AlignTop);
    col->addWidget(compact_);
    col->addSpacing(24);

    // Body.
    content_ = new QWidget;
    auto* body = new QVBoxLayout(content_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(18);
    nutrition_ = new NutritionPanel(content_);
    body->addWidget(nutrition_);
    empty_ = new DashedBox(content_);
    empty_->setMinimumHeight(120);
    auto* el = new QVBoxLayout(empty_);
    el->setContentsMargins(28, 28, 28, 28);
    emptyText_ = new TextLabel(QString(), t(15, 600, argb(palette::muted)), empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setFit(Fit::wrap);
    el->addWidget(emptyText_);
    body->addWidget(empty_);
    cardsBox_ = new QWidget(content_);
    auto* cols = new QHBoxLayout(cardsBox_);
    cols->setContentsMargins(0, 0, 0, 0);
    cols->setSpacing(14);
    columnsLeft_ = new QVBoxLayout;
    columnsLeft_->setSpacing(14);
    columnsRight_ = new QVBoxLayout;
    columnsRight_->setSpacing(14);
    cols->addLayout(columnsLeft_, 1);
    cols->addLayout(columnsRight_, 1);
    body->addWidget(cardsBox_);
    addRow_ = new QWidget;
    addLayout_ = new QHBoxLayout(addRow_);
    addLayout_->setContentsMargins(0, 0, 0, 0);
    addLayout_->setSpacing(8);
    addLabel_ = new TextLabel(QString(), t(14, 800, argb(palette::muted)), addRow_);
    addLayout_->addWidget(addLabel_);
    for (MealKey k : {MealKey::breakfast, MealKey::lunch, MealKey::dinner, MealKey::snack}) {
        auto* box = new QWidget;
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(6);
        bl->addWidget(new StrokeIcon(QStringLiteral("<path d=\"M12 5v14M5 12h14\"/>"), 16, 3, argb(palette::ink)));
        bl->addWidget(new TextLabel(mealName(k), t(14, 800)));
        PressStyle s;
        s.radius = 12;
        s.height = 38;
        s.padding = QMarginsF(12, 0, 14, 0);
        auto* b = new Press(box, [this, k] { addMeal(k); }, s, addRow_);
        b->setAccessibleName(mealName(k));
        addLayout_->addWidget(b);
        addButtons_ << b;
        addByKey_.insert(int(k), b);
    }
    addLayout_->addStretch(1);
    addWaiting_ = waiting(false, addRow_);
    body->addWidget(addWaiting_);
    protein_ = new ProteinWeekView;
    body_ = new Body(this, content_, protein_);
    col->addWidget(body_);

    connect(&store_, &Store::notified, this, [this] { guarded("food page", [this] { refresh(); }); });
    connect(&nav_, &Nav::changed, this, [this] { guarded("food page", [this] { refresh(); }); });
    connect(&settings_, &Settings::changed, this, [this] { guarded("food page", [this] { refresh(); }); });
    refresh();
}

FoodView::~FoodView()
{
    if (sheet_) sheet_->dismiss();
}

QString FoodView::food() const { return foodText(store_.day(date_).food); }

bool FoodView::dirty() const { return draft_ && *draft_ != food(); }

void FoodView::newDate()
{
    date_ = nav_.date();
    draft_.reset();
    added_.reset();
    if (sheet_) sheet_->dismiss();
    for (auto it = cards_.begin(); it != cards_.end(); ++it)
        if (it.value()) it.value()->deleteLater();
    cards_.clear();
    placed_.clear();
}

bool FoodView::compactHeader() const { return compact(this); }

void FoodView::refresh()
{
    if (refreshing_) return;
    refreshing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{refreshing_};
    if (nav_.date() != date_) newDate();
    const QDate today = kirro::today();
    const FoodDay food = parseFood(store_.day(date_).food);
    const bool isCompact = compact(this);
    const bool isDirty = dirty();

    // Header.
    wide_->setVisible(!isCompact);
    compact_->setVisible(isCompact);
    const FoodHeaderTexts h = foodHeaderTexts(food, settings_.kcalGoal, isCompact, date_, today);
    if (isCompact) {
        compactTile_->set(headerGoal(settings_.kcalGoal));
        compactEyebrow_->setText(h.eyebrow);
        compact_->findChild<KcalLine*>(QStringLiteral("compactKcal"))->set(h.kcal);
        compactBar_->set(h.fraction, h.over);
        compactStatus_->setText(h.status);
        static_cast<QuickButton*>(compactSheetButton_)->setBadge(isDirty);
    } else {
        if (backLabel_->text() != rangeLabel(mondayOf(date_))) {
            backLabel_->setText(rangeLabel(mondayOf(date_)));
            back_->content()->adjustSize();
            back_->updateGeometry();
        }
        wideSticker_->set(date_, 4, argb(0xFF8EE3B5));
        wideEyebrow_->setText(h.eyebrow);
        wide_->findChild<KcalLine*>(QStringLiteral("wideKcal"))->set(h.kcal);
        wideBar_->set(h.fraction, h.over);
        wideStatus_->setText(h.status);
        wideWithout_->setText(h.without);
        wideWithout_->setVisible(!h.without.isEmpty());
        static_cast<QuickButton*>(sheetButton_)->setBadge(isDirty);
    }

    // Body.
    nutrition_->setVisible(showsNutrition(food));
    if (showsNutrition(food)) nutrition_->set(food, settings_, isCompact);
    empty_->setVisible(food.isEmpty);
    emptyText_->setText(l10n().foodNothingLogged());
    const QList<Meal> meals = sortedMeals(food);
    cardsBox_->setVisible(!meals.isEmpty());
    placeCards(meals);
    const QList<MealKey> missing = missingMeals(food);
    addLabel_->setText(l10n().foodAddMeal());
    for (auto it = addByKey_.begin(); it != addByKey_.end(); ++it) it.value()->setVisible(missing.contains(MealKey(it.key())));
    // Faded and inert while a draft waits.
    addWaiting_->setVisible(!missing.isEmpty());
    addWaiting_->setBusy(isDirty);
    protein_->set(store_, date_, settings_.proteinGoal);

    // Sheet.
    if (sheetCard_) {
        if (!draft_ && !sheetCard_->editor()->composing()) sheetCard_->setEditorText(this->food());
        sheetCard_->show(tab_, isDirty, isDirty);
    }
}

void FoodView::placeCards(const QList<Meal>& meals)
{
    const bool isDirty = dirty();
    columns_ = cardColumns(body_->contentWidth());
    QStringList order;
    bool created = false;
    QHash<QString, QPointer<MealCard>> next;
    for (const Meal& m : meals) {
        const QString key = mealCardKey(m);
        order << key;
        QPointer<MealCard> c = cards_.value(key);
        if (c) {
            c->set(m, isDirty);
        } else {
            const bool open = added_ && m.key == *added_ && m.items.isEmpty();
            created = true;
            c = new MealCard(m, isDirty, open,
                             [this, key](const std::optional<QList<FoodItem>>& items) {
                                 added_.reset();
                                 setFood(date_, [&](const QString& text) {
                                     const FoodDay day = parseFood(text);
                                     for (const Meal& meal : day.meals)
                                         if (mealCardKey(meal) == key) return replaceMeal(text, meal, items);
                                     return text;
                                 });
                             },
                             cardsBox_);
        }
        next.insert(key, c);
    }
    for (auto it = cards_.begin(); it != cards_.end(); ++it)
        if (it.value() && !next.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
        }
    cards_ = next;
    order << QString::number(columns_);
    if (order == placed_ && !created) return;
    placed_ = order;
    for (QVBoxLayout* l : {columnsLeft_, columnsRight_})
        while (QLayoutItem* it = l->takeAt(0)) delete it;
    for (int j = 0; j < meals.size(); ++j) {
        MealCard* c = cards_.value(mealCardKey(meals.at(j)));
        (j % columns_ == 0 ? columnsLeft_ : columnsRight_)->addWidget(c);
        c->show();
    }
    columnsLeft_->addStretch(1);
    columnsRight_->addStretch(1);
    if (auto* l = qobject_cast<QHBoxLayout*>(cardsBox_->layout())) l->setStretch(1, columns_ == 2 ? 1 : 0);
    columnsRight_->parentWidget();
    for (int i = 0; i < columnsRight_->count(); ++i)
        if (QWidget* w = columnsRight_->itemAt(i)->widget()) w->setVisible(columns_ == 2);
}

QList<MealCard*> FoodView::cards() const
{
    QList<MealCard*> out;
    for (const Meal& m : sortedMeals(parseFood(store_.day(date_).food)))
        if (MealCard* c = cards_.value(mealCardKey(m))) out << c;
    return out;
}

MealCard* FoodView::card(MealKey key) const
{
    for (MealCard* c : cards())
        if (c->meal().key == key) return c;
    return nullptr;
}

bool FoodView::chartBeside() const { return body_->beside(); }

QString FoodView::statusText() const { return compact(this) ? compactStatus_->text() : wideStatus_->text(); }

QString FoodView::withoutText() const { return wideWithout_->isVisible() ? wideWithout_->text() : QString(); }

void FoodView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    guarded("food page", [this] { refresh(); });
}

void FoodView::setFood(QDate date, const std::function<QString(const QString&)>& fn)
{
    Day& day = store_.day(date);
    const QString next = fn(day.food);
    if (next == day.food) return;
    day.food = next;
    store_.changed(WeekId::of(date));
}

void FoodView::addMeal(MealKey key)
{
    if (dirty()) return;
    added_ = key;
    setFood(date_, [key](const QString& text) { return withMealHeading(text, key); });
}

// ---- sheet --------------------------------------------------------------------

void FoodView::openSheet()
{
    if (sheet_) return;
    auto* card = new Sheet(this);
    sheetCard_ = card;
    card->setEditorText(draft_ ? *draft_ : food());
    OverlayOptions o;
    const bool centred = !compact(this);
    o.place = [centred](QRect area, QWidget* c, qreal) {
        const QSize s = c->sizeHint();
        const int w = std::min(s.width(), area.width() - 32);
        const int h = std::min(s.height(), area.height() - 32);
        if (centred) return QRect(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
        return QRect(area.center().x() - w / 2, area.bottom() - h - 8, w, h);
    };
    QPointer<FoodView> self(this);
    sheet_ = Overlay::open(this, card, o, [self](const OverlayResult&) {
        if (!self) return;
        // The draft stays; the sheet goes.
        self->sheetCard_ = nullptr;
        self->sheet_ = nullptr;
    });
    refresh();
    if (tab_ == SheetTab::text) {
        QPointer<Sheet> s(card);
        QTimer::singleShot(0, this, [s] {
            if (s) s->editor()->setFocus(Qt::OtherFocusReason);
        });
    }
}

void FoodView::closeSheet()
{
    if (sheet_) sheet_->dismiss();
}

void FoodView::setTab(SheetTab tab)
{
    lastTab = tab;
    tab_ = tab;
    refresh();
    if (tab == SheetTab::text && sheetCard_) {
        QPointer<Sheet> s(sheetCard_);
        QTimer::singleShot(0, this, [s] {
            if (s) s->editor()->setFocus(Qt::OtherFocusReason);
        });
    }
}

QWidget* FoodView::sheetEditor() const { return sheetCard_ ? sheetCard_->editor() : nullptr; }

void FoodView::typeDraft(const QString& text)
{
    if (text == food()) draft_.reset();
    else {
        if (!draft_) draftBase_ = food();
        draft_ = text;
    }
    refresh();
}

void FoodView::saveDraft()
{
    if (!draft_) return;
    const QString mine = jsTrim(*draft_);
    const QString base = draftBase_;
    setFood(date_, [&](const QString& stored) {
        // The stored text may have changed since the draft began (a copy,
        // the assistant, sync): keep those changes and apply the draft's.
        const QString now = foodText(stored);
        if (now == base) return mine;
        return jsTrim(mergeDraft(base, mine, now));
    });
    draft_.reset();
    refresh();
}

void FoodView::discardDraft()
{
    draft_.reset();
    if (sheetCard_) sheetCard_->setEditorText(food());
    refresh();
}

bool FoodView::sheetKey(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        saveDraft();
        return true;
    }
    if (e->key() == Qt::Key_Escape && dirty()) {
        discardDraft();
        return true;
    }
    return false;
}

// ---- copy tab -------------------------------------------------------------------

QList<QDate> FoodView::fedDays()
{
    copyError_.clear();
    QList<Row> rows;
    try {
        rows = store_.db().query(QStringLiteral("SELECT DISTINCT date FROM food WHERE deleted = 0 AND date < ? "
                                                "ORDER BY date DESC LIMIT 14"),
                                 {isoDate(date_)});
    } catch (const std::exception& e) {
        copyError_ = QString::fromUtf8(e.what());
        std::fprintf(stdout, "food copy list: %s\n", e.what());
        std::fflush(stdout);
        return {};
    }
    QList<QDate> out;
    for (const Row& r : rows) {
        const QDate d = QDate::fromString(r.value(QStringLiteral("date")).toString(), Qt::ISODate);
        if (!d.isValid()) continue;
        if (!parseFood(store_.day(d).food).meals.isEmpty()) out << d;
    }
    return out;
}

QList<CopyDay> FoodView::copyDays()
{
    QList<CopyDay> out;
    for (QDate d : fedDays()) {
        const FoodDay f = parseFood(store_.day(d).food);
        CopyDay c;
        c.date = d;
        c.title = l10n().foodKcal(number(f.kcal));
        QStringList names;
        for (const Meal& m : f.meals)
            for (const FoodItem& i : m.items) names << i.name;
        c.detail = names.join(QStringLiteral(" · "));
        if (f.meals.size() >= 2)
            for (const Meal& m : f.meals) c.parts << mealTitle(m);
        out << c;
    }
    return out;
}

QString FoodView::copy(QDate day, std::optional<int> part)
{
    const FoodDay f = parseFood(store_.day(day).food);
    QList<Meal> meals = f.meals;
    if (part) {
        if (*part < 0 || *part >= meals.size()) return QString();
        meals = {meals.at(*part)};
    }
    const QStringList blocks = copyBlocks(meals);
    setFood(date_, [&](const QString& text) { return mergeFood(text, blocks); });
    if (meals.size() == 1 && meals.first().key != MealKey::other)
        return l10n().foodCopiedMeal(mealTitle(meals.first()), weekdayDayMonthShort(day));
    return l10n().foodCopiedAll(weekdayDayMonthShort(day));
}

} // namespace kirro
