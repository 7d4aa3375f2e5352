#pragma once
// A stand-in for `secret-tool` that keeps items as files and logs every
// call's arguments and every secret it was given on standard input.

#include "platform/keychain.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace kirro::fakes {

// Accounts: "hang" never answers, "broken" fails with a message (so does
// every read while the file "fail" exists), anything else is looked up in a
// folder of files. While the file "nokeyring" exists every call fails as
// it does with no Secret Service running.
inline const char* kFakeTool = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls.log"
[ -f "$dir/nokeyring" ] && { echo "Cannot autolaunch D-Bus without X11 \$DISPLAY" >&2; exit 1; }
cmd=$1; shift
[ "$1" = "--label=${1#--label=}" ] && [ "$cmd" = store ] && shift
service=$2; account=$4
f="$dir/items/$(printf '%s' "$service" | tr ' /' '__')__$account"
case "$cmd" in
lookup)
  [ "$account" = hang ] && exec sleep 30
  { [ "$account" = broken ] || [ -f "$dir/fail" ]; } && { echo "cannot reach the secret service" >&2; exit 1; }
  [ -f "$f" ] || exit 1
  cat "$f"; printf '\n'; exit 0 ;;
store)
  cat > "$f"; cat "$f" >> "$dir/stdin.log"; printf '\n' >> "$dir/stdin.log"; exit 0 ;;
clear)
  rm -f "$f"; exit 0 ;;
esac
exit 2
)";

class FakeTool {
public:
    FakeTool()
    {
        QDir(dir_.path()).mkpath(QStringLiteral("items"));
        QFile f(tool());
        f.open(QIODevice::WriteOnly);
        f.write(kFakeTool);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString tool() const { return dir_.filePath(QStringLiteral("secret-tool")); }
    void put(const QString& service, const QString& account, const QByteArray& value)
    {
        QFile f(dir_.filePath(QStringLiteral("items/") + QString(service).replace(' ', '_') + "__" + account));
        f.open(QIODevice::WriteOnly);
        f.write(value);
    }
    void failReads(bool on)
    {
        QFile f(dir_.filePath(QStringLiteral("fail")));
        if (on) {
            f.open(QIODevice::WriteOnly);
        } else {
            f.remove();
        }
    }
    void noKeyring(bool on)
    {
        QFile f(dir_.filePath(QStringLiteral("nokeyring")));
        if (on) {
            f.open(QIODevice::WriteOnly);
        } else {
            f.remove();
        }
    }
    QStringList calls() const { return lines(QStringLiteral("calls.log")); }
    QStringList stdinLog() const { return lines(QStringLiteral("stdin.log")); }
    Keychain::Options options(int timeoutMs = 5000) const
    {
        Keychain::Options o;
        o.tool = tool();
        o.timeoutMs = timeoutMs;
        return o;
    }

private:
    QStringList lines(const QString& name) const
    {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir_;
};


} // namespace kirro::fakes
