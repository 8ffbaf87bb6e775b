#include "support/FakeNetsh.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace krv::test {

namespace {

// Calls are numbered files, written under a hidden name first so that a reader never sees half a call.
constexpr char kScript[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir/calls" | wc -l)
n=$((n + 1))
ls -l "/proc/$PPID/fd" 2>/dev/null | grep -c 'socket:' > "$dir/sockets/$n"
printf '%s\0' "$@" > "$dir/calls/.new"
mv "$dir/calls/.new" "$dir/calls/$n"
if [ "$3" = show ] && [ -f "$dir/listing" ]; then
    cat "$dir/listing"
fi
case "$(cat "$dir/reply-$3" 2>/dev/null)" in
    fail)
        echo "The requested operation requires elevation (Run as administrator)."
        exit 1 ;;
    crash)
        kill -KILL $$ ;;
    hang)
        echo $$ > "$dir/hung.pid"
        exec sleep 600 ;;
esac
echo "Ok."
)sh";

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The numbered files of `folder`, in number order.
QStringList numberedFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return names;
}

QString replyWord(FakeNetsh::Reply reply)
{
    switch (reply) {
    case FakeNetsh::Reply::Fail:
        return QStringLiteral("fail");
    case FakeNetsh::Reply::Crash:
        return QStringLiteral("crash");
    case FakeNetsh::Reply::Hang:
        return QStringLiteral("hang");
    case FakeNetsh::Reply::Succeed:
        break;
    }
    return QStringLiteral("ok");
}

} // namespace

FakeNetsh::FakeNetsh()
{
    const QString script = filePath(QStringLiteral("netsh.exe"));
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("calls")) ||
        !QDir(m_dir.path()).mkdir(QStringLiteral("sockets")) || !writeFile(script, kScript) ||
        !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("cannot write the fake netsh.exe into %1").arg(m_dir.path());
    }
}

QString FakeNetsh::searchPathBefore(const QByteArray& path) const
{
    return m_dir.path() + u':' + QString::fromLocal8Bit(path);
}

void FakeNetsh::setListing(const QString& listing)
{
    writeFile(filePath(QStringLiteral("listing")), listing.toLocal8Bit());
}

void FakeNetsh::setReply(const QString& verb, Reply reply)
{
    writeFile(filePath(QStringLiteral("reply-") + verb), replyWord(reply).toLatin1());
}

void FakeNetsh::remove()
{
    QFile::remove(filePath(QStringLiteral("netsh.exe")));
}

QList<QStringList> FakeNetsh::calls() const
{
    QList<QStringList> calls;
    const QString folder = filePath(QStringLiteral("calls"));
    for (const QString& name : numberedFiles(folder)) {
        QByteArray recorded = readFile(folder + u'/' + name);
        recorded.chop(1); // every argument ends with a NUL
        QStringList arguments;
        for (const QByteArray& argument : recorded.split('\0'))
            arguments.append(QString::fromLocal8Bit(argument));
        calls.append(arguments);
    }
    return calls;
}

QList<int> FakeNetsh::parentSocketCounts() const
{
    QList<int> counts;
    const QString folder = filePath(QStringLiteral("sockets"));
    for (const QString& name : numberedFiles(folder))
        counts.append(readFile(folder + u'/' + name).trimmed().toInt());
    return counts;
}

qint64 FakeNetsh::hungProcessId() const
{
    return readFile(filePath(QStringLiteral("hung.pid"))).trimmed().toLongLong();
}

} // namespace krv::test
