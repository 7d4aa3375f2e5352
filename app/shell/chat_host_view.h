#pragma once
// The chat panel's place in the shell: a lavender card floating over the
// right of the page. While it opens or closes the card is drawn from a grab,
// moved, scaled about its bottom-right corner, faded and blurred; at rest
// open the live panel takes input; closed it leaves the pointer alone.

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>

namespace kirro {

class Chat;
class ChatPanel;

class ChatHost : public QWidget {
    Q_OBJECT
public:
    // Room around the card for its soft shadow.
    static constexpr int kMargin = 44;

    ChatHost(Chat* chat, std::function<void()> onClose, QWidget* parent = nullptr);
    ChatPanel* panel() const { return panel_; }
    // The card's box in the parent; the host takes it with its margin.
    void place(const QRect& card);
    // The shell's open flag and the animation value v (0 closed, 1 open).
    void setState(bool open, qreal v, bool animating);
    qreal value() const { return v_; }
    bool live() const;
    // The blur of the moving picture now, in units; 0 at rest.
    qreal blurSigma() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRectF cardRect() const;
    void paintFrame(QPainter& p);
    QImage still();
    QWidget* card_;
    ChatPanel* panel_;
    bool open_ = false;
    qreal v_ = 0;
    bool animating_ = false;
    bool grabbing_ = false;
    QPixmap frame_;
    QPixmap grab_;
    QImage still_;
};

} // namespace kirro
