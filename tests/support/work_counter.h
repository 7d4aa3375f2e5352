#pragma once
// Counts the work the event loop does while installed: paints of widgets in
// one window, every Qt timer event, and queued calls (a deferred callback
// that queues itself again runs forever). Tests count, never time.

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

namespace kirro::scenario {

class WorkCounter : public QObject {
public:
    explicit WorkCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~WorkCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;
    int timers = 0;
    int queued = 0;
    QStringList seen;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window() == window_) {
            ++paints;
            note(o);
        } else if (e->type() == QEvent::Timer) {
            ++timers;
            note(o);
        } else if (e->type() == QEvent::MetaCall) {
            ++queued;
            note(o);
        }
        return false;
    }

private:
    void note(QObject* o)
    {
        if (seen.size() < 8)
            seen << QString::fromLatin1(o->metaObject()->className()) + u'/' + o->objectName() + u'/' +
                        (o->parent() ? QString::fromLatin1(o->parent()->metaObject()->className()) : QString());
    }
    QWidget* window_;
};

} // namespace kirro::scenario

#include <QSet>

namespace kirro::scenario {

// The widgets painted while installed, in any window.
class PaintedWidgets : public QObject {
public:
    PaintedWidgets() { qApp->installEventFilter(this); }
    ~PaintedWidgets() override { stop(); }
    void stop() { qApp->removeEventFilter(this); }
    QSet<QObject*> seen;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) seen.insert(o);
        return false;
    }
};

} // namespace kirro::scenario

#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace kirro::scenario {

// Types lines into a text sheet's editor key by key, as a person would, and
// checks the work around the keys: once the field stops growing a key
// repaints the field alone (not the sheet or the page under it), and after
// the last key the event loop has nothing left to do.
inline void typeIntoSheet(QWidget* window, QTextEdit* editor, const QStringList& lines)
{
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a blinking caret is not work left over
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    for (const QString& line : lines) {
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, line);
        QApplication::processEvents();
    }
    for (int i = 0; i < 8; ++i) QApplication::processEvents();
    {
        PaintedWidgets painted;
        QTest::keyClicks(editor, QStringLiteral("x"));
        for (int i = 0; i < 8; ++i) QApplication::processEvents();
        painted.stop();
        painted.seen.remove(editor->viewport());
        EXPECT_TRUE(painted.seen.isEmpty()) << painted.seen.size() << " more widgets repainted for one key";
    }
    WorkCounter after(window);
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    EXPECT_EQ(after.queued, 0) << after.seen.join(u' ').toStdString();
    EXPECT_EQ(after.timers, 0) << after.seen.join(u' ').toStdString();
    EXPECT_EQ(after.paints, 0) << after.seen.join(u' ').toStdString();
    QApplication::setCursorFlashTime(flash);
}

} // namespace kirro::scenario
