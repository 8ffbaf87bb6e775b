/*
 * Holds a board's firmware configuration, its pin words and options byte, under its own mutex, and
 * answers the three configuration commands. A read returns the current values, a write replaces
 * them without a reply, and a save is only acknowledged. Tests set and read the same values
 * through the accessors.
 */
#include "sim/SimulatedConfig.h"

#include "protocol/FirmwareConfigPacket.h"
#include "sim/BoardCodes.h"

#include <QMutexLocker>

namespace krv::sim {

using protocol::PacketView;

std::vector<QByteArray> SimulatedConfig::respond(const QByteArray& request)
{
    const PacketView view(request);
    // The lock covers the whole command, so a read never sees a write half applied.
    QMutexLocker lock(&m_mutex);
    switch (view.code()) {
    case board::kConfigRead:
        return {fwconfig::readReply(board::kMagic, QList<quint16>(m_pins.cbegin(), m_pins.cend()), m_options)};
    case board::kConfigWrite: {
        // A write cut short carries no options byte: the board ignores it. Either way it never answers.
        if (view.size() < fwconfig::kMessageSize)
            return {};
        // decode is given the board's pin count, and the loop copies exactly that many pins.
        const fwconfig::Config config = fwconfig::decode(view, int(m_pins.size()));
        for (size_t i = 0; i < m_pins.size(); ++i)
            m_pins[i] = config.pins.at(qsizetype(i));
        m_options = config.options;
        return {};
    }
    case board::kConfigSave:
        // Nothing is stored apart from the live values, and a board restart leaves them as they
        // are.
        return {board::acknowledgement(board::kConfigSave)};
    default:
        return {};
    }
}

SimulatedConfig::Pins SimulatedConfig::pins() const
{
    QMutexLocker lock(&m_mutex);
    return m_pins;
}

void SimulatedConfig::setPins(const Pins& pins)
{
    QMutexLocker lock(&m_mutex);
    m_pins = pins;
}

quint8 SimulatedConfig::options() const
{
    QMutexLocker lock(&m_mutex);
    return m_options;
}

void SimulatedConfig::setOptions(quint8 options)
{
    QMutexLocker lock(&m_mutex);
    m_options = options;
}

} // namespace krv::sim
