/*
 * Links a non-blocking file dialog to a background conversion and brings picking, cancelling and
 * failing together in one shared callback.
 */
#include "onboarding/photo_pick_dialog.h"

#include "base/guard.h"
#include "l10n/app_localizations.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <memory>

namespace kirro {

void pickPhoto(QWidget* parent, PhotoPicked done)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(l10n().photoFileType() + QStringLiteral(" (*.jpg *.jpeg *.png *.heic *.webp)"));
    auto callback = std::make_shared<PhotoPicked>(std::move(done));
    // The stored callback is moved out and emptied before it runs, so a second call does nothing,
    // and neither does an empty callback passed in from the start.
    auto finish = [callback](std::optional<Photo> photo, std::exception_ptr failure) {
        if (!*callback) return;
        PhotoPicked f = std::move(*callback);
        *callback = {};
        guarded("photo picked", [&] { f(std::move(photo), failure); });
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [finish, parent](const QString& path) {
        // The dialog deletes itself on close while the conversion may still be running, so the
        // watcher belongs to parent instead.
        auto* watcher = new QFutureWatcher<Photo>(parent);
        QObject::connect(watcher, &QFutureWatcher<Photo>::finished, watcher, [watcher, finish] {
            watcher->deleteLater();
            try {
                // result() rethrows what the worker threw, and the catch below passes that on as
                // the failure.
                finish(watcher->result(), nullptr);
            } catch (...) {
                finish(std::nullopt, std::current_exception());
            }
        });
        watcher->setFuture(convertPickedPhotoAsync(path));
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [finish] { finish(std::nullopt, nullptr); });
    dialog->open();
}

} // namespace kirro
