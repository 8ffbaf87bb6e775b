#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <array>
#include <vector>

namespace krv::sim {

// The firmware configuration a simulated ZELTA board keeps: its five pin words and its options byte. It
// answers reads, takes writes without answering, and acknowledges saves to flash. Thread-safe: tests set
// and read it while the simulator thread serves requests.
class SimulatedConfig
{
public:
    using Pins = std::array<quint16, 5>;

    // What the board sends back for a configuration command (read, write or save): nothing for a write, for
    // a request it would not take and for any other command.
    std::vector<QByteArray> respond(const QByteArray& request);

    Pins pins() const;
    void setPins(const Pins& pins);
    quint8 options() const;
    void setOptions(quint8 options);

private:
    mutable QMutex m_mutex;
    Pins m_pins{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    quint8 m_options = 0;
};

} // namespace krv::sim
