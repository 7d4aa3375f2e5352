/*
 * Shows why the database could not be opened and offers one way out. startErrorLines() picks the
 * texts by the kind of error, and the constructor lays them out by position. The button and the
 * keys both end in quit(), which hands control to the given callback at most once.
 */
#include "shell/start_error_view.h"

#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kirro {

QStringList startErrorLines(const DbError& error)
{
    const AppLocalizations& l = l10n();
    QString why;
    switch (error.kind) {
    case DbError::Kind::damaged: why = l.startErrorDamaged(); break;
    case DbError::Kind::foreign: why = l.startErrorForeign(); break;
    case DbError::Kind::readOnly: why = l.startErrorReadOnly(); break;
    case DbError::Kind::folderReadOnly: why = l.startErrorFolderReadOnly(); break;
    case DbError::Kind::other: {
        // The database's own words, without the path the line above names.
        QString detail = QString::fromUtf8(error.what());
        const QString prefix = QStringLiteral("cannot open ") + error.path + QStringLiteral(": ");
        // With the path /a/k.db, "cannot open /a/k.db: disk full" becomes "disk full". A text
        // without that exact prefix is kept whole.
        if (!error.path.isEmpty() && detail.startsWith(prefix)) detail = detail.mid(prefix.size());
        why = l.startErrorOther(detail);
        break;
    }
    }
    return {l.startErrorTitle(), QDir::toNativeSeparators(error.path), why, l.startErrorUntouched()};
}

StartErrorView::StartErrorView(const DbError& error, std::function<void()> onQuit, QWidget* parent)
    : QWidget(parent), onQuit_(std::move(onQuit))
{
    setFocusPolicy(Qt::StrongFocus);
    const QStringList lines = startErrorLines(error);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(56, 56, 56, 56);
    col->setSpacing(14);
    col->addStretch(1);
    // Matched by index to the four lines of startErrorLines(); a fifth line there needs a fifth
    // style here.
    const TextStyle styles[] = {h1Style(), t(14, 600, argb(palette::muted)), t(16), t(16)};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto* label = new TextLabel(lines[i], styles[i], this);
        label->setFit(i == 1 ? Fit::elide : Fit::wrap);
        setSpokenName(label, lines[i]);
        col->addWidget(label);
    }
    col->addSpacing(12);
    PressStyle look;
    look.fill = argb(palette::yellow);
    look.padding = QMarginsF(20, 10, 20, 10);
    auto* button = new Press(new TextLabel(l10n().trayQuit(), t(16, 800)), [this] { quit(); }, look, this);
    setSpokenName(button, l10n().trayQuit());
    col->addWidget(button, 0, Qt::AlignLeft);
    // Twice the stretch above, so 300 spare pixels split into 100 above and 200 below.
    col->addStretch(2);
    setSpokenName(this, lines.first());
}

void StartErrorView::quit()
{
    if (!onQuit_) return;
    // Moved out and cleared before the call, so a second quit() during it does nothing, and the
    // callback survives even if it deletes this view.
    auto f = std::move(onQuit_);
    onQuit_ = nullptr;
    f();
}

void StartErrorView::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: quit(); return;
    default: QWidget::keyPressEvent(e);
    }
}

void StartErrorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), argb(palette::bg));
}

} // namespace kirro
