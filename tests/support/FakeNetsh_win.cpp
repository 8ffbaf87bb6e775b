/*
 * Puts a copy of the built fake netsh.exe into the given folder, or into the test program's own
 * folder when none is given. The destructor deletes that copy. Any failure lands in m_error.
 */
#include "support/FakeNetsh.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <windows.h>

namespace krv::test {

FakeNetsh::FakeNetsh(const QString& programFolder)
{
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    m_program = QDir(folder).filePath(QStringLiteral("netsh.exe"));
    // QFile::copy does not overwrite an existing file, so an old copy has to go first.
    QFile::remove(m_program); // a copy left by an interrupted run
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("calls")) ||
        !QFile::copy(QStringLiteral(KRV_FAKE_NETSH_PROGRAM), m_program)) {
        m_error = QStringLiteral("cannot copy the fake netsh.exe (%1) to %2")
                      .arg(QStringLiteral(KRV_FAKE_NETSH_PROGRAM), m_program);
    }
}

FakeNetsh::~FakeNetsh()
{
    QFile::remove(m_program);
}

bool FakeNetsh::hungProcessAlive() const
{
    const qint64 pid = hungProcessId();
    if (pid <= 0)
        return false;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    // A zero-timeout wait on a process handle times out only while the process still runs. An
    // exited process, or one that cannot be opened, counts as not alive.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

} // namespace krv::test
