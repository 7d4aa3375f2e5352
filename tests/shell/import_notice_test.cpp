// The first start over a data folder whose week files include a broken one:
// the good weeks are imported, the window shows, and a card names the file
// left out and why.
#include "kit/overlay_widget.h"
#include "kit/ui_widget.h"
#include "platform/host_channel.h"
#include "shell/main.h"
#include "shell/root_view.h"
#include "store/store.h"
#include "../support/loopback.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;

TEST(ImportNotice, ABadWeekFileIsNamedAndTheRestOpens)
{
    QTemporaryDir home;
    const QString data = home.filePath("d");
    // The environment is set before appMain() runs, so whatever reads it there finds the temporary
    // folder and the fixed date.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qputenv("TAVELIN_DIR", data.toUtf8());
    qputenv("TAVELIN_DATE", "2024-01-15");
    qunsetenv("TAVELIN_PAGE");
    qunsetenv("TAVELIN_POPOVER");
    ASSERT_TRUE(QDir().mkpath(data));
    // Both dates are Mondays, of ISO weeks 3 and 4. The byte E9 opens a three-byte UTF-8 sequence,
    // but a newline follows it, so the second file can't be decoded.
    for (const auto& [name, bytes] : {std::pair{"2024-W03.md", "## 2024-01-15\n- [ ] fine\n"},
             std::pair{"2024-W04.md", "## 2024-01-22\n- [ ] caf\xe9\n"}}) {
        QFile f(QDir(data).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Replies at once with no account, and has to be in place before appMain() starts.
    HostChannels::instance().setHandler(HostChannels::Side::host, kICloudChannel,
        [](const QString&, const QVariant&, ChannelResult reply) { reply({QVariantMap{{"status", "noAccount"}}, {}}); });

    QWidget window;
    // A fully transparent window still counts as visible to isVisible(), which the wait below
    // relies on.
    window.setWindowOpacity(0);
    appMain(&window);
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    const AppObjects& app = appObjects();
    ASSERT_TRUE(app.store);
    // The size is asserted first because items[0] on an empty list would be out of range.
    ASSERT_EQ(app.store->day(QDate(2024, 1, 15)).items.size(), 1);
    EXPECT_EQ(app.store->day(QDate(2024, 1, 15)).items[0].text, "fine");

    const QList<Overlay*> open = Overlay::openOver(&window);
    ASSERT_EQ(open.size(), 1);
    QStringList texts;
    for (const TextLabel* l : open.first()->card()->findChildren<TextLabel*>()) texts << l->text();
    // contains() on a string list compares whole entries, so a label must carry exactly this text.
    EXPECT_TRUE(texts.contains("Some week files were not imported"));
    EXPECT_TRUE(texts.contains("2024-W04.md was not imported: it is not UTF-8 text")) << texts.join(" | ").toStdString();
    // The channel registry is a shared instance that outlives this test, so the handler is
    // replaced by an empty one.
    HostChannels::instance().setHandler(HostChannels::Side::host, kICloudChannel, {});
}
