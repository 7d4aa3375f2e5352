/*
 * Draws and runs the account panel in the settings, from signing in to managing, importing into or
 * deleting an account. The constructor builds the widgets for both the signed-in and the
 * signed-out state once, and refresh() then shows, hides and refills them from the current state,
 * so a state change is a field write followed by refresh(). Account actions go through run(),
 * which holds one busy flag and one outcome line, while avatar drawing keeps its own flag and
 * failure line. Answers arrive in callbacks that may outlive the panel, so they hold a QPointer to
 * it and test that first. A panel that replaces this one inherits an open avatar menu and a
 * pending photo choice through handOver() and takeOver().
 */
#include "settings/account_view.h"

#include "onboarding/sign_in_wait_view.h"

#include "base/ai_error.h"
#include "base/guard.h"
#include "kit/avatar_widget.h"
#include "kit/overlay_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "onboarding/avatar_crop_view.h"
#include "settings/settings_logic.h"
#include "platform/platform.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "sync/api.h"
#include "sync/icloud.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace kirro {

namespace {

// Path data without an svg element around it: strokeIconSvg() is given these together with a
// stroke width and a colour, so one shape serves several inks.
constexpr const char* kPencil = R"(<path d="M12 20h9M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z"/>)";
constexpr const char* kDown = R"(<path d="m6 9 6 6 6-6"/>)";
constexpr const char* kRight = R"(<path d="m9 18 6-6-6-6"/>)";
constexpr const char* kSignOutIcon = R"(<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4M16 17l5-5-5-5M21 12H9"/>)";
constexpr const char* kLinkIcon = R"(<path d="M15 7h2a5 5 0 0 1 0 10h-2M9 17H7A5 5 0 0 1 7 7h2M12 4v3M12 17v3"/>)";

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, as rethrowing a null one is undefined; callers test it before they come here.
QString textOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const ApiError& a) {
        return a.text();
    } catch (const AiError& a) {
        return a.message();
    } catch (const ImportFailure& f) {
        return f.text;
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        // Something thrown that is not a std::exception carries no readable text. The question
        // mark keeps the result non-empty, so the failure line still has something to show.
        return QStringLiteral("?");
    }
}

// A row of widgets; stretch before the ones after `split`.
QWidget* hbox(QList<QWidget*> items, int spacing = 10, int stretchAt = -1, QWidget* parent = nullptr)
{
    // The layout makes the items children of the new row, so the row owns them, and hiding the row
    // hides them together. refresh() relies on this where it reaches a row through parentWidget().
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (int i = 0; i < items.size(); ++i) {
        // The stretch goes in front of the item with this index: with two items, 1 pushes the
        // second to the far right and 0 pushes both there. The default of -1 matches no index and
        // adds none.
        if (i == stretchAt) row->addStretch(1);
        row->addWidget(items[i]);
    }
    // An index past the last item never matches inside the loop, so it is handled here: two items
    // with stretchAt 2 sit together on the left, and the free space comes after them.
    if (stretchAt >= items.size()) row->addStretch(1);
    return w;
}

// A plain widget that behaves as a button for mouse, keyboard and screen reader. Widgets laid on
// top of it must be transparent for mouse events, or they would be the ones under the pointer.
class Clickable : public QWidget {
public:
    explicit Clickable(std::function<void()> onTap, QWidget* parent = nullptr) : QWidget(parent), onTap_(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleRole(this, QAccessible::Button);
    }
    std::function<void()> onTap_;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Acts on release, and only inside the widget, so a press can still be called off by
        // dragging away before letting go.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("tap", onTap_);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Other keys go on to QWidget, which leaves them unaccepted so the parent gets its turn;
        // Tab and shortcuts would suffer if they were swallowed here.
        if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) && onTap_) guarded("tap", onTap_);
        else QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        // The ring is the one thing painted here, and it depends on focus alone, which is why both
        // focus events below ask for a repaint.
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(argb(palette::yellow), 2));
        // A pen 2 wide is centred on its path, so the path is drawn 1 inside the edge; on the edge
        // itself the outer half of the ring would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
};

// The round pencil mark on the avatar. It lets mouse events through to the Clickable beneath, so a
// click on the pencil opens the same menu as a click on the face.
class PencilBadge : public QWidget {
public:
    explicit PencilBadge(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(30, 30);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        icon_.load(strokeIconSvg(QString::fromLatin1(kPencil), 2.4, argb(palette::ink)).toUtf8());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(argb(palette::ink), 2));
        p.setBrush(argb(palette::yellow));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The icon is centred by hand: 7 + 16 + 7 makes up the fixed 30.
        icon_.render(&p, QRectF(7, 7, 16, 16));
    }

private:
    QSvgRenderer icon_;
};

// Reads a whole file as UTF-8 text and throws if it can't be opened or decoded. It is called
// inside an operation given to run(), which turns the exception into the panel's failure line.
QString fileText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    // Stateless makes a character cut off at the end of the file count as an error; a stateful
    // decoder would hold the odd bytes back and wait for more.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = dec.decode(bytes);
    // Must come after the result has been put into a QString: decode() converts lazily, at that
    // assignment, and the error flag is not set before it. The message names the file, since
    // several may be imported at once.
    if (dec.hasError()) throw std::runtime_error((QFileInfo(path).fileName() + QStringLiteral(": not UTF-8 text")).toStdString());
    return text;
}

} // namespace

// Supplies the real dialogs as replaceable functions. The view tests the one it needs for being
// empty before use, so a platform may leave some out, and that action then does nothing.
AccountPlatform desktopAccountPlatform()
{
    AccountPlatform p;
    p.pickCsvFiles = [](QWidget* parent) {
        // This dialog blocks until it is closed and gives an empty list when cancelled, unlike the
        // two pickers below, which answer through a callback.
        return QFileDialog::getOpenFileNames(parent, QString(), QString(), QStringLiteral("CSV (*.csv)"));
    };
    // The panel built in place of this one by a language change takes the
    // photo (takeOver), so the crop dialog stays open through it.
    p.pickAvatarPhoto = [](QWidget* parent, std::function<void(std::exception_ptr, std::optional<Photo>)> done) {
        pickAvatarPhoto(parent, std::move(done), true);
    };
    p.pickFolder = [](QWidget* parent, const QString& start, std::function<void(const QString&)> done) {
        auto* dialog = new QFileDialog(parent, l10n().settingsSharedFolderDialog(), start);
        // open() returns at once, so the dialog can't live on the stack; it deletes itself when
        // closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // Fires for an accepted choice alone. On cancel the callback is never called, so a caller
        // must not wait for it to end a busy state.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done = std::move(done)](const QString& path) {
            guarded("shared folder", [&] { done(path); });
        });
        dialog->open();
    };
    return p;
}

AccountView::AccountView(Sync* sync, ICloud* icloud, Settings* settings, AccountPlatform platform, QWidget* parent)
    : SettingsPanel(parent), sync_(sync), icloud_(icloud), settings_(settings), platform_(std::move(platform))
{
    const auto& m = l10n();
    // Header: the avatar, the name column, Sync now.
    face_ = new Clickable([this] { openAvatarMenu(); });
    // A child of the clickable face, placed by hand since the face has no layout, and made
    // transparent for the mouse below so that the face gets the click.
    avatar_ = new Avatar(settings_->defaultAvatarAsset(), 84, settings_->avatar(), settings_->avatarPhoto(), face_);
    // The avatar keeps room above its circle for a figure that rises out of
    // it; the pencil sits on the circle's lower right.
    const QSize avatarSize = avatar_->sizeHint();
    // 8 more than the avatar each way leaves a margin of 4 all round. The 30-wide pencil then ends
    // flush with the face: for a hint 84 wide the face is 92, the pencil starts at 4 + 84 - 26 =
    // 62 and ends at 92.
    face_->setFixedSize(avatarSize.width() + 8, avatarSize.height() + 8);
    avatar_->setGeometry(4, 4, avatarSize.width(), avatarSize.height());
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pencil = new PencilBadge(face_);
    pencil->move(4 + avatarSize.width() - 26, 4 + avatarSize.height() - 26);

    auto* who = new QWidget;
    auto* whoCol = new QVBoxLayout(who);
    whoCol->setContentsMargins(0, 0, 0, 0);
    whoCol->setSpacing(6);
    title_ = new TextLabel(QString(), h1Style());
    title_->setFit(Fit::wrap);
    lead_ = new TextLabel(QString(), t(15, 400, argb(palette::muted)));
    lead_->setFit(Fit::wrap);
    auto* nameTap = new Clickable([this] { editName(); });
    // The label is put inside the clickable box, so refresh() finds that box again as the label's
    // parent and needs no field for it.
    auto* nameBox = new QVBoxLayout(nameTap);
    nameBox->setContentsMargins(0, 0, 0, 0);
    name_ = new TextLabel(QString(), t(24, 800));
    name_->setFit(Fit::elide);
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameBox->addWidget(name_);
    nameEdit_ = new FieldEdit;
    nameEdit_->setFont(t(24, 800).font());
    nameEdit_->setPlaceholderText(m.settingsYourName());
    nameEdit_->hide();
    nameEdit_->installEventFilter(this);
    // Return saves nothing itself; it gives up the focus, and the focus handler below does the
    // saving. Return, Escape and a click elsewhere thus share one way out.
    connect(nameEdit_, &QLineEdit::returnPressed, this, [this] { nameEdit_->clearFocus(); });
    connect(nameEdit_, &FieldEdit::focusChanged, this, [this](bool in) {
        if (!in && editingName_) guarded("name", [this] {
            // Cleared before saving, so that a refresh set off from within the save already shows
            // the label, and a further loss of focus finds no edit left to store.
            editingName_ = false;
            saveName(nameEdit_->text());
            refresh();
        });
    });
    badge_ = new Badge(QString(), Qt::white, Qt::black);
    whoCol->addWidget(title_);
    whoCol->addWidget(lead_);
    whoCol->addWidget(nameTap);
    whoCol->addWidget(nameEdit_);
    // The badge sits in a row of its own with the stretch after it, which keeps it at its natural
    // width instead of as wide as the column.
    whoCol->addWidget(hbox({badge_}, 0, 1));
    nameTap->setObjectName(QStringLiteral("nameTap"));
    syncNow_ = new TextButton(m.settingsSyncNow(), [this] {
        if (sync_) sync_->now();
    });
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(18);
    headerRow->addWidget(face_, 0, Qt::AlignTop);
    headerRow->addWidget(who, 1);
    headerRow->addWidget(syncNow_, 0, Qt::AlignTop);
    add(header);

    auto* dots = new TextLabel(QStringLiteral("• • •"), t(16, 800, argb(palette::violet)));
    auto* drawingText = new TextLabel(m.settingsDrawing(), t(14, 600, argb(palette::muted)));
    drawingRow_ = hbox({dots, drawingText}, 10, 2);
    add(drawingRow_);
    avatarFailureLine_ = new TextLabel(QString(), t(14, 600, argb(badge::badInk)));
    avatarFailureLine_->setFit(Fit::wrap);
    add(avatarFailureLine_);

    // Signed out: sign in, then iCloud.
    signIn_ = new TextButton(m.settingsSignIn(), [this] { signIn(); }, false, nullptr, argb(palette::yellow), 46);
    auto* opens = new TextLabel(m.settingsOpensBrowser(), t(13, 600, argb(palette::muted)));
    // refresh() looks this label up by its object name to renew the text, so the name here and the
    // one there must stay the same.
    opens->setObjectName(QStringLiteral("opensBrowser"));
    signInRow_ = hbox({signIn_, opens}, 14, 2);
    add(signInRow_);
    // Works from the Sync object directly: refresh() sets neither its visibility nor its text.
    signInWait_ = new SignInWaitView(sync_);
    add(signInWait_);
    icloudBox_ = new QWidget;
    auto* icol = new QVBoxLayout(icloudBox_);
    icol->setContentsMargins(0, 0, 0, 0);
    icol->setSpacing(6);
    icloudTitle_ = new TextLabel(QStringLiteral("iCloud"), t(14, 800));
    icloudNow_ = new TextButton(m.settingsSyncNow(), [this] {
        if (icloud_) icloud_->now();
    });
    icloudBadge_ = new Badge(QString(), Qt::white, Qt::black);
    icol->addWidget(hbox({icloudTitle_, icloudNow_, icloudBadge_}, 10, 1));
    icloudText_ = new TextLabel(QString(), t(14, 400, argb(palette::muted)));
    icloudText_->setFit(Fit::wrap);
    icloudLast_ = new TextLabel(QString(), t(13, 600, argb(palette::muted)));
    icloudError_ = new TextLabel(QString(), t(14, 600, argb(badge::badInk)));
    icloudError_->setFit(Fit::wrap);
    icol->addWidget(icloudText_);
    folderPath_ = new TextLabel(QString(), t(14, 600));
    folderPath_->setFit(Fit::elide);
    folderPath_->setObjectName(QStringLiteral("sharedFolder"));
    icol->addWidget(folderPath_);
    chooseFolder_ = new TextButton(m.settingsSharedFolderChoose(), [this] { chooseFolder(); });
    // An empty path means that no folder is shared; refresh() reads it that way for the texts and
    // for whether this button shows.
    stopFolder_ = new TextButton(m.settingsSharedFolderStop(), [this] { settings_->setSharedFolder(QString()); });
    icol->addWidget(hbox({chooseFolder_, stopFolder_}, 10, 2));
    icol->addWidget(icloudLast_);
    icol->addWidget(icloudError_);
    add(icloudBox_);

    // Signed in: the rule, the Account row and its details.
    rule_ = new QWidget;
    rule_->setFixedHeight(2);
    // A bare QWidget paints no background of its own, so without this the rule would be an
    // invisible gap 2 high.
    rule_->setAutoFillBackground(true);
    QPalette rp = rule_->palette();
    rp.setColor(QPalette::Window, argb(palette::lavender));
    rule_->setPalette(rp);
    add(rule_);
    accountRow_ = new Clickable([this] { setDetailsOpen(!detailsOpen_); });
    accountTitle_ = new TextLabel(m.settingsAccount(), t(16, 800));
    accountSummary_ = new TextLabel(QString(), t(14, 600, argb(palette::muted)));
    accountSummary_->setFit(Fit::elide);
    // Ignored lets the summary shrink below its text's width and be elided. With its natural width
    // as a demand, a long one would push the arrow out or widen the panel.
    accountSummary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    arrow_ = new StrokeIcon(QString::fromLatin1(kRight), 20, 2.4, argb(palette::ink));
    auto* arow = new QHBoxLayout(accountRow_);
    arow->setContentsMargins(4, 6, 4, 6);
    arow->setSpacing(6);
    arow->addWidget(accountTitle_);
    arow->addWidget(accountSummary_, 1);
    arow->addWidget(arrow_);
    // The labels and the arrow cover most of the row, so they pass the mouse on for the row itself
    // to toggle the details.
    for (QWidget* w : {static_cast<QWidget*>(accountTitle_), static_cast<QWidget*>(accountSummary_), static_cast<QWidget*>(arrow_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    add(accountRow_);

    details_ = new QWidget;
    auto* dcol = new QVBoxLayout(details_);
    dcol->setContentsMargins(0, 0, 0, 0);
    dcol->setSpacing(14);
    signedInAs_ = new TextLabel(QString(), t(13, 600, argb(palette::muted)));
    dcol->addWidget(signedInAs_);
    syncLineText_ = new TextLabel(QString(), t(14, 600, argb(palette::muted)));
    detailsSyncNow_ = new TextButton(m.settingsSyncNow(), [this] {
        if (sync_) sync_->now();
    });
    syncLine_ = hbox({syncLineText_, detailsSyncNow_}, 10, 1);
    dcol->addWidget(syncLine_);
    // An empty holder that refreshLists() fills and clears; the rest of the details is built once
    // and kept.
    lists_ = new QWidget;
    auto* lcol = new QVBoxLayout(lists_);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(14);
    dcol->addWidget(lists_);
    importText_ = new TextLabel(QString(), t(16));
    importText_->setFit(Fit::wrap);
    import_ = new TextButton(m.settingsImportButton(), [this] { importFiles(); });
    importRow_ = new SettingsRow(importText_, import_);
    dcol->addWidget(importRow_);
    signOut_ = new TextButton(m.settingsSignOut(), [this] { signOut(); });
    // This button and the confirming one below call the same method: the first call brings up the
    // question, and the second, made while the question is up, deletes.
    delete_ = new TextButton(m.settingsDeleteAccount(), [this] { deleteAccount(); }, true);
    firstStep_ = hbox({signOut_, delete_}, 10, 0);
    dcol->addWidget(firstStep_);
    deleteQuestion_ = new TextLabel(QString(), t(16));
    deleteQuestion_->setFit(Fit::wrap);
    keep_ = new TextButton(m.settingsKeepIt(), [this] {
        confirmingDelete_ = false;
        refresh();
    });
    confirm_ = new TextButton(m.settingsConfirmDelete(), [this] { deleteAccount(); }, true);
    secondStep_ = new SettingsRow(deleteQuestion_, hbox({keep_, confirm_}, 10));
    dcol->addWidget(secondStep_);
    add(details_);

    result_ = new TextLabel(QString(), t(14, 600, argb(badge::goodInk)));
    result_->setFit(Fit::wrap);
    add(result_);
    failure_ = new TextLabel(QString(), t(14, 600, argb(badge::badInk)));
    failure_->setFit(Fit::wrap);
    add(failure_);

    // Sync goes through changed(), because its signal may mean that somebody has signed in and the
    // lists must be fetched. The other two sources can't change that, so they just redraw.
    if (sync_) connect(sync_, &Sync::changed, this, [this] { guarded("account", [this] { changed(); }); });
    if (icloud_) connect(icloud_, &ICloud::changed, this, [this] { guarded("account", [this] { refresh(); }); });
    connect(settings_, &Settings::changed, this, [this] { guarded("account", [this] { refresh(); }); });
    // Starts the fetches, whose answers bring refreshes of their own; the call after it draws what
    // is known so far.
    load();
    refresh();
}

AccountView::~AccountView()
{
    // The menu's buttons call back with a bare pointer to this view, so the menu must not stay
    // usable once the view is gone.
    if (menu_) menu_->dismiss();
}

// A token is the whole test. Without a Sync object the panel counts as signed out.
bool AccountView::signedIn() const { return sync_ && sync_->token().has_value(); }

// Made at first use, with this view as its parent, and then kept.
Avatars& AccountView::avatars()
{
    if (!avatars_) avatars_ = new Avatars(*settings_, this);
    return *avatars_;
}

// Starts one operation and shows its end. It does not test the busy flag itself, so callers must
// do that first. The operation has to call the function it is given on every path, also when there
// is nothing to do; otherwise the panel stays busy and its buttons inactive.
void AccountView::run(Operation operation)
{
    working_ = true;
    // The last outcome goes before the redraw, so an old message does not stand beside the new
    // operation.
    outcome_.reset();
    outcomeFailed_ = false;
    refresh();
    QPointer<AccountView> self(this);
    auto finish = [self](std::exception_ptr error, std::optional<QString> result) {
        if (!self) return;
        self->working_ = false;
        if (error) {
            self->outcome_ = textOf(error);
            self->outcomeFailed_ = true;
        } else {
            // A success without text leaves the outcome empty: no result line shows, and a
            // standing sync error may appear again.
            self->outcome_ = result;
            self->outcomeFailed_ = false;
        }
        self->refresh();
    };
    try {
        operation(finish);
    } catch (...) {
        // Catches what is thrown before the operation has gone asynchronous, such as an unreadable
        // import file. Exceptions in later callbacks don't pass through here and have to be caught
        // where they arise.
        finish(std::current_exception(), std::nullopt);
    }
}

// Fetches what a signed-in panel needs. It is called at construction, when a sign-in is noticed,
// and after a device or chatbot has been removed; signed out, it just records that fact.
void AccountView::load()
{
    seenSignedIn_ = signedIn();
    if (!seenSignedIn_ || !sync_) return;
    guarded("avatar", [this] { loadAvatar(); });
    QPointer<AccountView> self(this);
    // The two lists are fetched one after the other and stored together, so they appear at the
    // same moment. If either request fails, both keep what they had and no message is shown.
    sync_->devices([self](std::exception_ptr e, std::vector<OJson> devices) {
        if (!self || e || !self->sync_) return;
        self->sync_->connections([self, devices = std::move(devices)](std::exception_ptr e2, std::vector<OJson> bots) {
            if (!self || e2) return;
            self->devices_ = devices;
            self->chatbots_ = std::move(bots);
            // refreshLists() rebuilds its rows only for a new number, so this has to be raised
            // before the refresh or the fetched lists would not appear.
            ++self->listsVersion_;
            self->refresh();
        });
    });
}

// Runs three avatar steps strictly in turn, each begun from the answer of the one before, and
// stops at the first error.
void AccountView::loadAvatar()
{
    if (!avatars().available()) return;
    QPointer<AccountView> self(this);
    // Tells whether the chain must stop. An AiError gets its message shown, while other errors end
    // the chain silently. It answers false for a view that is gone, so the callers test the
    // pointer themselves first.
    auto failed = [self](std::exception_ptr e) {
        if (!self || !e) return false;
        try {
            std::rethrow_exception(e);
        } catch (const AiError& a) {
            self->avatarFailure_ = a.message();
            self->refresh();
        } catch (...) {
        }
        return true;
    };
    avatars().refresh([self, failed](std::exception_ptr e) {
        if (!self || failed(e)) return;
        self->avatars().drawWaiting([self, failed](std::exception_ptr e2) {
            if (!self || failed(e2)) return;
            self->avatars().info([self, failed](std::exception_ptr e3, AvatarInfo info) {
                if (!self || failed(e3)) return;
                self->avatarInfo_ = info;
                self->refresh();
            });
        });
    });
}

void AccountView::changed()
{
    // Loads only on the step from signed out to signed in. The signal also comes while already
    // signed in, and fetching each time would repeat the requests for no gain.
    if (signedIn() && !seenSignedIn_) load();
    // Also records a sign-out, without which the next sign-in would not count as a step and would
    // load nothing.
    seenSignedIn_ = signedIn();
    refresh();
}

void AccountView::chooseFolder()
{
    if (!platform_.pickFolder) return;
    const QString start = settings_->sharedFolder.isEmpty() ? QDir::homePath() : settings_->sharedFolder;
    // The answer comes later and needs the settings alone, so those are what the callback holds on
    // to.
    QPointer<Settings> settings(settings_);
    platform_.pickFolder(this, start, [settings](const QString& folder) {
        // Cleaned so that one folder has one spelling: "/data/./notes/" is stored as
        // "/data/notes". An empty answer is dropped, since storing it would stop the sharing.
        if (settings && !folder.isEmpty()) settings->setSharedFolder(QDir::cleanPath(folder));
    });
}

void AccountView::signIn()
{
    if (working_) return;
    run([this](auto done) {
        settings_->save();
        QPointer<Sync> sync = sync_;
        if (!sync) return done(nullptr, std::nullopt);
        // Sign-in reports failure as plain text, which is wrapped in an exception because run()
        // takes errors in that form; textOf() reads the same UTF-8 text back. Success passes no
        // text, as the panel's change to signed in shows it.
        sync->signIn([done](std::optional<QString> failure) {
            if (failure) done(std::make_exception_ptr(std::runtime_error(failure->toStdString())), std::nullopt);
            else done(nullptr, std::nullopt);
        });
    });
}

void AccountView::signOut()
{
    if (working_) return;
    run([this](auto done) {
        if (!sync_) return done(nullptr, std::nullopt);
        sync_->signOut([done] { done(nullptr, std::nullopt); });
    });
}

// The first call raises the question and returns; the next one deletes. The keep button, or the
// end of the deletion, puts it back to the first step.
void AccountView::deleteAccount()
{
    if (!confirmingDelete_) {
        confirmingDelete_ = true;
        refresh();
        return;
    }
    if (working_) return;
    QPointer<AccountView> self(this);
    run([self](auto done) {
        if (!self || !self->sync_) return done(nullptr, std::nullopt);
        self->sync_->deleteAccount([self, done](std::exception_ptr e) {
            // Reset on failure too, so that another try has to go through the question again.
            if (self) self->confirmingDelete_ = false;
            if (e) done(e, std::nullopt);
            else done(nullptr, accountDeletedText());
        });
    });
}

void AccountView::setDetailsOpen(bool open)
{
    detailsOpen_ = open;
    refresh();
}

// The field starts with the name as displayed, which may depend on the email. saveName() passes
// the same email on, so that displaying and storing work from equal ground.
void AccountView::editName()
{
    nameEdit_->setText(shownName(settings_->name, sync_ ? sync_->email() : std::nullopt));
    nameEdit_->setCursorPosition(int(nameEdit_->text().size()));
    editingName_ = true;
    refresh();
    // Comes last because refresh() is what makes the field visible, and a hidden field can't take
    // the keyboard. The flag is set before that for the same reason.
    nameEdit_->setFocus();
}

void AccountView::saveName(const QString& text) { settings_->setName(nameToStore(text, sync_ ? sync_->email() : std::nullopt)); }

void AccountView::importFiles()
{
    if (working_ || !platform_.pickCsvFiles) return;
    const QStringList paths = platform_.pickCsvFiles(this);
    // A cancelled dialog must not reach run(), which would wipe the last outcome.
    if (paths.isEmpty()) return;
    importFiles(paths);
}

// Imports in two passes: a dry run with the flag true, then the real one with false. The second is
// sent only when the answer to the first has passed its check.
void AccountView::importFiles(const QStringList& paths)
{
    QPointer<AccountView> self(this);
    run([self, paths](auto done) {
        std::vector<CsvFile> files;
        // All files are read before anything is sent, so one that can't be read or decoded stops
        // the import as a whole.
        for (const QString& p : paths) files.push_back(CsvFile{QFileInfo(p).fileName(), fileText(p)});
        if (!self || !self->sync_) return done(nullptr, std::nullopt);
        QPointer<Sync> sync = self->sync_;
        // The callback keeps its own copy of the texts, so the second pass sends exactly what the
        // first one tried, even if a file changes on disk in between.
        sync->importCsv(files, true, [sync, files, done](std::exception_ptr e, OJson dry) {
            if (e) return done(e, std::nullopt);
            try {
                checkImportAnswer(dry);
            } catch (...) {
                // The try in run() does not cover an answer that arrives later, so an exception
                // from the check is passed on by hand; otherwise the panel would stay busy.
                return done(std::current_exception(), std::nullopt);
            }
            if (!sync) return done(nullptr, std::nullopt);
            sync->importCsv(files, false, [done](std::exception_ptr e2, OJson answer) {
                if (e2) return done(e2, std::nullopt);
                try {
                    done(nullptr, importOutcome(answer));
                } catch (...) {
                    done(std::current_exception(), std::nullopt);
                }
            });
        });
    });
}

// The counterpart of run() for drawing. With a flag and a failure line of its own, a slow drawing
// leaves the import and sign-out buttons usable.
void AccountView::avatarOperation(std::function<void(Avatars::InfoResult)> op)
{
    drawing_ = true;
    avatarFailure_.reset();
    refresh();
    QPointer<AccountView> self(this);
    op([self](std::exception_ptr e, AvatarInfo info) {
        if (!self) return;
        self->drawing_ = false;
        if (e) {
            try {
                std::rethrow_exception(e);
            } catch (const AiError& a) {
                self->avatarFailure_ = a.message();
            } catch (const std::exception& x) {
                self->avatarFailure_ = QString::fromUtf8(x.what());
            }
        } else {
            // The answer carries the new count of drawings left, which the menu reads when next
            // opened. After a failure the old count stands.
            self->avatarInfo_ = info;
        }
        self->refresh();
    });
}

void AccountView::photo()
{
    if (menu_) menu_->dismiss();
    if (!platform_.pickAvatarPhoto) return;
    // A shared cell holding a weak pointer. The callback and photoFor_ share the cell, so when
    // takeOver() writes a new panel into it, the photo goes there; if no panel is left, the
    // pointer reads null and the photo is dropped.
    auto target = std::make_shared<QPointer<AccountView>>(this);
    photoFor_ = target;
    platform_.pickAvatarPhoto(this, [target](std::exception_ptr e, std::optional<Photo> photo) {
        const QPointer<AccountView> self = *target;
        if (!self) return;
        // Another choice may have been started meanwhile with a cell of its own; that one must
        // stay on record for a handover.
        if (self->photoFor_ == target) self->photoFor_.reset();
        if (e) {
            self->avatarFailure_ = textOf(e);
            self->refresh();
            return;
        }
        // Neither an error nor a photo: the choice was called off, and nothing changes.
        if (!photo) return;
        // Without the drawing service the photo is stored locally and shown as it is. The view
        // then counts as waiting: a photo is there, but no drawn avatar.
        if (!self->avatars().available()) {
            try {
                self->avatars().keep(photo->bytes);
            } catch (...) {
                self->avatarFailure_ = textOf(std::current_exception());
            }
            // The file changes under a path that stays the same, so the settings don't notice by
            // themselves and are told to announce it.
            self->settings_->notify();
            self->refresh();
            return;
        }
        const Photo p = *photo;
        self->avatarOperation([self, p](Avatars::InfoResult done) { self->avatars().make(p.bytes, p.mediaType, done); });
    });
}

// Undoes both kinds of picture: a kept photo is deleted here, while a drawn avatar is reset
// through the service and so only when that is available.
void AccountView::useDefault()
{
    if (menu_) menu_->dismiss();
    if (QFile::exists(settings_->avatarPhoto())) {
        QFile::remove(settings_->avatarPhoto());
        settings_->notify();
    }
    if (QFile::exists(settings_->avatar()) && avatars().available())
        avatarOperation([this](Avatars::InfoResult done) { avatars().reset(done); });
}

void AccountView::openAvatarMenu()
{
    if (drawing_) return;
    // The face works as a toggle: a second press closes the menu it opened.
    if (menu_) {
        menu_->dismiss();
        return;
    }
    const auto& m = l10n();
    const bool sticker = QFile::exists(settings_->avatar());
    // A drawn avatar outranks a kept photo: with both files present the state is sticker, not
    // waiting.
    const bool waiting = !sticker && QFile::exists(settings_->avatarPhoto());
    const bool available = avatars().available();
    auto* card = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 18, 2, 2, 0,
                                          QMarginsF(8, 8, 8, 8)});
    card->setFixedWidth(300);
    auto* col = card->contentLayout();
    col->setSpacing(4);
    const QString photoLabel = (sticker || waiting) ? m.settingsAvatarNewFromPhoto()
                               : available          ? m.settingsAvatarMakeFromPhoto()
                                                    : m.settingsAvatarChoosePhoto();
    auto* photoItem = new TextButton(photoLabel, [this] { photo(); });
    // Inactive only when the count is known to be used up. While it is still unknown the button
    // stays active.
    photoItem->setActive(!(available && avatarInfo_ && avatarInfo_->left < 1));
    col->addWidget(photoItem);
    QString hint;
    // Three cases: not available, count known, and count not yet known. The last one uses a single
    // space rather than an empty text, so the label still has a line to hold.
    if (!available) hint = m.settingsAvatarKeptUntilSignIn();
    else if (avatarInfo_) hint = avatarInfo_->left >= 1 ? m.settingsAvatarQuotaLeft(int(avatarInfo_->left)) : m.settingsAvatarQuotaDone();
    else hint = QStringLiteral(" ");
    auto* hintLabel = new TextLabel(hint, t(12, 400, argb(palette::muted)));
    hintLabel->setFit(Fit::wrap, available ? 2 : 0);
    col->addWidget(hintLabel);
    if (waiting || (sticker && available)) col->addWidget(new TextButton(m.settingsAvatarUseDefault(), [this] { useDefault(); }));
    // The default figures are offered while neither a drawn avatar nor a photo is in place.
    if (!sticker && !waiting) {
        auto* picker = new DefaultAvatarPicker(settings_->defaultAvatar, [this](const QString& v) {
            settings_->setDefaultAvatar(v);
            refresh();
        });
        col->addWidget(picker);
    }
    OverlayOptions o;
    o.barrier = Qt::transparent;
    QPointer<QWidget> anchor(face_);
    // Called with the area to stay within. The anchor is held weakly, as the face may be gone by
    // then; the card then starts from the middle of the area.
    o.place = [anchor](QRect area, QWidget* c, qreal) {
        const QSize s = c->sizeHint().expandedTo(QSize(300, 0));
        if (!anchor) return QRect(area.center(), s);
        QPoint at = anchor->mapTo(anchor->window(), QPoint(-6, anchor->height() + 8));
        // Held inside the area: with a top of 0, a bottom of 599 and a card 200 high, a wanted 450
        // becomes 399. The outer max wins when the card is taller than the area, so its top stays
        // in sight.
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - s.height())));
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - s.width())));
        return QRect(at, s);
    };
    menu_ = Overlay::open(this, card, o);
}

using PhotoTarget = std::shared_ptr<QPointer<AccountView>>;

// Packs what a replacing panel should carry on with. A menu already closing is left out, or it
// would spring open again; with nothing to pass on, the result is an invalid QVariant.
QVariant AccountView::handOver() const
{
    QVariantMap m;
    if (menu_ && !menu_->closing()) m.insert(QStringLiteral("menu"), true);
    if (photoFor_) m.insert(QStringLiteral("photo"), QVariant::fromValue(photoFor_));
    return m.isEmpty() ? QVariant() : QVariant(m);
}

void AccountView::takeOver(const QVariant& state)
{
    const QVariantMap m = state.toMap();
    // Writing into the shared cell redirects the callback of a dialog that is already open;
    // nothing in the dialog itself has to change.
    if (const PhotoTarget target = m.value(QStringLiteral("photo")).value<PhotoTarget>()) {
        *target = this;
        photoFor_ = target;
    }
    if (!m.value(QStringLiteral("menu")).toBool()) return;
    // Once laid out, so the menu stands under the avatar.
    QTimer::singleShot(0, this, [self = QPointer<AccountView>(this)] {
        // Tested again because time has passed. openAvatarMenu() toggles, so calling it with a
        // menu already up would close that menu.
        if (self && self->isVisible() && !self->menu_) guarded("avatar menu", [&] { self->openAvatarMenu(); });
    });
}

QWidget* AccountView::avatarMenu() const { return menu_ && !menu_->closing() ? menu_->card() : nullptr; }

// One entry per device in the order of the list, with an empty text where the name is missing, so
// positions match. Before the list has loaded the result is empty.
QStringList AccountView::deviceLabels() const
{
    QStringList out;
    if (!devices_) return out;
    for (const OJson& d : *devices_) {
        auto it = d.find("name");
        out << (it == d.end() ? QString() : it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump()));
    }
    return out;
}

QWidget* AccountView::listBlock(const QString& title, const QString& empty, const std::optional<std::vector<OJson>>& items,
                                bool chatbots)
{
    auto* block = new QWidget;
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(new TextLabel(title, t(14, 800)));
    if (!items || items->empty()) {
        // No value means not loaded yet and shows the ellipsis; a loaded but empty list shows the
        // caller's text instead.
        auto* none = new TextLabel(items ? empty : QStringLiteral("…"), t(14, 400, argb(palette::muted)));
        none->setFit(Fit::wrap);
        col->addWidget(none);
        return block;
    }
    for (const OJson& item : *items) {
        // Reads a field as display text: missing or null becomes empty, and a value that is not a
        // string is shown as its JSON.
        auto field = [&](const char* key) {
            auto it = item.find(key);
            if (it == item.end() || it->is_null()) return QString();
            return it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
        };
        QString detail;
        if (chatbots) {
            auto it = item.find("scope");
            if (it != item.end() && it->is_array()) {
                QStringList parts;
                // The scopes become one line, so ["read", "write"] reads "read write".
                for (const OJson& s : *it) parts << (s.is_string() ? fromStd(s.get<std::string>()) : fromStd(s.dump()));
                detail = parts.join(QLatin1Char(' '));
            }
        } else {
            auto it = item.find("created");
            detail = sinceText(it == item.end() ? OJson() : *it);
        }
        auto* left = new QWidget;
        auto* lcol = new QVBoxLayout(left);
        lcol->setContentsMargins(0, 0, 0, 0);
        lcol->setSpacing(2);
        auto* label = new TextLabel(field(chatbots ? "client" : "name"), t(15, 700));
        label->setFit(Fit::elide);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lcol->addWidget(label);
        if (!detail.isEmpty()) {
            auto* d = new TextLabel(detail, t(13, 400, argb(palette::muted)));
            d->setFit(Fit::elide);
            d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            lcol->addWidget(d);
        }
        QWidget* right;
        const bool current = item.value("current", false) == true;
        if (current) {
            // The device in use has a label in place of the button; leaving on this device goes
            // through the sign-out button, which also ends the local session.
            right = new TextLabel(thisDevice(), t(13, 600, argb(palette::muted)));
        } else {
            const auto idIt = item.find("id");
            const std::optional<QString> id =
                idIt != item.end() && idIt->is_string() ? std::optional(fromStd(idIt->get<std::string>())) : std::nullopt;
            QPointer<AccountView> self(this);
            // The ink is fixed when the row is built, so the row has to be built anew when the
            // busy flag changes; refreshLists() sees to that.
            auto* icon = new StrokeIcon(QString::fromLatin1(chatbots ? kLinkIcon : kSignOutIcon), 18, 2.4,
                                        argb(working_ ? palette::dim : palette::ink));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            PressStyle ps;
            ps.height = 38;
            ps.padding = QMarginsF(10, 0, 10, 0);
            ps.tooltip = chatbots ? l10n().settingsDisconnect() : l10n().settingsSignOut();
            auto* button = new Press(icon, [self, id, chatbots] {
                // The busy flag is tested at the press, because the button itself is not made
                // inactive. An item without a string id has nothing to name in the request, so its
                // button does nothing.
                if (!self || self->working_ || !id) return;
                self->run([self, id, chatbots](auto done) {
                    if (!self || !self->sync_) return done(nullptr, std::nullopt);
                    auto after = [self, done](std::exception_ptr e) {
                        if (e) return done(e, std::nullopt);
                        // Fetches the lists again rather than deleting the row here. The old row
                        // stays until the answer arrives.
                        if (self) self->load();
                        done(nullptr, std::nullopt);
                    };
                    if (chatbots) self->sync_->disconnect(*id, after);
                    else self->sync_->removeDevice(*id, after);
                });
            }, ps);
            button->setToolTip(tooltipText(ps.tooltip));
            button->setFocusPolicy(Qt::StrongFocus);
            setAccessibleRole(button, QAccessible::Button);
            setSpokenName(button, ps.tooltip);
            right = button;
        }
        col->addWidget(hbox({left, right}, 10));
        // hbox() gives its items no stretch, so the text column of the row just added gets it
        // here; it takes the free width and the button stays at the right edge.
        static_cast<QHBoxLayout*>(col->itemAt(col->count() - 1)->widget()->layout())->setStretch(0, 1);
    }
    return block;
}

void AccountView::refreshLists()
{
    // Joins the two things the rows depend on into one number: version 3 gives 6 when idle and 7
    // when busy, and no other pair gives either. An unchanged key keeps the rows, with their
    // focus, through the many refreshes.
    const quint64 key = listsVersion_ * 2 + (working_ ? 1 : 0);
    if (key == listsShown_) return;
    listsShown_ = key;
    auto* col = static_cast<QVBoxLayout*>(lists_->layout());
    while (QLayoutItem* item = col->takeAt(0)) {
        // Deleted later, not now: pressing a row's button starts run(), which refreshes and comes
        // here while that button is still handling its click. The layout item is a separate
        // object, and takeAt() leaves it to the caller to delete.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const auto& m = l10n();
    col->addWidget(listBlock(m.settingsDevices(), m.settingsNone(), devices_, false));
    col->addWidget(listBlock(m.settingsChatbots(), m.settingsChatbotsNone(settings_->serverUrl + QStringLiteral("/mcp")),
                             chatbots_, true));
}

// Sets the widgets from the current state and starts no requests, so it can be called after any
// change and as often as needed.
void AccountView::refresh()
{
    const auto& m = l10n();
    const bool in = signedIn();
    const bool isWide = wide();
    const bool small = compact(window() ? window()->width() : width());
    // Without this object the box stays hidden and the lead text does not mention iCloud.
    const bool hasBridge = icloud_ != nullptr;

    avatar_->set(settings_->defaultAvatarAsset(), 84, settings_->avatar(), settings_->avatarPhoto());
    setSpokenName(face_, m.settingsChangeAvatar());

    title_->setVisible(!in);
    lead_->setVisible(!in);
    title_->setText(m.settingsSignInTitle());
    title_->setStyle(small ? t(21, 800) : h1Style());
    lead_->setText(small ? (hasBridge ? m.settingsSignInLeadShortICloud() : m.settingsSignInLeadShort())
                         : (hasBridge ? m.settingsSignInLeadICloud() : m.settingsSignInLead()));
    QWidget* nameTap = name_->parentWidget();
    // Signed in, exactly one of the label and the edit field shows, and editingName_ decides
    // which; signed out, neither does.
    nameTap->setVisible(in && !editingName_);
    nameEdit_->setVisible(in && editingName_);
    const QString shown = shownName(settings_->name, sync_ ? sync_->email() : std::nullopt);
    name_->setText(shown);
    name_->setStyle(t(small ? 21 : 24, 800));
    setSpokenName(nameTap, m.settingsYourNameLabel(shown));
    badge_->parentWidget()->setVisible(in);
    if (sync_) {
        const BadgeLook b = kirro::syncBadge(sync_->state(), sync_->lastSync());
        badge_->set(b.text, argb(b.fill), argb(b.ink));
    }
    // A wide panel has this button in its header; a narrow one uses the button in the details, so
    // the two are never up together.
    syncNow_->setVisible(in && isWide);
    syncNow_->setText(m.settingsSyncNow());
    syncNow_->setActive(sync_ && sync_->state() != SyncState::syncing);

    drawingRow_->setVisible(drawing_);
    avatarFailureLine_->setVisible(avatarFailure_.has_value());
    avatarFailureLine_->setText(avatarFailure_.value_or(QString()));

    signInRow_->setVisible(!in);
    signIn_->setText(working_ ? m.settingsWaitingBrowser() : m.settingsSignIn());
    signIn_->setActive(!working_);
    if (auto* opens = signInRow_->findChild<TextLabel*>(QStringLiteral("opensBrowser"))) opens->setText(m.settingsOpensBrowser());
    icloudBox_->setVisible(!in && hasBridge);
    if (hasBridge && icloud_) {
        const ICloudState st = icloud_->state();
        const BadgeLook b = icloudBadge(st);
        icloudBadge_->set(b.text, argb(b.fill), argb(b.ink));
        icloudNow_->setVisible(icloud_->enabled());
        icloudNow_->setText(m.settingsSyncNow());
        icloudNow_->setActive(st != ICloudState::syncing);
        const bool mac = hostSystem() == HostSystem::mac;
        const QString folder = settings_->sharedFolder;
        icloudTitle_->setText(mac ? QStringLiteral("iCloud") : m.settingsSharedFolder());
        // Away from the Mac the same object syncs through a shared folder. No folder chosen gives
        // the lead text, and noAccount then means that the chosen folder can't be found.
        if (mac) icloudText_->setText(st == ICloudState::noAccount ? m.settingsICloudSignInMac() : m.settingsICloudSyncs());
        else if (folder.isEmpty()) icloudText_->setText(m.settingsSharedFolderLead());
        else icloudText_->setText(st == ICloudState::noAccount ? m.settingsSharedFolderMissing() : m.settingsSharedFolderSyncs());
        folderPath_->setVisible(!mac && !folder.isEmpty());
        folderPath_->setText(QDir::toNativeSeparators(folder));
        folderPath_->setToolTip(folderPath_->isVisible() ? tooltipText(QDir::toNativeSeparators(folder)) : QString());
        chooseFolder_->parentWidget()->setVisible(!mac);
        chooseFolder_->setText(m.settingsSharedFolderChoose());
        stopFolder_->setText(m.settingsSharedFolderStop());
        stopFolder_->setVisible(!folder.isEmpty());
        icloudLast_->setVisible(icloud_->lastSync().has_value());
        if (icloud_->lastSync()) icloudLast_->setText(m.settingsLastSyncedAt(clockTime(icloud_->lastSync()->toLocalTime())));
        // A pass that went through may still have left a file out: say which.
        const std::optional<QString>& line = st == ICloudState::idle ? icloud_->skipped() : icloud_->error();
        icloudError_->setVisible(line.has_value());
        icloudError_->setText(line.value_or(QString()));
    }

    rule_->setVisible(in);
    accountRow_->setVisible(in);
    accountTitle_->setText(m.settingsAccount());
    QString summary;
    // The separator comes first in each part because the summary follows the word for the account,
    // both in the row and in the spoken name.
    if (devices_) summary += QStringLiteral(" · ") + m.settingsDeviceCount(int(devices_->size()));
    if (chatbots_) summary += QStringLiteral(" · ") + m.settingsChatbotCount(int(chatbots_->size()));
    accountSummary_->setText(summary);
    arrow_->setSvg(strokeIconSvg(QString::fromLatin1(detailsOpen_ ? kDown : kRight), 2.4, argb(palette::ink)));
    setSpokenName(accountRow_, m.settingsAccount() + summary);
    setAccessibleExpanded(accountRow_, detailsOpen_);

    details_->setVisible(in && detailsOpen_);
    // Closed details are left as they are, which also puts off building the lists; opening them
    // goes through setDetailsOpen(), whose refresh catches up.
    if (in && detailsOpen_) {
        const auto email = sync_ ? sync_->email() : std::nullopt;
        signedInAs_->setVisible(email.has_value());
        signedInAs_->setText(email ? m.settingsSignedInAs(*email) : QString());
        const auto last = sync_ ? sync_->lastSync() : std::nullopt;
        // A narrow panel needs the line for its sync button. A wide one shows it only when the
        // state is not idle and there is an earlier sync to name, so an idle wide panel has no
        // line.
        const bool showSyncLine = !isWide || (sync_ && sync_->state() != SyncState::idle && last);
        syncLine_->setVisible(showSyncLine);
        syncLineText_->setText(last ? m.settingsLastSyncedAt(clockTime(last->toLocalTime())) : m.settingsNotSyncedYet());
        detailsSyncNow_->setVisible(!isWide);
        detailsSyncNow_->setText(m.settingsSyncNow());
        detailsSyncNow_->setActive(sync_ && sync_->state() != SyncState::syncing);
        refreshLists();
        importText_->setText(m.settingsImportCsv(settings_->serverUrl + QStringLiteral("/import.md")));
        import_->setText(m.settingsImportButton());
        import_->setActive(!working_);
        firstStep_->setVisible(!confirmingDelete_);
        secondStep_->setVisible(confirmingDelete_);
        signOut_->setText(m.settingsSignOut());
        signOut_->setActive(!working_);
        delete_->setText(m.settingsDeleteAccount());
        delete_->setActive(!working_);
        deleteQuestion_->setText(deleteConfirmText());
        keep_->setText(m.settingsKeepIt());
        confirm_->setText(m.settingsConfirmDelete());
        confirm_->setActive(!working_);
    }

    result_->setVisible(outcome_ && !outcomeFailed_);
    result_->setText(outcome_ && !outcomeFailed_ ? *outcome_ : QString());
    std::optional<QString> failure;
    // The operation's own outcome comes first, even a success; a standing sync error shows only
    // while there is no outcome.
    if (outcome_ && outcomeFailed_) failure = outcome_;
    else if (!outcome_ && sync_ && sync_->error()) failure = sync_->error();
    failure_->setVisible(failure.has_value());
    failure_->setText(failure.value_or(QString()));
    // Sent last, so that listeners find the widgets already in their new state.
    emit refreshed();
}

void AccountView::resizeEvent(QResizeEvent* e)
{
    SettingsPanel::resizeEvent(e);
    const bool w = wide();
    // Asks whether the sync buttons still suit the width. Going from wide to narrow while signed
    // in, the header button is visible though it should not be, so a refresh follows. It waits for
    // the event loop, because showing and hiding widgets inside a resize would start the layout
    // again from within.
    if (syncNow_->isVisible() != (signedIn() && w) || detailsSyncNow_->isVisible() == w)
        QTimer::singleShot(0, this, [p = QPointer<AccountView>(this)] {
            if (p) guarded("account", [&] { p->refresh(); });
        });
}

bool AccountView::eventFilter(QObject* o, QEvent* e)
{
    if (o == nameEdit_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        // Escape leaves by the same focus handler as Return, so the typed name is stored. The key
        // is consumed here and does not go on to close something around the panel.
        nameEdit_->clearFocus();
        return true;
    }
    return SettingsPanel::eventFilter(o, e);
}

} // namespace kirro
