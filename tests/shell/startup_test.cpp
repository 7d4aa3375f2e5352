/*
 * Checks what the program derives from the host name and the environment when it starts: device
 * name, data and import folders, sync account and the keychain entries to preload. Each
 * environment is built in memory, so the machine's own variables play no part. The account from
 * syncAccount is passed on to keychainPreload, which gives a custom data folder its own keychain
 * entry.
 */
#include "shell/main.h"
#include "store/store.h"

#include <gtest/gtest.h>

using namespace kirro;

TEST(Startup, DeviceNameDropsOneTrailingLocal)
{
    // One suffix goes, and it must stand at the very end with its dot: studio.local.local keeps
    // studio.local, and studiolocal stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"studio.local", "Kirro on studio"},
        {"studio.local.lan", "Kirro on studio.local.lan"},
        {"studio", "Kirro on studio"},
        {"studio.local.local", "Kirro on studio.local"},
        {"studiolocal", "Kirro on studiolocal"},
        {"", "Kirro on "},
    };
    for (auto [host, name] : cases) EXPECT_EQ(deviceName(host), name) << host;
}

TEST(Startup, EmptyDataFolderVariableCountsAsUnset)
{
    // Both rounds expect the same answers: an empty variable must not give an empty folder path or
    // the account "sync:".
    for (const bool setEmpty : {false, true}) {
        QProcessEnvironment env;
        env.insert("HOME", "/home/ann");
        if (setEmpty) env.insert("TAVELIN_DIR", "");
        EXPECT_EQ(Store::defaultDataDir(env), "/home/ann/.local/share/Kirro");
        EXPECT_FALSE(Store::defaultImportDir(env).has_value());
        EXPECT_EQ(syncAccount(env), "sync");
    }
    QProcessEnvironment xdg;
    xdg.insert("HOME", "/home/ann");
    xdg.insert("XDG_DATA_HOME", "/data");
    EXPECT_EQ(Store::defaultDataDir(xdg), "/data/Kirro");
    // A relative XDG_DATA_HOME is not a base folder.
    xdg.insert("XDG_DATA_HOME", "data");
    EXPECT_EQ(Store::defaultDataDir(xdg), "/home/ann/.local/share/Kirro");
}

TEST(Startup, DataFolderVariableGivesFolderImportAndOwnSyncAccount)
{
    QProcessEnvironment env;
    env.insert("HOME", "/home/ann");
    env.insert("TAVELIN_DIR", "/tmp/j");
    EXPECT_EQ(Store::defaultDataDir(env), "/tmp/j");
    EXPECT_EQ(Store::defaultImportDir(env), QString("/tmp/j"));
    EXPECT_EQ(syncAccount(env), "sync:/tmp/j");
    const auto pre = keychainPreload(syncAccount(env));
    ASSERT_EQ(pre.size(), 3);
    // Compared by position, so the order counts too.
    const std::pair<QString, QString> want[] = {{"Kirro", "sync:/tmp/j"}, {"Tavelin AI", "claude"}, {"Tavelin AI", "openai"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pre[i].service, want[i].first);
        EXPECT_EQ(pre[i].account, want[i].second);
    }
}
