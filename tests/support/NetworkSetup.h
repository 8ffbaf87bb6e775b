#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

namespace krv::test {

// Runs `ip` with the given arguments inside the test's own network namespace; the test fails loudly (via
// the returned message) when the namespace does not allow it, rather than skipping.
// Returns an empty text on success, else what went wrong.
QString runIp(const QStringList& arguments);

// Adds a PC adapter: a veth pair <name>/<name>p, both ends up, `cidr` (e.g. "10.9.0.1/24") on <name>.
// Broadcasts sent through it also reach this namespace's own wildcard sockets, as on a real interface.
// Returns an empty text on success, else what went wrong.
QString addVethAdapter(const QString& name, const QString& cidr);

// One adapter as the platform layer lists it, address and mask as dotted texts.
struct Adapter
{
    QString address;
    QString mask;
    friend bool operator==(const Adapter&, const Adapter&) = default;
};

// The PC's adapters as enumerateAdapters() reports them, in its order.
QList<Adapter> enumeratedAdapters();

// The interfaces of the process's network namespace, in index order (under wine: the Linux host's, by name).
QStringList networkInterfaces();

// True when loopback is the only interface: the process runs in a namespace of its own (scripts/in-netns.sh)
// and nothing it broadcasts can reach a real network. Under wine, the namespace of scripts/windows-test.sh
// also holds its veth pairs (krvw*), which lead nowhere else. Tests that send check this before anything else.
bool networkIsIsolated();

// True when the test runs under wine rather than on Windows or Linux: for the few places where wine is known
// to differ from the Windows it emulates (the README lists them).
bool runningUnderWine();

#define KRV_REQUIRE_ISOLATED_NETWORK()                                                                                 \
    QVERIFY2(krv::test::networkIsIsolated(),                                                                           \
             "this test sends datagrams: run it through scripts/in-netns.sh (ctest does) or scripts/windows-test.sh")

} // namespace krv::test

namespace QTest {
template<>
inline char* toString(const krv::test::Adapter& adapter)
{
    return qstrdup(qPrintable(adapter.address + u'/' + adapter.mask));
}
} // namespace QTest
