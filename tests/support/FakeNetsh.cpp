/*
 * The test's side of the fake netsh. The setters leave the listing and a reply word per verb as
 * files in the temporary folder, and the readers collect what the fake recorded there: each call's
 * arguments, its parent's socket count and the hung call's process id. environment() points a
 * child process at that folder.
 */
#include "support/FakeNetsh.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace krv::test {

namespace {

// The numbered files of `folder`, in number order.
QStringList numberedFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    // Sorted by the number each name parses to, so "10" follows "9". entryList without
    // QDir::Hidden leaves out the hidden names still being written.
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
    // Succeed breaks out to the default word "ok", which any value outside the enum also gets.
    case FakeNetsh::Reply::Succeed:
        break;
    }
    return QStringLiteral("ok");
}

} // namespace

bool writeFakeNetshFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Truncate replaces an earlier listing or reply whole. False when the file cannot be opened or
    // is written short.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFakeNetshFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, so the counts and process id below read as 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FakeNetsh::setListing(const QString& listing)
{
    writeFakeNetshFile(filePath(QStringLiteral("listing")), listing.toLocal8Bit());
}

void FakeNetsh::setReply(const QString& verb, Reply reply)
{
    writeFakeNetshFile(filePath(QStringLiteral("reply-") + verb), replyWord(reply).toLatin1());
}

void FakeNetsh::remove()
{
    QFile::remove(m_program);
}

QList<QStringList> FakeNetsh::calls() const
{
    // Calls are numbered files, written under a hidden name first so that a reader never sees half a call.
    QList<QStringList> calls;
    const QString folder = filePath(QStringLiteral("calls"));
    for (const QString& name : numberedFiles(folder)) {
        QByteArray recorded = readFakeNetshFile(folder + u'/' + name);
        // For example, "show\0x\0" becomes "show\0x" and splits into "show" and "x".
        recorded.chop(1); // every argument ends with a NUL
        QStringList arguments;
        for (const QByteArray& argument : recorded.split('\0'))
            arguments.append(QString::fromUtf8(argument));
        calls.append(arguments);
    }
    return calls;
}

QList<int> FakeNetsh::parentSocketCounts() const
{
    QList<int> counts;
    const QString folder = filePath(QStringLiteral("sockets"));
    for (const QString& name : numberedFiles(folder))
        counts.append(readFakeNetshFile(folder + u'/' + name).trimmed().toInt());
    return counts;
}

qint64 FakeNetsh::hungProcessId() const
{
    return readFakeNetshFile(filePath(QStringLiteral("hung.pid"))).trimmed().toLongLong();
}

QProcessEnvironment FakeNetsh::environment(QProcessEnvironment base) const
{
    base.insert(QString::fromLatin1(kStateVariable), QDir::toNativeSeparators(m_dir.path()));
#ifndef Q_OS_WIN
    const QString path = base.value(QStringLiteral("PATH"));
    // The folder is joined to PATH with ':' only when PATH had a value, so an empty PATH becomes
    // just the folder.
    base.insert(QStringLiteral("PATH"), m_dir.path() + (path.isEmpty() ? QString() : u':' + path));
#endif
    return base;
}

} // namespace krv::test
