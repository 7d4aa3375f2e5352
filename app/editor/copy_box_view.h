#pragma once
// The COPY tab's content: earlier days as tiles, newest first as the page
// gives them; a tap copies the day (or a chip one part of it) and the text
// the copy returns replaces the help line.

#include "kit/motion.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kirro {

class TextLabel;

// Copies and returns a short status text.
using CopyAction = std::function<QString()>;

struct CopyChoice {
    QDate date;
    QString title;
    QString detail;
    CopyAction action;
    QList<QPair<QString, CopyAction>> parts;
};

// A dark pressable box: a whole tile, or a small chip.
class NightPress : public QWidget {
    Q_OBJECT
public:
    NightPress(std::function<void()> onTap, QWidget* child, bool chip, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    std::function<void()> onTap_;
    bool chip_;
    bool hovered_ = false;
    ColorAnim fill_;
};

class CopyBox : public QWidget {
    Q_OBJECT
public:
    CopyBox(QList<CopyChoice> choices, const QString& help, const QString& empty, QWidget* parent = nullptr);

    // The page's redraw; the status stays.
    void setChoices(QList<CopyChoice> choices);
    void setHelp(const QString& help);
    void setEmpty(const QString& empty);

    std::optional<QString> status() const { return status_; }
    // The line under the list: the status, else the help.
    TextLabel* hintLabel() const { return hint_; }
    TextLabel* emptyLabel() const { return empty_; }
    QScrollArea* list() const { return scroll_; }
    QList<NightPress*> tiles() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void run(const CopyAction& action);
    void rebuild();
    void sizeList();
    void showHint();
    QList<CopyChoice> choices_;
    QString help_;
    std::optional<QString> status_;
    QWidget* emptyBox_;
    TextLabel* empty_;
    QScrollArea* scroll_;
    QWidget* listBody_;
    QVBoxLayout* listLayout_;
    TextLabel* hint_;
    QList<QPointer<NightPress>> tiles_;
};

} // namespace kirro
