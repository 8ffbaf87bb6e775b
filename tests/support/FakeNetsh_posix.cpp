/*
 * Writes a shell script named netsh.exe that stands in for netsh. Each run records its arguments
 * as calls/<n>, separated by NULs, and its caller's open socket count as sockets/<n>. It then
 * answers as the file reply-<verb> asks. The constructor creates the folders and the script and
 * records any failure in m_error instead of throwing.
 */
#include "support/FakeNetsh.h"

#include <QDir>
#include <QFile>

#include <signal.h>

namespace krv::test {

namespace {

// $3 is the netsh verb. ls hides dot files, so calls/.new is neither counted nor seen until mv
// gives it its number: with two calls recorded, the next becomes calls/3.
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

} // namespace

FakeNetsh::FakeNetsh(const QString&)
{
    m_program = filePath(QStringLiteral("netsh.exe"));
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("calls")) ||
        !QDir(m_dir.path()).mkdir(QStringLiteral("sockets")) || !writeFakeNetshFile(m_program, kScript) ||
        !QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("cannot write the fake netsh.exe into %1").arg(m_dir.path());
    }
}

FakeNetsh::~FakeNetsh() = default;

bool FakeNetsh::hungProcessAlive() const
{
    const qint64 pid = hungProcessId();
    // Signal 0 only checks that the process exists. A pid of 0 or below is turned away first,
    // since kill() with such a pid targets whole process groups.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace krv::test
