#include "shell/root_view.h"

#include "assistant/agent.h"
#include "assistant/chat_panel_view.h"
#include "editor/outline_view.h"
#include "shell/chat_host_view.h"
#include "shell/exit_flush.h"
#include "shell/import_notice_view.h"
#include "food/food_estimate.h"
#include "food/food_view.h"
#include "shell/main.h"
#include "shell/shared_folder.h"
#include "shell/start_error_view.h"
#include "shell/menubar_view.h"
#include "shell/tray.h"
#include "platform/desktop_motion.h"
#include "platform/quit_signals.h"
#include "platform/system_languages.h"
#include "platform/toolkit_translations.h"
#include "platform/tray_widget.h"
#include "kit/page_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "kit/handover.h"
#include "kit/overlay_widget.h"
#include "onboarding/goals_view.h"
#include "onboarding/onboarding_view.h"
#include "settings/settings_view.h"
#include "platform/platform.h"
#include "platform/window_widget.h"
#include "store/analytics.h"
#include "store/db_check.h"
#include "base/clock.h"
#include "base/guard.h"
#include "store/i18n.h"
#include "platform/journal_lock.h"
#include "platform/keychain.h"
#include "store/settings.h"
#include "store/stats.h"
#include "store/store.h"
#include "sync/icloud.h"
#include "base/build_settings.h"
#include "sync/store_journal.h"
#include "sync/sync.h"
#include "views/month_view.h"
#include "training/training.h"
#include "training/training_view.h"
#include "update/update_view.h"
#include "update/updater.h"
#include "views/trends_view.h"
#include "views/week_view.h"
#include "views/year_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <utility>

namespace kirro {

bool focusInTextField()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w))
            return true;
        if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable()) return true;
    }
    return false;
}

namespace {

// A parser's patterns compiled into machine code on a worker, ahead of
// their first use; a failure is met again, and reported, where first used.
void compileOnWorker(void (*compile)())
{
    QThreadPool::globalInstance()->start([compile] {
        try {
            compile();
        } catch (const std::exception&) {
        }
    });
}

// The window that holds the root view is heard as the app's frame.
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = widget()->windowTitle();
        if (t == QAccessible::Name && s.isEmpty()) s = QGuiApplication::applicationDisplayName();
        return s;
    }
};

QAccessibleInterface* frameAccessible(const QString&, QObject* o)
{
    if (!o->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(o);
    if (w->isWindow() && w->findChild<RootView*>(QString(), Qt::FindDirectChildrenOnly)) return new FrameAccessible(w);
    return nullptr;
}

} // namespace

RootView::RootView(Nav* nav, WindowManager* window, ShellServices services, QWidget* parent)
    : QWidget(parent), nav_(nav), window_(window), services_(std::move(services))
{
    static const bool factory = [] {
        QAccessible::installFactory(frameAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    // It takes the keys nothing else takes, but it is no Tab stop.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_StyledBackground, false);
    // The shell is laid out by hand: in popover mode it stays alive, hidden,
    // at the window's normal size while the popover view takes the window.
    shell_ = new QWidget(this);
    auto* row = new QHBoxLayout(shell_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    stack_ = new QStackedWidget(shell_);
    row->addWidget(stack_, 1);
    chatIn_.setOnFrame([this] { placeChat(); });
    chatIn_.setOnFinished([this] { placeChat(); });
    chatIn_.jumpTo(0);
    // The one conversation lives as long as the shell; its panel stays
    // mounted, closed or open.
    if (services_.makeChat) {
        chat_ = services_.makeChat(this);
        if (chat_) {
            // The closed panel is not in the first frame.
            afterFirstFrame([this] { ensureChatHost(); });
        }
    }

    connect(nav_, &Nav::changed, this, &RootView::scheduleRefresh);
    if (window_) {
        connect(window_, &WindowManager::closeRequested, this, [this] { guarded("close", [this] { onWindowClose(); }); });
        connect(window_, &WindowManager::focused, this, [this] { guarded("focus", [this] { onWindowFocus(); }); });
        connect(window_, &WindowManager::blurred, this, [this] { guarded("blur", [this] { onWindowBlur(); }); });
    }
    qApp->installEventFilter(this);
    refreshNow();
    QTimer::singleShot(0, this, [p = QPointer<RootView>(this)] {
        if (p && p->isVisible() && !QApplication::focusWidget()) p->setFocus();
    });
}

RootView::~RootView()
{
    if (qApp) qApp->removeEventFilter(this);
}

void RootView::scheduleRefresh()
{
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        guarded("shell refresh", [this] { refreshNow(); });
    });
}

void RootView::refreshNow()
{
    ++refreshes_;
    if (tray_) tray_->relabel();
    placeLayers();
    if (onboarding_) return;
    ensureSidebar();
    sidebar_->refresh(services_.streak ? services_.streak() : StreakCount{},
                      services_.updatePending ? services_.updatePending() : false);
    showPage(nav_->screen());
    // The panel follows the settings (look, readiness, language).
    if (chatHost_) chatHost_->panel()->refresh();
}

namespace {
// The page inside a page area that hands over what the user was in the
// middle of, if it does.
LanguageHandover* handoverIn(QWidget* area)
{
    for (QWidget* w : area->findChildren<QWidget*>())
        if (auto* h = dynamic_cast<LanguageHandover*>(w)) return h;
    return nullptr;
}
} // namespace

void RootView::rebuildTexts()
{
    ++textBuilds_;
    const bool focusInside = isAncestorOf(QApplication::focusWidget());
    // The shown page is built again at once, the others when next shown;
    // each keeps where it was scrolled to.
    QHash<int, int> scrolled;
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it) {
        scrolled.insert(it.key(), it.value()->verticalScrollBar()->value());
        // An open sheet or a draft goes on in the page built in its place.
        if (LanguageHandover* h = handoverIn(it.value()))
            if (const QVariant state = h->handOver(); state.isValid()) handedOver_.insert(it.key(), state);
        stack_->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
    }
    pages_.clear();
    scrolledBefore_ = std::move(scrolled);
    if (sidebar_) {
        auto* row = static_cast<QHBoxLayout*>(shell_->layout());
        auto* sidebar = new SidebarView(nav_, shell_);
        row->replaceWidget(sidebar_, sidebar);
        sidebar_->hide();
        sidebar_->deleteLater();
        sidebar_ = sidebar;
        if (chat_) sidebar_->setChat(&chat_->settings(), [this] { toggleChat(); });
    }
    // A pushed page is made again in the new language.
    routeSerial_ = -1;
    if (onboarding_) {
        // The first-run flow starts again in the new language.
        onboarding_->hide();
        onboarding_->deleteLater();
        onboarding_ = nullptr;
    }
    if (popoverView_) popoverView_->refresh();
    refreshNow();
    // Dialogs, sheets and menus open over the window stay open and take the
    // new language where they stand.
    Overlay::retranslateOver(this);
    if (focusInside && !isAncestorOf(QApplication::focusWidget())) setFocus();
}

void RootView::setPopoverView(MenubarView* view)
{
    adoptPopoverView(view);
    placeLayers();
}

void RootView::adoptPopoverView(MenubarView* view)
{
    popoverView_ = view;
    if (view) {
        view->setParent(this);
        connect(view, &MenubarView::contentHeightChanged, this, &RootView::placeLayers);
    }
}

void RootView::placeLayers()
{
    const bool popover = nav_->popover();
    // Until the app is onboarded the first-run flow takes the shell's place.
    const bool onboarded = !services_.onboarded || services_.onboarded();
    if (!onboarded && !onboarding_ && services_.onboarding) {
        QPointer<Nav> nav(nav_);
        QPointer<RootView> self(this);
        onboarding_ = services_.onboarding([nav, self](bool ownAi) {
            if (ownAi && self) self->showAssistantSettings();
            else if (nav) nav->go(Screen::week);
        });
        if (onboarding_) onboarding_->setParent(this);
    } else if (onboarded && onboarding_) {
        onboarding_->hide();
        onboarding_->deleteLater();
        onboarding_ = nullptr;
    }
    QWidget* layer = onboarding_ ? onboarding_.data() : shell_;
    if (onboarding_) shell_->hide();
    if (popover) {
        layer->setGeometry(QRect(QPoint(0, 0), tray_ ? tray_->normalSize() : QSize(1280, 860)));
        layer->hide();
    } else {
        layer->setGeometry(rect());
        if (!layer->isVisible()) {
            layer->show();
            if (layer == onboarding_) onboarding_->setFocus();
        }
    }
    placeChat();
    placeRoute();
    QWidget* win = window();
    if (popover && !popoverView_ && makePopover_) adoptPopoverView(makePopover_());
    if (!popoverView_) return;
    if (popover) {
        const int h = popoverView_->contentHeight();
        const QRect box((width() - popoverView_->width()) / 2, 0, popoverView_->width(), h);
        popoverView_->setGeometry(box);
        if (!popoverView_->isVisible()) {
            popoverView_->show();
            popoverView_->raise();
        }
        // The window takes the popover's rounded shape; no compositor is
        // needed for its corners.
        if (win != this || win->isWindow()) {
            const QRect inWindow(mapTo(win, box.topLeft()), box.size());
            win->setMask(QRegion(RRect{QRectF(inWindow), 22}.path().toFillPolygon().toPolygon()));
        }
    } else {
        if (popoverView_->isVisible()) popoverView_->hide();
        if (win->isWindow() && !win->mask().isEmpty()) win->clearMask();
    }
}

void RootView::ensureSidebar()
{
    // The greeting of a first run shows no sidebar: it is made once the
    // shell is, in the language of that moment.
    if (sidebar_) return;
    sidebar_ = new SidebarView(nav_, shell_);
    static_cast<QHBoxLayout*>(shell_->layout())->insertWidget(0, sidebar_);
    sidebar_->show();
    if (chat_) sidebar_->setChat(&chat_->settings(), [this] { toggleChat(); });
}

ChatHost* RootView::ensureChatHost()
{
    if (!chatHost_ && chat_) {
        chatHost_ = new ChatHost(chat_, [this] { toggleChat(); }, this);
        chatHost_->panel()->setOnSettings([this] { showAssistantSettings(); });
        chatHost_->panel()->refresh();
        placeChat();
    }
    return chatHost_;
}

void RootView::placeChat()
{
    if (!chatHost_) return;
    // 400 wide, 20 from the top and right, 26 from the bottom, whatever the window.
    chatHost_->place(QRect(width() - 20 - 400, 20, 400, std::max(0, height() - 20 - 26)));
    chatHost_->setState(chatOpen_ && !nav_->popover(), chatIn_.value(), chatIn_.running());
    if (nav_->popover()) chatHost_->hide();
    chatHost_->raise();
    if (routeView_) routeView_->raise();
}

void RootView::placeRoute()
{
    // A pushed page covers the sidebar, the page and the chat panel; it is
    // made once per push and goes when it is popped.
    const std::optional<Route> top = onboarding_ ? std::nullopt : nav_->route();
    const int serial = top ? nav_->routeSerial() : 0;
    if (routeView_ && serial != routeSerial_) {
        const bool hadFocus = routeView_->isAncestorOf(QApplication::focusWidget());
        routeView_->hide();
        routeView_->deleteLater();
        routeView_ = nullptr;
        if (hadFocus) {
            if (focusBeforeRoute_ && focusBeforeRoute_->isVisible()) focusBeforeRoute_->setFocus();
            else setFocus();
        }
    }
    routeSerial_ = serial;
    if (top && !routeView_ && services_.routePage) {
        QWidget* focus = QApplication::focusWidget();
        focusBeforeRoute_ = focus && isAncestorOf(focus) ? focus : nullptr;
        routeView_ = services_.routePage(*top, this);
        if (!routeView_) return;
        routeView_->setGeometry(rect());
        if (!nav_->popover()) {
            routeView_->show();
            routeView_->setFocus();
        }
    }
    if (!routeView_) return;
    routeView_->setGeometry(rect());
    routeView_->setVisible(!nav_->popover());
    routeView_->raise();
    if (popoverView_ && nav_->popover()) popoverView_->raise();
}

bool RootView::inRoute() const
{
    QWidget* focus = QApplication::focusWidget();
    return routeView_ && routeView_->isVisible() && focus && routeView_->isAncestorOf(focus);
}

void RootView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeLayers();
}

void RootView::showPage(Screen s)
{
    // One scroll area per screen keeps each page's scroll position.
    QScrollArea* area = pages_.value(int(s));
    if (!area) {
        area = pageScroller(services_.page ? services_.page(s) : nullptr, stack_);
        pages_.insert(int(s), area);
        stack_->addWidget(area);
        // A page built again after a change of language goes back to where
        // its predecessor was scrolled, once it is laid out.
        if (const auto before = scrolledBefore_.find(int(s)); before != scrolledBefore_.end()) {
            const int value = before.value();
            scrolledBefore_.erase(before);
            QTimer::singleShot(0, area, [area, value] { area->verticalScrollBar()->setValue(value); });
        }
        if (const QVariant state = handedOver_.take(int(s)); state.isValid())
            if (LanguageHandover* h = handoverIn(area)) h->takeOver(state);
    }
    if (stack_->currentWidget() == area) return;
    // Qt would hand the focus of the page going out to the first field of
    // the page coming in (the week notes), where typing lands unasked; the
    // shell takes it instead.
    QWidget* out = stack_->currentWidget();
    QWidget* focus = QApplication::focusWidget();
    if (out && focus && (focus == out || out->isAncestorOf(focus))) setFocus(Qt::OtherFocusReason);
    stack_->setCurrentWidget(area);
}

void RootView::toggleChat()
{
    ensureChatHost();
    chatOpen_ = !chatOpen_;
    if (reducedMotion()) chatIn_.jumpTo(chatOpen_ ? 1 : 0);
    else if (chatOpen_) chatIn_.springTo(1, Spring{1, 320, 24});
    else chatIn_.animateTo(0, 170, cubic(0.55, 0.055, 0.675, 0.19));
    if (chatHost_) chatHost_->panel()->setOpen(chatOpen_);
    placeChat();
    scheduleRefresh();
}

void RootView::step(int delta)
{
    nav_->setDate(stepDate(nav_->screen(), nav_->date(), delta, kirro::today()));
}

void RootView::showAssistantSettings()
{
    nav_->go(Screen::settings);
    // After the first-run flow has handed over and the page has its
    // laid-out height: the section at the top of the view.
    QPointer<RootView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        guarded("assistant settings", [&] {
            self->refreshNow();
            QScrollArea* area = self->pages_.value(int(Screen::settings));
            auto* page = area ? area->findChild<SettingsView*>() : nullptr;
            QWidget* panel = page ? page->assistantPanel() : nullptr;
            if (!panel || !area->widget()) return;
            area->widget()->layout()->activate();
            area->verticalScrollBar()->setValue(panel->mapTo(area->widget(), QPoint(0, 0)).y() - 24);
        });
    });
}

void RootView::quit()
{
    // The tray's quit is the one exit path: save, allow the close, end.
    if (tray_) {
        tray_->quit();
        return;
    }
    if (services_.save) services_.save();
    quitApp(0);
}

void RootView::onWindowClose()
{
    if (services_.save) services_.save();
    if (nav_->popover()) {
        if (tray_) tray_->dismiss();
        return;
    }
    // Without a tray icon nothing could bring a hidden window back.
    if (tray_ && !tray_->hasIcon()) {
        tray_->quit();
        return;
    }
    if (window_) {
        window_->hide();
        window_->setSkipTaskbar(true);
    }
}

void RootView::onWindowFocus()
{
    if (services_.reload) services_.reload();
    if (services_.syncSoon) services_.syncSoon();
}

void RootView::onWindowBlur()
{
    if (nav_->popover() && tray_) tray_->dismiss(true);
}

void RootView::afterFirstFrame(std::function<void()> f)
{
    if (painted_) QTimer::singleShot(0, this, std::move(f));
    else firstFrame_.push_back(std::move(f));
}

void RootView::paintEvent(QPaintEvent*)
{
    if (!painted_) {
        painted_ = true;
        auto pending = std::move(firstFrame_);
        firstFrame_.clear();
        for (auto& f : pending)
            QTimer::singleShot(0, this, [f = std::move(f)] { guarded("first frame", f); });
    }
}

bool RootView::shortcutsActive() const
{
    if (nav_->popover()) return false;
    if (services_.onboarded && !services_.onboarded()) return false;
    return true;
}

bool RootView::applyBindings(QKeyEvent* e)
{
    struct Binding {
        int key;
        std::function<void()> run;
    };
    const Binding table[] = {
        {Qt::Key_BracketLeft, [this] { step(-1); }},
        {Qt::Key_BracketRight, [this] { step(+1); }},
        {Qt::Key_T, [this] { nav_->today(); }},
        {Qt::Key_1, [this] { nav_->go(Screen::week); }},
        {Qt::Key_2, [this] { nav_->go(Screen::month); }},
        {Qt::Key_3, [this] { nav_->go(Screen::year); }},
        {Qt::Key_4, [this] { nav_->go(Screen::trends); }},
        {Qt::Key_Comma, [this] { nav_->go(Screen::settings); }},
        {Qt::Key_W, [this] { if (window_) window_->close(); }},
        {Qt::Key_J, [this] { toggleChat(); }},
        {Qt::Key_Q, [this] { quit(); }},
    };
    for (const Binding& b : table) {
        if (cmdKey(b.key).accepts(e)) {
            guarded("shortcut", b.run);
            return true;
        }
    }
    return false;
}

bool RootView::undoKey(QKeyEvent* e)
{
    if (e->type() != QEvent::KeyPress || e->key() != Qt::Key_Z) return false;
    if (!(e->modifiers() & Qt::ControlModifier)) return false;
    if (focusInTextField()) return false;
    if (!services_.outlineUndo) return false;
    bool done = false;
    guarded("undo", [&] { done = services_.outlineUndo(e->modifiers() & Qt::ShiftModifier); });
    return done;
}

void RootView::keyPressEvent(QKeyEvent* e)
{
    // Keys the focused widgets left unhandled bubble up to here; a pushed
    // page is not part of the shell and keeps its keys.
    if (shortcutsActive() && !inRoute() && (applyBindings(e) || undoKey(e))) {
        e->accept();
        return;
    }
    e->ignore();
}

bool RootView::strayKey(QKeyEvent* e)
{
    if (!shortcutsActive() || !isVisible()) return false;
    QWidget* focus = QApplication::focusWidget();
    // Focus inside the shell or elsewhere (a dialog) handles its own keys.
    if (focus && focus != this && !focus->isAncestorOf(this)) return false;
    if (focus == this) return false;
    setFocus();
    if (applyBindings(e)) return true;
    return undoKey(e);
}

bool RootView::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        // Only keys that arrive above the shell: nothing inside it has focus.
        if (w->isAncestorOf(this) && w->window() == window()) {
            bool handled = false;
            guarded("stray key", [&] { handled = strayKey(static_cast<QKeyEvent*>(e)); });
            if (handled) return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---- start-up ------------------------------------------------------------

namespace {

// The check of every page of the journal waits for the first frame: on a
// large journal it is the start's only work that grows with the years.
constexpr Db::CheckStart kJournalCheck = Db::CheckStart::whenAsked;

// Before its event loop runs, Qt leaves windows made earlier (the host's) on
// the old font and palette: what is built into them would be measured in the
// system's font first (loading it), then once more.
void tellWindows(QEvent::Type change)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QEvent e(change);
        QCoreApplication::sendEvent(w, &e);
    }
}

void applyFonts()
{
    QApplication::setFont(t(14).font());
    QToolTip::setFont(t(12, 600, Qt::white).font());
    tellWindows(QEvent::ApplicationFontChange);
}

void applyTheme()
{
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, argb(palette::bg));
    pal.setColor(QPalette::Base, argb(palette::bg));
    pal.setColor(QPalette::Text, argb(palette::ink));
    pal.setColor(QPalette::WindowText, argb(palette::ink));
    pal.setColor(QPalette::Highlight, argb(0xFFD9CFFF));
    pal.setColor(QPalette::HighlightedText, argb(palette::ink));
    QApplication::setPalette(pal);
    QPalette tip;
    tip.setColor(QPalette::ToolTipBase, argb(0xFF1E1B2E));
    tip.setColor(QPalette::ToolTipText, Qt::white);
    QToolTip::setPalette(tip);
    tellWindows(QEvent::ApplicationPaletteChange);
    applyFonts();
}

AppObjects& running()
{
    static AppObjects r;
    return r;
}

// Brings the main window forward: out of the popover, into the task
// switcher, shown and focused.
void forwardMain(AppObjects& r)
{
    if (r.nav && r.nav->popover() && r.tray) r.tray->showMain();
    if (!r.window) return;
    r.window->setSkipTaskbar(false);
    r.window->show();
    r.window->focus();
}

// The update client: updates.json beside settings.json, the dialogs on the
// main window, and everything pending written before a relaunch ends the
// process.
void startUpdates(AppObjects& r)
{
    Updater& updater = Updater::instance();
    updater.setFlush([] { ExitFlush::instance().run(); });
    QPointer<RootView> root(r.root);
    QPointer<Store> store(r.store);
    // The sidebar's badge follows the update client; progress alone does
    // not refresh the shell.
    auto pending = std::make_shared<bool>(false);
    QObject::connect(&updater, &Updater::changed, r.root, [root, pending, &updater] {
        if (!root || updater.pending() == *pending) return;
        *pending = updater.pending();
        root->scheduleRefresh();
    });
    auto showUpdates = [root, store] {
        guarded("update dialog", [&] {
            forwardMain(running());
            if (!root) return;
            showUpdateDialog(root, [store] {
                if (store) store->save();
                return true;
            });
        });
    };
    auto showNews = [root] {
        guarded("what's new", [&] {
            forwardMain(running());
            if (root) showWhatsNew(root);
        });
    };
    if (r.tray) {
        r.tray->checkForUpdates = showUpdates;
        r.tray->whatsNew = showNews;
    }
    updater.start(QFileInfo(r.settings->path).absolutePath(), showUpdates, showNews);
}

// The journal could not be opened: the window says why, in the language the
// settings ask for, and the process ends with status 1 once it is closed.
void showStartError(QWidget* hostWindow, const DbError& error)
{
    reportFailure("start-up", error.what());
    // A later launch brings this window forward as it would the journal's.
    if (running().journalLock) running().journalLock->listen();
    guarded("language", [] { useLanguage(resolveLanguage(Settings::load()->language)); });
    loadKitFonts();
    auto quit = [] { quitApp(1); };
    auto* view = new StartErrorView(error, quit, hostWindow);
    if (auto* lay = hostWindow->layout()) lay->addWidget(view);
    else {
        auto* box = new QVBoxLayout(hostWindow);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(view);
    }
    WindowManager* w = running().window;
    QObject::connect(w, &WindowManager::closeRequested, view, quit);
    w->setSkipTaskbar(false);
    w->setOpacity(1);
    w->show();
    w->focus();
    view->setFocus();
}

// The journal failed once it was open (the check of its pages found damage,
// or a write or read before that did): the window shows why instead of the
// journal.
void journalFailed(QWidget* hostWindow, const DbError& error)
{
    AppObjects& objects = running();
    if (objects.root) objects.root->hide();
    if (objects.tray) objects.tray->showMain();
    showStartError(hostWindow, error);
}

void finishStart(QWidget* hostWindow, const QString& account, const QString& dataDir, const std::optional<QString>& importDir)
{
    AppObjects& r = running();
    // This start's shell and tray come below; none of an earlier one's
    // (a test's) may be touched by a failure before then.
    r.root = nullptr;
    r.tray = nullptr;
    try {
        r.store = new Store(dataDir, importDir, hostWindow, kJournalCheck);
    } catch (const DbError& e) {
        showStartError(hostWindow, e);
        return;
    } catch (const std::exception& e) {
        // Never a process without a window: whatever stopped the start is shown.
        showStartError(hostWindow, DbError(e.what()));
        return;
    }
    Store* store = r.store;
    ExitFlush::instance().add(store, [store] { store->save(); });
    r.settings = Settings::load().release();
    r.settings->setParent(hostWindow);
    r.settings->attach(&r.store->db());
    QObject::connect(r.store, &Store::notified, r.settings, [s = r.settings] { guarded("settings", [s] { s->readSynced(); }); });
    // A returning user's first page shows the streak, which reads the recent
    // training texts: the parser's patterns compile on a worker meanwhile (the
    // regex engine's machine code for them took 5 ms of this thread).
    if (r.settings->onboarded) compileOnWorker(compileTrainingPatterns);
    // The interface language follows the setting; the views built below
    // read it.
    useLanguage(resolveLanguage(r.settings->language));
    // A first run opens on the greeting: its sprite decodes while the rest
    // of the start runs.
    if (!r.settings->onboarded && !r.nav->popover()) OnboardingView::prepare();

    const QString device = deviceName(QHostInfo::localHostName());
    r.icloudJournal = std::make_unique<StoreJournal>(*r.store);
    r.icloud = new ICloud(r.icloudJournal.get(), hostWindow);
    // Sync hooks Store.onSaved to its own soon().
    r.sync = new Sync(
        device, r.icloud, [account] { return keychainGet(account, kKeychainSyncService); },
        [s = QPointer<Settings>(r.settings)] { return s ? s->serverUrl : serverBaseUrl(); }, *r.store,
        [account](const QString& token) { keychainSet(account, token, kKeychainSyncService); }, hostWindow);
    r.sync->setOpener([](const QUrl& url) { return openUrl(url); });
    r.sync->start();
    // The shared folder the settings choose stands in for iCloud here.
    new SharedFolderFollower(r.settings, r.sync, r.icloud, hostWindow);
    r.settings->tokenGetter = [sync = QPointer<Sync>(r.sync), account]() -> std::optional<QString> {
        if (!sync || !sync->token()) return std::nullopt;
        return keychainGet(account, kKeychainSyncService);
    };

    loadKitFonts(); // the shell measures text from here on
    // The application's fonts again, now that their fallbacks can leave out
    // the families not installed here.
    applyFonts();
    ShellServices services = appServices(*r.store, *r.sync, r.nav, r.settings);
    services.makeChat = chatMaker(*r.settings, *r.store, r.sync, r.nav);
    r.root = new RootView(r.nav, r.window, std::move(services), hostWindow);
    QObject::connect(r.store, &Store::notified, r.root, &RootView::scheduleRefresh);
    QObject::connect(r.settings, &Settings::changed, r.root, &RootView::scheduleRefresh);
    followLanguage(r.root, r.settings);
    if (auto* lay = hostWindow->layout()) lay->addWidget(r.root);
    else {
        auto* box = new QVBoxLayout(hostWindow);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(r.root);
    }
    // Children go in the order they joined: the Store leaves last, since Sync
    // unhooks itself from it and Settings reads its database until then.
    r.store->setParent(nullptr);
    r.store->setParent(hostWindow);
    trackScreen(screenName(r.nav->screen()));

    auto* desktop = new QtDesktop(hostWindow);
    r.tray = new Tray(r.nav, r.store, r.window, desktop, r.root);
    r.tray->save = [store = QPointer<Store>(r.store)] { if (store) store->save(); };
    r.tray->exitProcess = [](int status) { quitApp(status); };
    r.tray->setUp();
    r.root->setTray(r.tray);
    QPointer<Tray> tray(r.tray);
    auto popover = [tray, store = QPointer<Store>(r.store), settings = QPointer<Settings>(r.settings),
                    root = QPointer<RootView>(r.root)]() -> MenubarView* {
        if (!root || !store || !settings) return nullptr;
        return new MenubarView(
            store, settings, [tray](std::optional<Screen> s) { if (tray) tray->showMain(s); },
            [tray](bool blurred) { if (tray) tray->dismiss(blurred); }, [tray](QSizeF size) { if (tray) tray->fit(size); },
            root);
    };
    // In a main window the popover's view is made when the popover first
    // opens: nothing of it is in the window's frames, nor held until then.
    if (r.nav->popover()) r.root->setPopoverView(popover());
    else r.root->setPopoverMaker(popover);
    // The check of every page of the journal runs beside the app from the
    // first frame on, and nothing is committed to the file before it
    // passes: a damaged file turns the window into the start error once the
    // check is in. Nothing waits for it on this thread meanwhile.
    auto damaged = [host = QPointer<QWidget>(hostWindow), store = QPointer<Store>(r.store), dataDir] {
        if (!host || !store) return;
        startJournalCheck(store->db());
        whenJournalChecked(store->db(), host, [host, store, dataDir](const std::optional<std::string>& damage) {
            if (!host || !store || !damage) return;
            guarded("journal check", [&] {
                const QString path = QDir(dataDir).filePath(QStringLiteral("kirro.db"));
                journalFailed(host,
                    DbError("cannot open " + path.toStdString() + ": " + *damage, DbError::Kind::damaged, path));
            });
        });
    };
    // What the main window's first frame does not need waits for it; in
    // popover mode, for the loop to run.
    auto later = [&r](std::function<void()> f) {
        if (r.nav->popover()) QTimer::singleShot(0, r.root, std::move(f));
        else r.root->afterFirstFrame(std::move(f));
    };
    later(damaged);
    later([lock = QPointer<JournalLock>(r.journalLock)] {
        if (lock) lock->listen();
    });
    // Motion follows the desktop's animation setting once the portal
    // answers; the answer comes after the first frame in any case, and the
    // session bus is reached only then.
    later([] { watchDesktopMotion(); });
    routeQuitSignals([tray] {
        if (tray) tray->quit();
        else quitApp(0);
    });
    // The update client reads its state and sets its timers once the first
    // frame is up: nothing of it shows in that frame.
    later([&r] { startUpdates(r); });
    if (r.nav->popover()) {
        // A hidden window paints no frame: open once the loop runs.
        QTimer::singleShot(0, r.tray, [tray] { if (tray) guarded("popover", [&] { tray->open(); }); });
        return;
    }
    WindowManager* w = r.window;
    w->setOpacity(1);
    w->show();
    w->focus();
    r.root->setFocus();
    showImportNotice(r.root, r.store->importSkipped());
}

} // namespace

const AppObjects& appObjects() { return running(); }

LanguageScope* followLanguage(RootView* root, Settings* settings)
{
    QPointer<Settings> se(settings);
    const QString builtIn = currentLanguage().code;
    auto* system = new SystemLanguages(root);
    // Listening for changes of the system's languages starts after the
    // first frame: reaching the system bus is no part of it.
    root->afterFirstFrame([system = QPointer<SystemLanguages>(system)] {
        if (system) system->watch();
    });
    auto* scope = new LanguageScope([se] { return se ? se->language : QStringLiteral("auto"); }, settings, root);
    system->setParent(scope);
    scope->systemLocales = [system] { return system->languages(); };
    QObject::connect(system, &SystemLanguages::changed, scope, [scope] { guarded("language", [scope] { scope->update(); }); });
    scope->update();
    useToolkitTranslations(dateLocale());
    // The scope applied the setting as it was made; a language other than
    // the one the views were built in rebuilds them now.
    const QPointer<RootView> view(root);
    auto rebuild = [view] {
        guarded("language", [&] {
            useToolkitTranslations(dateLocale());
            applyTheme();
            if (view) view->rebuildTexts();
        });
    };
    QObject::connect(scope, &LanguageScope::rebuild, root, rebuild);
    if (currentLanguage().code != builtIn) rebuild();
    return scope;
}

namespace {

// The food estimate's patterns compile into machine code (50-120 ms, and a
// megabyte of it kept): on a worker once the food page is first made, so
// the first item committed there does not wait and a session that never
// opens the page never holds them.
void compileFoodPatternsSoon()
{
    static bool started = false;
    if (!std::exchange(started, true)) compileOnWorker(compileFoodPatterns);
}

} // namespace

ShellServices appServices(Store& store, Sync& sync, Nav* nav, Settings* settings)
{
    ShellServices s;
    QPointer<Store> st(&store);
    QPointer<Sync> sy(&sync);
    s.save = [st] { if (st) st->save(); };
    s.reload = [st] { if (st) st->reload(); };
    s.syncSoon = [sy] { if (sy) sy->soon(); };
    s.outlineUndo = [](bool redo) { return Outline::undo(redo); };
    s.updatePending = [] { return Updater::instance().pending(); };
    s.streak = [st] {
        if (!st) return StreakCount{};
        const StreakRecord r = streak(*st);
        return StreakCount{r.best, r.current};
    };
    s.page = [st, sy, nv = QPointer<Nav>(nav), se = QPointer<Settings>(settings)](Screen screen) -> QWidget* {
        Nav* n = nv ? nv.data() : appObjects().nav;
        Settings* set = se ? se.data() : appObjects().settings;
        if (!st || !n) return nullptr;
        switch (screen) {
        case Screen::week: return new WeekView(st, n, set);
        case Screen::trends: return new TrendsView(st, n, set);
        case Screen::month: return new MonthView(st, n, set);
        case Screen::year: return new YearView(st, n, set);
        case Screen::settings: return sy && set ? new SettingsView(st, n, set, sy, appObjects().icloud) : nullptr;
        case Screen::food:
            if (!set) return nullptr;
            compileFoodPatternsSoon();
            return new FoodView(*st, *n, *set);
        case Screen::training: return set ? new TrainingView(*st, *n, *set) : nullptr;
        default: return nullptr;
        }
    };
    s.onboarded = [se = QPointer<Settings>(settings)] {
        Settings* set = se ? se.data() : appObjects().settings;
        return !set || set->onboarded;
    };
    s.onboarding = [st, sy, se = QPointer<Settings>(settings)](std::function<void(bool)> done) -> QWidget* {
        Settings* set = se ? se.data() : appObjects().settings;
        if (!st || !set) return nullptr;
        auto* view = new OnboardingView(set, st, sy, std::move(done));
        view->setTopInset(28);
        return view;
    };
    s.routePage = [nv = QPointer<Nav>(nav), se = QPointer<Settings>(settings)](Route route, QWidget* parent) -> QWidget* {
        Nav* n = nv ? nv.data() : appObjects().nav;
        Settings* set = se ? se.data() : appObjects().settings;
        if (!n || !set) return nullptr;
        QPointer<Nav> pn(n);
        switch (route) {
        case Route::goals: return new GoalsPage(set, [pn](bool saved) { if (pn) pn->pop(saved); }, parent);
        }
        return nullptr;
    };
    return s;
}

std::function<Chat*(QObject*)> chatMaker(Settings& settings, Store& store, Sync* sync, Nav* nav)
{
    QPointer<Sync> sy(sync);
    QPointer<Nav> nv(nav);
    return [&settings, &store, sy, nv](QObject* parent) {
        return new Chat(
            [sy] { if (sy) sy->now(); }, settings, store,
            [nv] { return nv ? Viewing{nv->date(), nv->screen()} : Viewing{kirro::today(), Screen::week}; }, parent);
    };
}

void beginStart()
{
    // The font worker first: it is the longest road to the first frame, and
    // it touches nothing of Qt's threads until the application object
    // exists.
    beginFontSetup();
    // Qt takes the first thread that touches it for the application's: this
    // one, before the journal's worker (whose file objects would otherwise
    // win the race, and the window would never paint).
    QThread::currentThread();
    // The journal's folder, its lock and its open on a worker: on this
    // thread each step cost about half a millisecond of code run cold.
    JournalLock::takeEarlyAhead([] { return Store::defaultDataDir(); },
        [](const QString& dataDir) { Store::openAhead(dataDir, kJournalCheck); });
}

void appMain(QWidget* hostWindow)
{
    AppObjects& r = running();
    // Read once: the environment is copied whole for each reading.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString dataDir = Store::defaultDataDir(env);
    // One process per journal: a launch on a journal that is already open
    // brings that process's window forward and ends before touching it.
    auto* lock = new JournalLock(dataDir, hostWindow);
    // Later launches are answered once the first frame is up (they wait
    // for it): the socket is no part of the frame.
    const JournalLock::Claim claim = lock->claim(JournalLock::Listen::later);
    if (claim != JournalLock::Claim::owner) {
        const bool forwarded = claim == JournalLock::Claim::forwarded;
        std::fputs(forwarded ? "instance: Kirro already runs on this journal; its window comes forward\n"
                             : "instance: another Kirro holds this journal and does not answer\n",
                   stderr);
        delete lock;
        // Nothing of this short run lists fonts.
        listKitFonts(false);
        QTimer::singleShot(0, qApp, [forwarded] { QCoreApplication::exit(forwarded ? 0 : 1); });
        return;
    }
    // Qt's list of the installed fonts (once fontconfig's set-up and the
    // kit's folder are in) is the slowest step before the first frame and
    // needs nothing from the steps around it: the font worker makes it
    // while the journal opens and the window is set up; loadKitFonts()
    // waits for it before any text is measured. Without a worker the fonts
    // load where first needed.
    listKitFonts(true);
    // The journal is this process's now: it opens (checks included) beside
    // the rest of the start up to the Store.
    Store::openAhead(dataDir, kJournalCheck);
    r.journalLock = lock;
    QObject::connect(lock, &JournalLock::forwardRequested, hostWindow, [] {
        guarded("forward", [] {
            std::fputs("instance: another launch asked for the window\n", stdout);
            std::fflush(stdout);
            forwardMain(running());
        });
    });
    flushOnQuit();
    // Until the tray exists a signal still leaves with everything saved.
    routeQuitSignals([] { quitApp(0); });
    applyTheme();
    initAnalytics();
    Nav::setScreenReporter([](const QString& name) { trackScreen(name); });
    r.window = new QtWindowManager(hostWindow, hostWindow);
    r.nav = Nav::fromEnvironment(env, hostWindow);

    hostWindow->setWindowTitle(QStringLiteral("Kirro"));
    r.window->setTitleBarHidden(true);
    r.window->restoreNormal();
    hostWindow->resize(1280, 860);
    r.window->centerOnPointerScreen();
    r.window->setMinimumSize(QSize(900, 600));
    r.window->setBackground(argb(palette::bg));
    r.window->setPreventClose(true);
    if (r.nav->popover()) r.window->setSkipTaskbar(true);
    // The window's memory is readied beside the rest of the start; a
    // popover start shows no main window and makes none.
    if (!r.nav->popover()) r.window->prepareSurface();

    const QString account = syncAccount(env);
    const std::optional<QString> importDir = Store::defaultImportDir(env);
    QPointer<QWidget> host(hostWindow);
    keychainLoad(keychainPreload(account), [host, account, dataDir, importDir] {
        if (!host) return;
        guarded("start-up", [&] {
            // Never a process without a window: a journal that fails after
            // its open (a first write into a damaged page) shows the error.
            try {
                finishStart(host, account, dataDir, importDir);
            } catch (const DbError& e) {
                journalFailed(host, e);
            }
        });
    });
}

} // namespace kirro
