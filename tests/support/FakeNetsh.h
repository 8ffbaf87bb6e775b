#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace krv::test {

// A stand-in for netsh.exe that the program's real process code finds and runs. Every call records its
// arguments (and, on POSIX, how many sockets its parent process holds open) in a temporary folder, then
// answers as the test asked for the call's verb (the third argument: "show", "delete" or "add"). "show"
// first prints the listing, if any.
//
// POSIX: a small shell script named netsh.exe in the temporary folder, which goes first on PATH.
// Windows: a small program (tests/support/FakeNetshProgram_win.cpp) copied beside the program that runs
// netsh, because the system looks in the program's own folder before the system folder and long before
// PATH; the copy finds the temporary folder through the environment variable kStateVariable.
class FakeNetsh
{
public:
    enum class Reply {
        Succeed, // prints "Ok." and exits with 0
        Fail,    // prints an error and exits with 1, as netsh does without administrator rights
        Crash,   // killed by a signal (POSIX) or ended with an access violation's exit code (Windows)
        Hang,    // never ends by itself
    };

    static constexpr char kStateVariable[] = "KRV_FAKE_NETSH_STATE";

    // `programFolder`: the folder of the executable that will run netsh (Windows only; empty: this one's).
    explicit FakeNetsh(const QString& programFolder = QString());
    ~FakeNetsh();
    FakeNetsh(const FakeNetsh&) = delete;
    FakeNetsh& operator=(const FakeNetsh&) = delete;

    // Empty when the fake is ready, else what went wrong.
    QString setUpError() const { return m_error; }
    QString directory() const { return m_dir.path(); }
    // `base` with what a process needs to run this fake as its netsh.exe: PATH with the fake's folder first
    // (POSIX) and kStateVariable naming the folder of the records.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    void setListing(const QString& listing);
    void setReply(const QString& verb, Reply reply);
    // Takes netsh away: nothing named netsh.exe is found where the fake was.
    void remove();

    // The arguments of every call so far, in order.
    QList<QStringList> calls() const;
    // For each call, the number of sockets its parent process had open when it ran (POSIX; empty on Windows,
    // which has no portable way to count another process's sockets).
    QList<int> parentSocketCounts() const;
    // The process id of the call that hangs, once it hangs; 0 before.
    qint64 hungProcessId() const;
    // Whether the call that hung is still running.
    bool hungProcessAlive() const;

private:
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_program; // where the fake netsh.exe lies
    QString m_error;
};

// Helpers the platform parts share.
bool writeFakeNetshFile(const QString& path, const QByteArray& content);
QByteArray readFakeNetshFile(const QString& path);

} // namespace krv::test
