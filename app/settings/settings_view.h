#pragma once
// The Settings page: the account panel, the journal (export, goals, sample
// days), general settings (language, open at login), the AI helper, the
// keyboard shortcuts and the version line.

#include "settings/account_view.h"
#include "settings/settings_controls_view.h"
#include "settings/settings_logic.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QFileDialog;

namespace kirro {

class Nav;
class Settings;
class Store;
class ICloud;
class Sync;
class Updater;

// What the page asks of the desktop; tests replace each.
struct SettingsPlatform {
    // A folder for an export; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& confirm)> pickFolder;
    std::function<void(const QString& path)> openFolder;
    // Launch at login; enable and disable throw on failure.
    std::function<bool()> loginEnabled;
    std::function<void(bool on)> setLogin;
    // The connection test of the assistant settings.
    std::function<void(QObject* context, const Settings&, std::function<void(std::optional<QString>)>)> testConnection;
    AccountPlatform account;
    // The update client behind the version line; none means the process's.
    Updater* updater = nullptr;
};
SettingsPlatform desktopSettingsPlatform();
// The export's folder dialog: folders only, the confirm text on its button,
// starting in the documents folder (else home).
void setUpExportDialog(QFileDialog& dialog, const QString& confirm);

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(Store* store, Nav* nav, Settings* settings, Sync* sync, ICloud* icloud,
                 SettingsPlatform platform = desktopSettingsPlatform(), QWidget* parent = nullptr);
    ~SettingsView() override;

    AccountView* account() const { return account_; }
    // The assistant's section, where "Set up my AI" and the chat's
    // not-ready link lead.
    QWidget* assistantPanel() const { return assistantPanel_; }
    NumberField* kcalField() const { return kcal_; }
    NumberField* proteinField() const { return protein_; }
    TextButton* workItOutButton() const { return workItOut_; }
    SettingsField* urlField() const { return url_; }
    SettingsField* keyField() const { return key_; }
    SettingsField* modelField() const { return model_; }
    LanguagePicker* languagePicker() const { return language_; }
    Toggle* loginToggle() const { return login_; }
    TextLabel* loginError() const { return loginError_; }
    TextLabel* exportResult() const { return exportResult_; }
    Badge* testBadge() const { return testBadge_; }
    // The test's outcome beside "Test it"; hidden until a test counts.
    Badge* testResult() const { return testResult_; }
    TextLabel* testText() const { return testText_; }
    TextButton* testButton() const { return test_; }
    TextButton* demoDeleteButton() const { return demoDelete_; }
    QWidget* demoRow() const { return demoRow_; }
    SaveSoon* saver() const { return saver_; }
    bool testing() const { return testing_; }
    // The version line's two links.
    QWidget* whatsNewLink() const { return whatsNew_; }
    QWidget* updateLink() const { return updateLink_; }
    QString updateLinkText() const;
    // The provider picker: the current provider's card and the list below it.
    QWidget* providerCard() const { return currentCard_; }
    QWidget* providerList() const { return drawer_; }
    bool providersOpen() const { return providersOpen_; }

    void exportJournal(bool csv);
    void setLogin(bool on);
    void switchProvider(Provider p);
    void runTest();
    void versionTap(qint64 nowUs);
    // Saves a pending change at once (the page is being left).
    void flush();
    void refresh();

protected:
    void hideEvent(QHideEvent*) override;

private:
    QWidget* heading(const QString& text, QList<TextLabel*>& into);
    void buildJournal();
    void buildGeneral();
    void buildAssistant();
    void buildShortcuts();
    void buildVersion();
    void refreshVersion();
    Updater& updater() const;
    void showDebug();
    void syncLogin();
    void retext();

    Store* store_;
    Nav* nav_;
    Settings* settings_;
    QPointer<Sync> sync_;
    SettingsPlatform platform_;
    SaveSoon* saver_;
    QWidget* column_;
    TextLabel* title_;
    AccountView* account_;
    QList<TextLabel*> headings_;
    // Journal.
    TextLabel* exportLabel_;
    TextLabel* exportResult_;
    TextLabel* kcalLabel_;
    NumberField* kcal_;
    TextLabel* proteinLabel_;
    NumberField* protein_;
    TextLabel* notSureLabel_;
    TextButton* workItOut_;
    QWidget* demoRow_;
    TextLabel* demoText_;
    TextButton* demoKeep_;
    TextButton* demoDelete_;
    bool demoConfirm_ = false;
    // General.
    TextLabel* languageLabel_;
    LanguagePicker* language_;
    TextLabel* loginLabel_;
    Toggle* login_;
    TextLabel* loginError_;
    std::optional<QString> loginErrorText_;
    // Assistant.
    TextLabel* aiHeading_;
    Badge* testBadge_;
    Badge* testResult_;
    QWidget* assistantPanel_ = nullptr;
    TextLabel* faceLabel_;
    Choices* faces_;
    TextLabel* colorLabel_;
    Choices* colors_;
    QWidget* providers_;
    QPointer<QWidget> currentCard_;
    QPointer<QWidget> drawer_;
    bool providersOpen_ = false;
    SettingsGrid* grid_;
    SettingsField* url_;
    SettingsField* key_;
    SettingsField* model_;
    TextButton* test_;
    TextLabel* testText_;
    bool testing_ = false;
    // Shortcuts and version.
    QList<TextLabel*> shortcutLabels_;
    TextLabel* version_;
    QWidget* whatsNew_;
    QWidget* updateLink_;
    TapCounter taps_;
};

} // namespace kirro
