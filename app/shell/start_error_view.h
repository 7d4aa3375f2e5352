#pragma once
// The window shown instead of the journal when its file cannot be opened:
// what went wrong, in the user's language, the file named, and Quit.

#include "store/db.h"

#include <QStringList>
#include <QWidget>
#include <functional>

namespace kirro {

// Title, the file, why, and that the file was left alone.
QStringList startErrorLines(const DbError& error);

class StartErrorView : public QWidget {
    Q_OBJECT
public:
    // onQuit runs once, from the button, Return or Escape.
    StartErrorView(const DbError& error, std::function<void()> onQuit, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void quit();
    std::function<void()> onQuit_;
};

} // namespace kirro
