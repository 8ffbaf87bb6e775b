#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

namespace krv::test {

// How long, in nanoseconds, the calling thread has waited so far for a CPU while it was ready to run
// (Linux: the second figure of /proc/thread-self/schedstat; 0 where the system does not tell). A test that
// measures how long a thread went without serving its events takes this off: on a loaded machine the
// thread may be ready and still not run, which is no fault of the program.
inline qint64 runQueueWaitNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : 0;
}

} // namespace krv::test
