#include "support/NetworkSetup.h"

#include <QProcess>

#include <net/if.h>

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

} // namespace krv::test
