#pragma once
// The training header's pills: the time pill that becomes a minutes field,
// the sets pill, and the compact line that scales both down together.

#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;

namespace kirro {

// Lets assistive tools see the time pill as a button and the week grid as a
// list; installed once, by the first of them built.
void installTrainingAccessible();

// The day's time: a pill that becomes a minutes field when clicked.
class TimePill : public QWidget {
    Q_OBJECT
public:
    TimePill(std::function<void(std::optional<qint64>)> onSet, QWidget* parent = nullptr);
    void set(std::optional<qint64> minutes, bool own);
    void start();
    void done();
    void cancel();
    bool editing() const { return editing_; }
    QLineEdit* field() const { return field_; }
    QString text() const;
    // Drawn scaled down (never up) where its line is too narrow.
    void setScale(qreal scale);
    qreal scale() const { return scale_; }
    QSizeF naturalSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void placeField();
    std::function<void(std::optional<qint64>)> onSet_;
    std::optional<qint64> minutes_;
    bool own_ = false;
    bool editing_ = false;
    qreal scale_ = 1;
    QLineEdit* field_;
};

// The sets pill: "done / total sets" on a white sticker, scaled like the
// time pill beside it.
class SetsPill : public QWidget {
    Q_OBJECT
public:
    explicit SetsPill(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setScale(qreal scale);
    qreal scale() const { return scale_; }
    QSizeF naturalSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    qreal scale_ = 1;
};

// The compact header's one line of pills, scaled down together to fit its
// width and kept to the left.
class PillLine : public QWidget {
    Q_OBJECT
public:
    PillLine(SetsPill* sets, TimePill* time, QWidget* parent = nullptr);
    qreal scaleAt(qreal width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(0)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    QSizeF natural() const;
    void place();
    SetsPill* sets_;
    TimePill* time_;
};

} // namespace kirro
