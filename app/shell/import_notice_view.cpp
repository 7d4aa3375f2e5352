/*
 * Turns the list of skipped files into text lines and shows them on a card in an overlay. The card
 * comes from a closure, which runs once to open the overlay and is then handed to it for language
 * changes, so it keeps its own copy of the list and fetches its strings anew on each run. The OK
 * button reaches the overlay through a shared holder that is filled in once the overlay exists.
 */
#include "shell/import_notice_view.h"

#include "kit/overlay_widget.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QVBoxLayout>
#include <memory>

namespace kirro {

QStringList importNoticeLines(const QList<ImportSkip>& skipped)
{
    const AppLocalizations& m = l10n();
    QStringList out;
    for (const ImportSkip& s : skipped) {
        // The last branch takes whatever is neither of the two named reasons, so a new reason
        // reads as unreadable until it gets a case here.
        const QString why = s.reason == ImportSkip::Reason::notUtf8    ? m.importNotUtf8()
                          : s.reason == ImportSkip::Reason::tooLarge ? m.fileTooLarge()
                                                                     : m.importUnreadable();
        out << m.importSkippedFile(s.path, why);
    }
    return out;
}

Overlay* showImportNotice(QWidget* context, const QList<ImportSkip>& skipped)
{
    if (skipped.isEmpty() || !context) return nullptr;
    // The first card is built before there is an overlay to close, so its button captures this
    // holder instead. The QPointer goes null when the overlay is deleted, and a click then does
    // nothing.
    auto closer = std::make_shared<QPointer<Overlay>>();
    // The card in the interface language of the moment.
    auto build = [skipped, closer]() -> QWidget* {
        const AppLocalizations& m = l10n();
        constexpr int kWidth = 420;
        // 420 less the two side paddings of 18 and 4 more leaves 380, the width the wrapped labels
        // are measured at. Change it together with kWidth and ss.padding, or the fixed heights no
        // longer match the text.
        constexpr int kInner = kWidth - 36 - 4;
        StickerStyle ss;
        ss.radius = 20;
        ss.drop = 6;
        ss.padding = QMarginsF(18, 16, 18, 16);
        auto* card = new Sticker(ss);
        card->setObjectName(QStringLiteral("import notice"));
        card->setFixedWidth(kWidth);
        QVBoxLayout* col = card->contentLayout();
        col->setSpacing(0);
        auto* title = new TextLabel(m.importSkippedTitle(), t(18, 800));
        title->setFit(Fit::wrap);
        title->setFixedHeight(title->heightForWidth(kInner));
        col->addWidget(title);
        col->addSpacing(10);
        // A folder full of bad files still gives a card that fits the window.
        constexpr int kShown = 8;
        const QStringList lines = importNoticeLines(skipped);
        for (qsizetype i = 0; i < lines.size() && i < kShown; ++i) {
            auto* line = new TextLabel(lines[i], t(14, 500, argb(palette::muted)));
            line->setFit(Fit::wrap);
            line->setFixedHeight(line->heightForWidth(kInner));
            col->addWidget(line);
            col->addSpacing(6);
        }
        // Eight lines show in full without the dots; from nine on, eight lines and the dots.
        if (lines.size() > kShown) {
            auto* more = new TextLabel(QStringLiteral("…"), t(14, 500, argb(palette::muted)));
            col->addWidget(more);
        }
        col->addSpacing(8);
        PressStyle ps;
        ps.fill = argb(palette::yellow);
        ps.radius = 14;
        ps.height = 46;
        ps.padding = QMarginsF(18, 0, 18, 0);
        auto* ok = new Press(new TextLabel(m.importSkippedOk(), t(15, 800)), [closer] {
            if (*closer) (*closer)->dismiss();
        }, ps);
        ok->setObjectName(QStringLiteral("import notice ok"));
        ok->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        ok->setAccessibleName(m.importSkippedOk());
        col->addWidget(ok);
        return card;
    };
    Overlay* overlay = Overlay::open(context, build());
    *closer = overlay;
    overlay->rebuildOnLanguage(build);
    return overlay;
}

} // namespace kirro
