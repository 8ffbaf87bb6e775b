/*
 * Tells whether every IPv4 packet sent has been received, using the Ip counters of /proc/net/snmp.
 * The constructor finds the columns of InReceives, OutRequests and OutDiscards, and each count()
 * rereads the file and takes those values. Counting is switched on only when /proc/net/dev lists
 * lo alone and all three columns are found. Otherwise the descriptor stays at -1 and count()
 * returns an empty Count, whose zeros read as delivered.
 */
#include "support/LoopbackTraffic.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace krv::test {

// The kernel's counters are read on Linux only; elsewhere loopback counts as delivered at once.
#ifdef Q_OS_LINUX
namespace {

// Buffer size for one read of /proc/net/snmp. Text past it is not seen.
constexpr qsizetype kSnmpReadSize = 8192;

bool onlyLoopback()
{
    QFile file(QStringLiteral("/proc/net/dev"));
    // An unreadable file means no counting.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int interfaces = 0;
    // Lines without a colon, such as headers, are skipped. Each other line names an interface, and
    // any name but lo ends the check.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        ++interfaces;
        if (line.left(colon).trimmed() != "lo")
            return false;
    }
    // An empty list also fails, since the count is then 0.
    return interfaces == 1;
}

// The two "Ip:" lines of /proc/net/snmp: field names, then values.
bool ipLines(QByteArrayView text, QByteArrayView& names, QByteArrayView& values)
{
    const qsizetype first = text.indexOf("Ip: ");
    if (first < 0)
        return false;
    const qsizetype firstEnd = text.indexOf('\n', first);
    // The values line has to follow the names line directly, so "Ip: " must stand at the very
    // start of the next line.
    if (firstEnd < 0 || text.sliced(firstEnd + 1).indexOf("Ip: ") != 0)
        return false;
    const qsizetype secondEnd = text.indexOf('\n', firstEnd + 1);
    names = text.sliced(first, firstEnd - first);
    // Without a final newline, the values run to the end of the text.
    values = text.sliced(firstEnd + 1, (secondEnd < 0 ? text.size() : secondEnd) - firstEnd - 1);
    return true;
}

// The space-separated fields of `line`, the "Ip:" label being field 0.
QList<QByteArrayView> fieldsOf(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    while (start < line.size()) {
        qsizetype end = line.indexOf(' ', start);
        if (end < 0)
            end = line.size();
        // Runs of spaces give empty pieces, which are dropped, so field numbers count only real
        // words: "Ip: 1  2" gives "Ip:", "1", "2".
        if (end > start)
            fields.append(line.sliced(start, end - start));
        start = end + 1;
    }
    return fields;
}

} // namespace
#endif

LoopbackTraffic::LoopbackTraffic()
{
#ifdef Q_OS_LINUX
    if (!onlyLoopback())
        return;
    // pread from offset 0 gets the whole text each time without a seek.
    m_snmp = ::open("/proc/net/snmp", O_RDONLY | O_CLOEXEC);
    if (m_snmp < 0)
        return;
    QByteArray text(kSnmpReadSize, '\0');
    const ssize_t length = ::pread(m_snmp, text.data(), size_t(text.size()), 0);
    QByteArrayView names;
    QByteArrayView values;
    if (length > 0 && ipLines(QByteArrayView(text.constData(), length), names, values)) {
        const QList<QByteArrayView> fields = fieldsOf(names);
        // Starting at 1 skips the "Ip:" label.
        for (int field = 1; field < fields.size(); ++field) {
            if (fields[field] == "InReceives")
                m_receivedField = field;
            else if (fields[field] == "OutRequests")
                m_sentField = field;
            else if (fields[field] == "OutDiscards")
                m_discardedField = field;
        }
    }
    // A failed read or any missing column turns counting off for good.
    if (m_receivedField < 0 || m_sentField < 0 || m_discardedField < 0) {
        ::close(m_snmp);
        m_snmp = -1;
    }
#endif
}

LoopbackTraffic::~LoopbackTraffic()
{
#ifdef Q_OS_LINUX
    if (m_snmp >= 0)
        ::close(m_snmp);
#endif
}

LoopbackTraffic::Count LoopbackTraffic::count() const
{
#ifdef Q_OS_LINUX
    if (m_snmp >= 0) {
        char text[kSnmpReadSize];
        const ssize_t length = ::pread(m_snmp, text, sizeof text, 0);
        QByteArrayView names;
        QByteArrayView values;
        if (length > 0 && ipLines(QByteArrayView(text, length), names, values)) {
            const QList<QByteArrayView> fields = fieldsOf(values);
            // The values line must reach the highest column needed. A shorter line falls through
            // to the empty Count.
            const int needed = std::max({m_receivedField, m_sentField, m_discardedField});
            if (fields.size() > needed) {
                // Discards count as settled. A packet dropped on the way out is never received, so
                // without them sent would stay ahead of settled.
                return {fields[m_sentField].toLongLong(),
                        fields[m_receivedField].toLongLong() + fields[m_discardedField].toLongLong()};
            }
        }
    }
#endif
    return {};
}

} // namespace krv::test
