#include "support/NetworkSetup.h"

#include "comm/NetworkAdapters.h"
#include "comm/Platform.h"
#include "protocol/Ipv4.h"

#include <QFile>
#include <QProcess>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <net/if.h>
#endif

namespace krv::test {

QString runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(10000))
        return QStringLiteral("ip %1: did not run (%2)").arg(arguments.join(u' '), ip.errorString());
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        return QStringLiteral("ip %1: %2")
            .arg(arguments.join(u' '), QString::fromLocal8Bit(ip.readAllStandardError()).trimmed());
    }
    return {};
}

QString addVethAdapter(const QString& name, const QString& cidr)
{
    const QString peer = name + u'p';
    const QList<QStringList> steps{
        {QStringLiteral("link"), QStringLiteral("add"), name, QStringLiteral("type"), QStringLiteral("veth"),
         QStringLiteral("peer"), QStringLiteral("name"), peer},
        {QStringLiteral("addr"), QStringLiteral("add"), cidr, QStringLiteral("dev"), name},
        {QStringLiteral("link"), QStringLiteral("set"), name, QStringLiteral("up")},
        {QStringLiteral("link"), QStringLiteral("set"), peer, QStringLiteral("up")},
    };
    for (const QStringList& step : steps) {
        const QString error = runIp(step);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

#ifdef Q_OS_WIN

bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Windows knows no network namespaces; under wine the tests see the Linux host's interface list through
// drive Z:, which maps the root folder. On a real Windows PC there is no such list and nothing counts as
// isolated: the tests that send refuse to run there.
QStringList networkInterfaces()
{
    QFile list(QStringLiteral("Z:/proc/net/dev"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            names.append(QString::fromLatin1(line.left(colon).trimmed()));
    }
    names.sort();
    return names;
}

bool networkIsIsolated()
{
    // Every test that sends asks this first: the one place to start the socket library, which Windows
    // requires before the first socket and the program starts in main().
    static const bool started = platform::startNetworking();
    if (!started)
        return false;
    // scripts/windows-test.sh gives each namespace veth pairs named krvw<n>/krvw<n>p, both ends inside it.
    const QStringList names = networkInterfaces();
    return names.contains(QStringLiteral("lo")) && std::all_of(names.cbegin(), names.cend(), [](const QString& name) {
               return name == u"lo" || name.startsWith(u"krvw");
           });
}

#else

bool runningUnderWine()
{
    return false;
}

QStringList networkInterfaces()
{
    QStringList names;
    if (struct if_nameindex* interfaces = ::if_nameindex()) {
        for (const struct if_nameindex* entry = interfaces; entry->if_index != 0; ++entry)
            names.append(QString::fromLocal8Bit(entry->if_name));
        if_freenameindex(interfaces);
    }
    return names;
}

bool networkIsIsolated()
{
    return networkInterfaces() == QStringList{QStringLiteral("lo")};
}

#endif

QList<Adapter> enumeratedAdapters()
{
    AdapterAddresses addresses{};
    AdapterAddresses masks{};
    const int count = enumerateAdapters(addresses, masks);
    QList<Adapter> adapters;
    for (int i = 0; i < count; ++i) {
        adapters.append({QString::fromStdString(ipv4::format(addresses[size_t(i)])),
                         QString::fromStdString(ipv4::format(masks[size_t(i)]))});
    }
    return adapters;
}

} // namespace krv::test
