#pragma once
// The offer above an empty day's outline to carry over the to-dos left open
// the day before, and the question that asks whether to move or copy them.

#include "store/stats.h"

#include <QDate>
#include <QWidget>
#include <functional>

namespace kirro {

class Overlay;
class TextLabel;

class CarryBox : public QWidget {
    Q_OBJECT
public:
    explicit CarryBox(std::function<void()> onCarry, QWidget* parent = nullptr);
    void set(const CarryOffer& offer);
    QString title() const;
    QString preview() const;
    QWidget* button() const { return button_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TextLabel* title_;
    TextLabel* preview_;
    QWidget* button_;
};

// Opens the Move / Copy / Cancel question over the window of context;
// onAnswer hears true (move) or false (copy), and nothing when the question
// is closed without an answer.
Overlay* askCarry(QWidget* context, QDate from, std::function<void(bool move)> onAnswer);

} // namespace kirro
