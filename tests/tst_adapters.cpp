#include "comm/NetworkAdapters.h"
#include "protocol/Ipv4.h"
#include "support/NetworkSetup.h"

#include <QTest>

#include <algorithm>
#include <net/if.h>

using namespace krv;
using krv::test::Adapter;
using krv::test::enumeratedAdapters;
using krv::test::runIp;

namespace {

const Adapter kLoopback{QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")};

} // namespace

// Each case builds its adapters from veth pairs in the test's own network namespace.
class TestAdapters : public QObject
{
    Q_OBJECT

private slots:
    // Every case adds and deletes links, so the whole class runs only after this macro's check.
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void cleanup();
    void loopbackCounts();
    void adapterWithoutAddressIsSkipped();
    void onlyTheFirstAddressCounts();
    void atMostTenInSystemOrder();

private:
    // Creates `pairs` veth pairs kv<n>a/kv<n>b and returns their names in interface-index order.
    QStringList createVethPairs(int pairs);
    // Holds the a-end of each pair the current case made; QtTest runs cleanup() after every case,
    // whether it passed or not.
    QStringList m_created;
};

void TestAdapters::cleanup()
{
    for (const QString& name : std::as_const(m_created))
        runIp({QStringLiteral("link"), QStringLiteral("del"), name}); // deleting one end removes the pair
    m_created.clear();
}

QStringList TestAdapters::createVethPairs(int pairs)
{
    QStringList names;
    for (int n = 0; n < pairs; ++n) {
        const QString a = QStringLiteral("kv%1a").arg(n);
        const QString b = QStringLiteral("kv%1b").arg(n);
        const QString error = runIp({QStringLiteral("link"), QStringLiteral("add"), a, QStringLiteral("type"),
                                     QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), b});
        if (!error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            // Gives up at the first failure with an empty list, so the callers' size checks fail;
            // pairs already made stay in m_created for cleanup().
            return {};
        }
        m_created.append(a);
        names << a << b;
    }
    // Sorted by kernel interface index so that list positions match the enumeration's system order
    // whatever order the indices were assigned in.
    std::sort(names.begin(), names.end(), [](const QString& x, const QString& y) {
        return if_nametoindex(qPrintable(x)) < if_nametoindex(qPrintable(y));
    });
    return names;
}

void TestAdapters::loopbackCounts()
{
    QCOMPARE(enumeratedAdapters(), QList<Adapter>{kLoopback});
}

void TestAdapters::adapterWithoutAddressIsSkipped()
{
    const QStringList links = createVethPairs(1);
    QCOMPARE(links.size(), 2);
    QCOMPARE(runIp({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.9.0.1/24"), QStringLiteral("dev"),
                    links[1]}),
             QString());
    // Only links[1] (kv0b) has an address, so kv0a must be missing between loopback and kv0b.
    QCOMPARE(enumeratedAdapters(), (QList<Adapter>{kLoopback, {QStringLiteral("10.9.0.1"), QStringLiteral("255.255.255.0")}}));
}

void TestAdapters::onlyTheFirstAddressCounts()
{
    const QStringList links = createVethPairs(1);
    QCOMPARE(links.size(), 2);
    for (const char* address : {"192.168.7.5/24", "172.16.0.9/16", "192.168.7.6/24"}) {
        QCOMPARE(runIp({QStringLiteral("addr"), QStringLiteral("add"), QLatin1StringView(address),
                        QStringLiteral("dev"), links[0]}),
                 QString());
    }
    QCOMPARE(enumeratedAdapters(),
             (QList<Adapter>{kLoopback, {QStringLiteral("192.168.7.5"), QStringLiteral("255.255.255.0")}}));
}

void TestAdapters::atMostTenInSystemOrder()
{
    const QStringList links = createVethPairs(6); // with loopback: 13 adapters, 12 of them ours
    QCOMPARE(links.size(), 12);
    QList<Adapter> expected{kLoopback};
    for (int i = 0; i < links.size(); ++i) {
        const QString address = QStringLiteral("10.20.%1.1").arg(i + 1);
        QCOMPARE(runIp({QStringLiteral("addr"), QStringLiteral("add"), address + QStringLiteral("/16"),
                        QStringLiteral("dev"), links[i]}),
                 QString());
        expected.append({address, QStringLiteral("255.255.0.0")});
    }
    QCOMPARE(enumeratedAdapters(), expected.first(kMaxAdapters));
}

QTEST_APPLESS_MAIN(TestAdapters)
#include "tst_adapters.moc"
