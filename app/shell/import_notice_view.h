#pragma once
// The card shown once after the first start's Markdown import when some week
// files were left out: each file and why, and OK.

#include "store/store.h"

#include <QStringList>

class QWidget;

namespace kirro {

class Overlay;

// One line per left-out file, in the user's language.
QStringList importNoticeLines(const QList<ImportSkip>& skipped);

// Opens the card over context's window; nothing when skipped is empty.
Overlay* showImportNotice(QWidget* context, const QList<ImportSkip>& skipped);

} // namespace kirro
