#pragma once
// The root view: the shell (sidebar and page area) inside the host's window,
// the global shortcuts, and the reactions to the window's close, focus and
// blur. Also the app's entry point that start-up runs.

#include "store/nav.h"
#include "shell/sidebar_view.h"
#include "shell/menubar_view.h"
#include "shell/tray.h"
#include "platform/window_manager.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QScrollArea;
class QStackedWidget;

namespace kirro {

class Chat;
class ChatHost;
class ICloud;
class JournalLock;
class LanguageScope;
class Settings;


class Store;
class StoreJournal;
class Sync;

// What the shell asks of the journal, sync and settings objects.
struct ShellServices {
    std::function<void()> save;      // Store.save
    std::function<void()> reload;    // Store.reload
    std::function<void()> syncSoon;  // Sync.soon
    std::function<bool()> onboarded; // Settings.onboarded
    std::function<StreakCount()> streak;
    std::function<bool()> updatePending;
    // Outline.undo: true when it undid or redid something.
    std::function<bool(bool redo)> outlineUndo;
    // Builds the page of a screen; none yet means an empty page area.
    std::function<QWidget*(Screen)> page;
    // Makes the one assistant conversation, owned by parent; none means no
    // chat panel and no chat button.
    std::function<Chat*(QObject* parent)> makeChat;
    // Builds the first-run flow, shown instead of the shell until the app is
    // onboarded; done gets true when the user chose their own AI.
    std::function<QWidget*(std::function<void(bool ownAi)> done)> onboarding;
    // Builds the page of a route pushed on Nav inside parent; the page pops
    // it when done.
    std::function<QWidget*(Route, QWidget* parent)> routePage;
};

class RootView : public QWidget {
    Q_OBJECT
public:
    RootView(Nav* nav, WindowManager* window, ShellServices services, QWidget* parent = nullptr);
    ~RootView() override;

    // Made when the shell is first shown: none while the first-run flow
    // takes its place.
    SidebarView* sidebar() const { return sidebar_; }
    QScrollArea* pageArea(Screen s) const { return pages_.value(int(s)); }
    bool chatOpen() const { return chatOpen_; }
    qreal chatIn() const { return chatIn_.value(); }
    Chat* chat() const { return chat_; }
    // The panel is made after the first frame, or when first asked for.
    ChatHost* chatHost() const { return const_cast<RootView*>(this)->ensureChatHost(); }

    // Runs at most once per event-loop turn, however many notifications came.
    void scheduleRefresh();
    // The interface language changed: every view read its texts and fonts
    // when it was built, so the pages, the sidebar and a pushed page are
    // built again (each page keeps its scroll position).
    void rebuildTexts();
    int textBuilds() const { return textBuilds_; }
    void refreshNow();
    int refreshCount() const { return refreshes_; }

    void toggleChat();
    // Steps the selected date by the page's period.
    void step(int delta);
    // Ctrl+Q: everything saved, then the process ends through the exit path.
    void quit();
    // Settings, scrolled to the assistant's section.
    void showAssistantSettings();

    // Window events.
    void onWindowClose();
    void onWindowFocus();
    void onWindowBlur();

    // Runs once the first frame has been painted.
    void afterFirstFrame(std::function<void()> f);

    // The menu-bar icon and popover, and the popover's view of today, laid
    // over the hidden shell while Nav.popover is on.
    void setTray(Tray* tray) { tray_ = tray; }
    Tray* tray() const { return tray_; }
    void setPopoverView(MenubarView* view);
    // Makes the popover's view the first time Nav.popover turns on: until
    // the popover opens, none of it (nor the formats of its dates) is held.
    void setPopoverMaker(std::function<MenubarView*()> make) { makePopover_ = std::move(make); }
    MenubarView* popoverView() const { return popoverView_; }
    QWidget* shell() const { return shell_; }
    // The first-run flow while it is shown.
    QWidget* onboarding() const { return onboarding_; }
    // The page of the route on top of Nav, over the whole shell.
    QWidget* routeView() const { return routeView_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool shortcutsActive() const;
    bool applyBindings(QKeyEvent* e);
    bool undoKey(QKeyEvent* e);
    bool strayKey(QKeyEvent* e);
    void showPage(Screen s);
    void placeLayers();
    void adoptPopoverView(MenubarView* view);
    void placeChat();
    ChatHost* ensureChatHost();
    void ensureSidebar();
    void placeRoute();
    bool inRoute() const;

    Nav* nav_;
    QPointer<WindowManager> window_;
    ShellServices services_;
    QWidget* shell_;
    SidebarView* sidebar_ = nullptr;
    QPointer<Tray> tray_;
    QPointer<MenubarView> popoverView_;
    std::function<MenubarView*()> makePopover_;
    QPointer<QWidget> onboarding_;
    QPointer<QWidget> routeView_;
    int routeSerial_ = 0;
    QPointer<QWidget> focusBeforeRoute_;
    QStackedWidget* stack_;
    QHash<int, QScrollArea*> pages_;
    bool chatOpen_ = false;
    Anim chatIn_;
    Chat* chat_ = nullptr;
    ChatHost* chatHost_ = nullptr;
    bool refreshQueued_ = false;
    int refreshes_ = 0;
    int textBuilds_ = 0;
    // Scroll positions of pages dropped by rebuildTexts, by screen.
    QHash<int, int> scrolledBefore_;
    // What those pages were in the middle of, for the pages built in their place.
    QHash<int, QVariant> handedOver_;
    bool painted_ = false;
    std::vector<std::function<void()>> firstFrame_;
};

// True when the focused widget edits text (the field does its own undo).
bool focusInTextField();

// The shell's services over the running app's objects. Pages are built with
// nav and settings, or those of the running app when not given.
ShellServices appServices(Store& store, Sync& sync, Nav* nav = nullptr, Settings* settings = nullptr);
// Makes the app's Chat: a server-side change asks sync to run at once, and
// the assistant is told the page and date that Nav shows.
std::function<Chat*(QObject*)> chatMaker(Settings& settings, Store& store, Sync* sync, Nav* nav);

// Keeps the interface language in step with the setting and the system's
// languages (applied at once); each change rebuilds the texts of root and
// loads the toolkit's own translations of that language.
LanguageScope* followLanguage(RootView* root, Settings* settings);

// The long-lived objects start-up makes; they live until the process ends.
struct AppObjects {
    JournalLock* journalLock = nullptr;
    Nav* nav = nullptr;
    WindowManager* window = nullptr;
    Store* store = nullptr;
    Settings* settings = nullptr;
    std::unique_ptr<StoreJournal> icloudJournal;
    ICloud* icloud = nullptr;
    Sync* sync = nullptr;
    RootView* root = nullptr;
    Tray* tray = nullptr;
};
const AppObjects& appObjects();

// What the start can begin before the host makes the application object,
// so it runs beside that: the system's font set-up and, when this journal
// is free, taking its lock and opening it. The host calls it first.
void beginStart();

// The app's entry: start-up over the host's window, in its fixed order.
// Returns at once; the steps that wait continue on the event loop.
void appMain(QWidget* hostWindow);

} // namespace kirro
