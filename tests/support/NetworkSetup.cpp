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
