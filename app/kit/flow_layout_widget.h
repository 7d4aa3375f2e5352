#pragma once
// The one wrapping row of the kit: items left to right, a new line when the
// next one does not fit, each line's items aligned as asked.

#include <QLayout>
#include <QList>

namespace kirro {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, qreal hSpacing = 8, qreal vSpacing = 8);
    ~FlowLayout() override;

    // Items of one line share its height; this places them within it.
    void setLineAlignment(Qt::Alignment a) { lineAlign_ = a; invalidate(); }
    // Pushes a line's first and last items to the two ends (space between).
    void setJustify(bool on) { justify_ = on; invalidate(); }
    // Where each line stands across the width: left (the default), centred
    // or right.
    void setLineStart(Qt::Alignment a) { start_ = a; invalidate(); }
    void setSpacings(qreal h, qreal v) { h_ = h; v_ = v; invalidate(); }
    // Number of lines at the given width.
    int lineCount(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& r) override;

private:
    int place(const QRect& r, bool apply) const;
    QList<QLayoutItem*> items_;
    qreal h_;
    qreal v_;
    Qt::Alignment lineAlign_ = Qt::AlignTop;
    bool justify_ = false;
    Qt::Alignment start_ = Qt::AlignLeft;
};

} // namespace kirro
