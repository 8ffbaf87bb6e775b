#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace krv::test {

// A stand-in for netsh.exe: a small shell script named netsh.exe in a temporary folder of its own. Put
// the folder first on PATH and the program's real process code finds and runs it. Every call records its
// arguments (and how many sockets its parent process holds open), then answers as the test asked for the
// call's verb (the third argument: "show", "delete" or "add"). "show" first prints the listing, if any.
class FakeNetsh
{
public:
    enum class Reply {
        Succeed, // prints "Ok." and exits with 0
        Fail,    // prints an error and exits with 1, as netsh does without administrator rights
        Crash,   // killed by a signal
        Hang,    // never ends by itself
    };

    FakeNetsh();

    // Empty when the script is ready, else what went wrong.
    QString setUpError() const { return m_error; }
    QString directory() const { return m_dir.path(); }
    // PATH with the fake's folder first and `path` (the rest of the search path) after it.
    QString searchPathBefore(const QByteArray& path) const;

    void setListing(const QString& listing);
    void setReply(const QString& verb, Reply reply);
    // Takes netsh away: the folder stays on PATH, but nothing named netsh.exe is found.
    void remove();

    // The arguments of every call so far, in order.
    QList<QStringList> calls() const;
    // For each call, the number of sockets its parent process had open when it ran.
    QList<int> parentSocketCounts() const;
    // The process id of the call that hangs, once it hangs; 0 before.
    qint64 hungProcessId() const;

private:
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace krv::test
