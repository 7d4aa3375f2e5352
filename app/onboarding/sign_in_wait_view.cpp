/*
 * Shows or hides a small column of widgets depending on whether Sync has a sign-in waiting. The
 * constructor builds the labels and buttons without text; refresh fills them in, once at the end
 * of construction and again on each change signal from Sync. Sync is held through a guarded
 * pointer, so the view can outlive it and then counts as having no wait.
 */
#include "onboarding/sign_in_wait_view.h"

#include "base/guard.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "settings/settings_controls_view.h"
#include "store/i18n.h"
#include "sync/sync.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kirro {

SignInWaitView::SignInWaitView(Sync* sync, QWidget* parent) : QWidget(parent), sync_(sync)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    message_ = new TextLabel(QString(), t(14, 600, argb(palette::muted)));
    message_->setFit(Fit::wrap);
    col->addWidget(message_);
    address_ = new SettingsField(QString(), QString(), {}, {}, {}, false);
    address_->edit()->setReadOnly(true);
    address_->setObjectName(QStringLiteral("signInAddress"));
    col->addWidget(address_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    copy_ = new TextButton(QString(), [this] {
        // Checked at the press, because Sync may be gone or the wait over by then.
        if (sync_ && sync_->signInWait())
            QGuiApplication::clipboard()->setText(sync_->signInWait()->address.toString(QUrl::FullyEncoded));
    });
    cancel_ = new TextButton(QString(), [this] {
        if (sync_) sync_->cancelSignIn();
    });
    row->addWidget(copy_);
    row->addWidget(cancel_);
    row->addStretch(1);
    col->addLayout(row);
    if (sync_) connect(sync_, &Sync::changed, this, [this] { guarded("sign-in wait", [this] { refresh(); }); });
    refresh();
}

void SignInWaitView::refresh()
{
    // Without Sync this is an empty optional, which hides the view below.
    const auto& wait = sync_ ? sync_->signInWait() : std::optional<Sync::SignInWait>();
    setVisible(wait.has_value());
    if (!wait) return;
    const AppLocalizations& m = l10n();
    message_->setText(wait->browserFailed ? m.signInBrowserFailed() : m.signInOpenByHand());
    message_->setStyle(t(14, 600, argb(wait->browserFailed ? palette::rust : palette::muted)));
    const QString url = wait->address.toString(QUrl::FullyEncoded);
    // Rewritten only when the address differs, so an unrelated change signal does not disturb text
    // the user has selected.
    if (address_->text() != url) address_->setText(url);
    copy_->setText(m.signInCopyAddress());
    cancel_->setText(m.signInCancel());
}

} // namespace kirro
