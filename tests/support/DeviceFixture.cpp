/*
 * Rebuilds a simulated board and its controller on each startBoard() call. The simulator is made
 * anew with the board under test first, its faults next, then every bystander, and the controller
 * is created only once the simulator has started.
 */
#include "support/DeviceFixture.h"

#include "controllers/CreateController.h"
#include "support/FirmwareFiles.h"
#include "support/SimulatedNetwork.h"

namespace krv::test {

DeviceFixture::DeviceFixture() : m_clock(std::make_unique<VirtualClock>()) {}

DeviceFixture::DeviceFixture(double realTimeFactor) : m_clock(std::make_unique<ScaledClock>(realTimeFactor)) {}

DeviceFixture::~DeviceFixture()
{
    // The controller goes before the simulator it talks to. The other members follow in reverse
    // order of declaration, so the clock override ends before its clock.
    m_controller.reset();
    m_simulator.reset();
}

QString DeviceFixture::writeFile(const QString& name, const QByteArray& contents) const
{
    return test::writeFile(m_dir, name, contents);
}

sim::SimulatedBoard* DeviceFixture::startBoard(const sim::BoardSetup& setup, const QList<sim::Fault>& faults,
                                               QString* error)
{
    m_controller.reset();
    m_simulator = std::make_unique<sim::BoardSimulator>();
    m_board = m_simulator->addBoard(setup);
    for (const sim::Fault& fault : faults)
        m_board->addFault(fault);
    for (const sim::BoardSetup& bystander : std::as_const(m_bystanders))
        m_simulator->addBoard(bystander);
    // On failure board() returns null and no controller exists, since the old one was dropped
    // above.
    if (!m_simulator->start(error)) {
        m_board = nullptr;
        return nullptr;
    }
    m_controller = createController(identityOf(setup));
    return m_board;
}

} // namespace krv::test
