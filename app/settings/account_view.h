#pragma once
// The account panel of the Settings page: who is signed in, the sync state,
// the avatar with its menu, the name, and the account details (devices,
// chatbots, CSV import, sign-out and account deletion).

#include "kit/handover.h"
#include "base/json.h"
#include "settings/settings_controls_view.h"
#include "onboarding/photo.h"
#include "sync/avatar.h"
#include "sync/sync.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kirro {

class Avatar;
class ICloud;
class Settings;
class FieldEdit;
class SignInWaitView;

// What the panel asks of the desktop; tests replace each.
struct AccountPlatform {
    // CSV files chosen in a file dialog (empty: cancelled).
    std::function<QStringList(QWidget* parent)> pickCsvFiles;
    // A photo for the avatar, cropped; none when cancelled. Throws AiError.
    std::function<void(QWidget* parent, std::function<void(std::exception_ptr, std::optional<Photo>)>)> pickAvatarPhoto;
    // A folder chosen in a folder dialog that does not block, starting at
    // `start`; done runs only when one was chosen.
    std::function<void(QWidget* parent, const QString& start, std::function<void(const QString&)> done)> pickFolder;
};
AccountPlatform desktopAccountPlatform();

class AccountView : public SettingsPanel, public LanguageHandover {
    Q_OBJECT
public:
    // The avatar menu open during a language change opens again in the new
    // language on the view built in this one's place; a photo being cropped
    // lands there.
    QVariant handOver() const override;
    void takeOver(const QVariant& state) override;
    using Operation = std::function<void(std::function<void(std::exception_ptr, std::optional<QString>)>)>;

    AccountView(Sync* sync, ICloud* icloud, Settings* settings, AccountPlatform platform = desktopAccountPlatform(),
                QWidget* parent = nullptr);
    ~AccountView() override;

    bool signedIn() const;
    bool working() const { return working_; }
    const std::optional<QString>& outcome() const { return outcome_; }
    bool outcomeFailed() const { return outcomeFailed_; }
    const std::optional<std::vector<OJson>>& deviceList() const { return devices_; }
    const std::optional<std::vector<OJson>>& chatbotList() const { return chatbots_; }
    bool detailsOpen() const { return detailsOpen_; }
    bool confirmingDelete() const { return confirmingDelete_; }
    bool editingName() const { return editingName_; }
    bool wide() const { return width() >= SettingsRow::kWideFrom; }

    // Runs one account operation with the working and outcome state.
    void run(Operation operation);
    void load();
    void signIn();
    // Opens the folder dialog; the folder chosen becomes the shared folder.
    void chooseFolder();
    void setDetailsOpen(bool open);
    void editName();
    void saveName(const QString& text);
    void importFiles();
    void importFiles(const QStringList& paths);
    void deleteAccount();
    void signOut();
    void openAvatarMenu();
    Avatars& avatars();

    // Parts for tests and the page.
    TextButton* signInButton() const { return signIn_; }
    SignInWaitView* signInWait() const { return signInWait_; }
    QWidget* bridgeBox() const { return icloudBox_; }
    TextLabel* bridgeTitle() const { return icloudTitle_; }
    TextLabel* bridgeText() const { return icloudText_; }
    TextLabel* sharedFolderLine() const { return folderPath_; }
    TextButton* chooseFolderButton() const { return chooseFolder_; }
    TextButton* stopFolderButton() const { return stopFolder_; }
    TextButton* syncNowButton() const { return syncNow_; }
    TextButton* signOutButton() const { return signOut_; }
    TextButton* deleteButton() const { return delete_; }
    TextButton* keepButton() const { return keep_; }
    TextButton* importButton() const { return import_; }
    Badge* syncBadge() const { return badge_; }
    TextLabel* nameLabel() const { return name_; }
    FieldEdit* nameEdit() const { return nameEdit_; }
    TextLabel* outcomeLine() const { return result_; }
    TextLabel* failureLine() const { return failure_; }
    QWidget* accountRow() const { return accountRow_; }
    QWidget* details() const { return details_; }
    QStringList deviceLabels() const;
    TextLabel* deleteQuestion() const { return deleteQuestion_; }
    // The avatar menu's card while it shows.
    QWidget* avatarMenu() const;

    // Rebuilds what the state shows (the observed objects notify it).
    void refresh();

signals:
    void refreshed();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void changed();
    void loadAvatar();
    void avatarOperation(std::function<void(Avatars::InfoResult)> op);
    void photo();
    void useDefault();
    void refreshLists();
    QWidget* listBlock(const QString& title, const QString& empty, const std::optional<std::vector<OJson>>& items,
                       bool chatbots);

    QPointer<Sync> sync_;
    QPointer<ICloud> icloud_;
    Settings* settings_;
    AccountPlatform platform_;
    Avatars* avatars_ = nullptr;

    bool working_ = false;
    std::optional<QString> outcome_;
    bool outcomeFailed_ = false;
    std::optional<std::vector<OJson>> devices_;
    std::optional<std::vector<OJson>> chatbots_;
    bool confirmingDelete_ = false;
    bool detailsOpen_ = false;
    std::optional<AvatarInfo> avatarInfo_;
    bool drawing_ = false;
    std::optional<QString> avatarFailure_;
    bool editingName_ = false;
    bool seenSignedIn_ = false;
    quint64 listsVersion_ = 0;
    quint64 listsShown_ = ~quint64(0);

    // Header.
    Avatar* avatar_;
    QWidget* face_;
    TextLabel* title_;
    TextLabel* lead_;
    TextLabel* name_;
    FieldEdit* nameEdit_;
    Badge* badge_;
    TextButton* syncNow_;
    QWidget* drawingRow_;
    TextLabel* avatarFailureLine_;
    // Signed out.
    QWidget* signInRow_;
    TextButton* signIn_;
    SignInWaitView* signInWait_;
    QWidget* icloudBox_;
    TextLabel* icloudTitle_;
    TextButton* icloudNow_;
    Badge* icloudBadge_;
    TextLabel* icloudText_;
    TextLabel* icloudLast_;
    TextLabel* icloudError_;
    // Where there is no iCloud: the shared folder, and choosing or leaving it.
    TextLabel* folderPath_;
    TextButton* chooseFolder_;
    TextButton* stopFolder_;
    // Signed in.
    QWidget* rule_;
    QWidget* accountRow_;
    TextLabel* accountTitle_;
    TextLabel* accountSummary_;
    StrokeIcon* arrow_;
    QWidget* details_;
    TextLabel* signedInAs_;
    QWidget* syncLine_;
    TextLabel* syncLineText_;
    TextButton* detailsSyncNow_;
    QWidget* lists_;
    SettingsRow* importRow_;
    TextLabel* importText_;
    TextButton* import_;
    QWidget* firstStep_;
    TextButton* signOut_;
    TextButton* delete_;
    SettingsRow* secondStep_;
    TextLabel* deleteQuestion_;
    TextButton* keep_;
    TextButton* confirm_;
    // Outcome.
    TextLabel* result_;
    TextLabel* failure_;
    QPointer<Overlay> menu_;
    // Where a photo being picked or cropped lands: this view, or the one
    // built in its place by a language change meanwhile.
    std::shared_ptr<QPointer<AccountView>> photoFor_;
};

} // namespace kirro
