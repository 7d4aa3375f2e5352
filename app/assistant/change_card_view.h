#pragma once
// One change the assistant made, as a white card under its reply: the kind
// tile, title and subtitle, the kilocalorie figure, the lines (struck when
// gone) and, for food, the macro row. Display only.

#include "assistant/chat_texts.h"
#include "kit/motion.h"

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QTextLayout;

namespace kirro {

// The card's text lines as laid out at one width, in the order the card
// lays them out: measuring fills it, painting at that width draws from it.
struct CardLines {
    qreal width = -1;
    std::vector<std::shared_ptr<QTextLayout>> layouts;
};

class ChangeCard : public QWidget {
    Q_OBJECT
public:
    ChangeCard(const Change& change, bool undone, QWidget* parent = nullptr);
    // The reply was undone: the card is rebuilt struck and fades to 45 %.
    void setUndone(bool undone);
    const CardModel& model() const { return model_; }
    qreal opacity() const { return fade_.value(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    Change change_;
    bool undone_;
    CardModel model_;
    Anim fade_;
    QPixmap picture_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
    mutable CardLines lines_;
};

// Paints what draw paints (from the box's top-left, in its units) from a
// kept picture of it: drawn once per look, size and place within the pixel.
// Under a rotation or skew it is drawn directly.
void paintKept(QPainter& p, const QString& look, const QRectF& box, const std::function<void(QPainter&)>& draw);

// A stroke icon (markup on a 24-unit view box) painted into box.
void paintStrokeIcon(QPainter& p, const QString& markup, qreal stroke, QColor color, const QRectF& box);

// Lays out (and, with a painter, paints) a card model at width; returns its
// height including the hard shadow. With lines, the text laid out at the
// same width before is drawn again rather than laid out anew.
qreal paintCard(QPainter* p, const CardModel& model, qreal width, CardLines* lines = nullptr);

} // namespace kirro
