/*
 * Builds a gateway's settings tab from two group boxes: the mask and gateway address fields with
 * their Set buttons, and a gateway-mode check box with Update Device. Each button reads its own
 * field and hands one device operation to the runner against the bound controller; nothing is sent
 * when no controller is bound. The board's answers come back through the controller signals that
 * setController connects, and those slots overwrite the fields. The panel keeps only its widgets
 * and the controller pointer, so the fields themselves are the only record of the last report.
 */
#include "panels/MeridianixConfigPanel.h"

#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "protocol/Ipv4.h"
#include "seams/UserDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace krv {

namespace {

// Text both address fields show until the board reports its settings.
const QString kNoAddress = QStringLiteral("0.0.0.0");

// The field's text as an address the user typed: four decimal numbers, nothing else. Other text is refused
// with the program's box for an unusable address, and nothing is sent.
std::optional<DWORD> addressOf(const QLineEdit* field, QWidget* panel)
{
    // The text is handed to the parser as a UTF-8 view into `text`, which stays alive until the
    // function returns.
    const QByteArray text = field->text().toUtf8();
    const std::optional<quint32> address = ipv4::parseTyped(std::string_view(text.constData(), size_t(text.size())));
    // On a refused address, the warning is shown and the empty optional is returned, so the
    // calling slot starts no operation.
    if (!address)
        UserDialogs::warning(panel, QStringLiteral("Invalid IP Address Detected"),
                             QStringLiteral("ERROR: A valid IP address is required"));
    return address;
}

} // namespace

MeridianixConfigPanel::MeridianixConfigPanel(OperationRunner& runner, QWidget* parent) : QWidget(parent), runner(runner)
{
    setObjectName(QStringLiteral("meridianixConfigPanel"));

    auto* networkBox = new QGroupBox(QStringLiteral("Network Configuration"), this);
    networkBox->setObjectName(QStringLiteral("networkConfigurationBox"));
    auto* networkLayout = new QGridLayout(networkBox);
    // Both fields begin at kNoAddress and keep it until onNwConfigReceived overwrites them.
    maskEdit = new QLineEdit(kNoAddress, networkBox);
    maskEdit->setObjectName(QStringLiteral("maskEdit"));
    setIpMaskButton = new QPushButton(QStringLiteral("Set IP Mask"), networkBox);
    setIpMaskButton->setObjectName(QStringLiteral("setIpMaskButton"));
    gatewayEdit = new QLineEdit(kNoAddress, networkBox);
    gatewayEdit->setObjectName(QStringLiteral("gatewayEdit"));
    setGatewayButton = new QPushButton(QStringLiteral("Set Gateway Addr"), networkBox);
    setGatewayButton->setObjectName(QStringLiteral("setGatewayButton"));
    networkLayout->addWidget(maskEdit, 0, 0);
    networkLayout->addWidget(setIpMaskButton, 1, 0);
    networkLayout->addWidget(gatewayEdit, 2, 0);
    networkLayout->addWidget(setGatewayButton, 3, 0);
    // The stretch on the empty fifth row keeps the field and button pairs packed at the top of the
    // box.
    networkLayout->setRowStretch(4, 1);

    auto* deviceBox = new QGroupBox(QStringLiteral("Device Configuration"), this);
    deviceBox->setObjectName(QStringLiteral("deviceConfigurationBox"));
    auto* deviceLayout = new QGridLayout(deviceBox);
    gatewayModeCheck = new QCheckBox(QStringLiteral("Gateway Mode"), deviceBox);
    gatewayModeCheck->setObjectName(QStringLiteral("gatewayModeCheck"));
    gatewayModeCheck->setChecked(false);
    updateDeviceButton = new QPushButton(QStringLiteral("Update Device"), deviceBox);
    updateDeviceButton->setObjectName(QStringLiteral("updateDeviceButton"));
    deviceLayout->addWidget(gatewayModeCheck, 0, 0);
    deviceLayout->addWidget(updateDeviceButton, 1, 0);
    deviceLayout->setRowStretch(2, 1);

    // Both boxes sit in the top left corner, whatever the size of the tab.
    auto* layout = new QGridLayout(this);
    layout->addWidget(networkBox, 0, 0);
    layout->addWidget(deviceBox, 0, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(1, 1);

    connect(setIpMaskButton, &QPushButton::clicked, this, &MeridianixConfigPanel::onSetIpMaskButtonClicked);
    connect(setGatewayButton, &QPushButton::clicked, this, &MeridianixConfigPanel::onSetIpGatewayButtonClicked);
    connect(updateDeviceButton, &QPushButton::clicked, this, &MeridianixConfigPanel::onUpdateDeviceButtonClicked);
}

void MeridianixConfigPanel::setController(KRVController* newController)
{
    // Dropping every connection first keeps one per signal when the same gateway is bound again.
    if (controller)
        disconnect(controller, nullptr, this, nullptr);
    controller = newController;
    // Once unbound, no signal reaches the panel, and refresh and every button return without doing
    // anything.
    if (!controller)
        return;
    // Answers arrive here whether refresh asked for them or another operation on the same
    // controller did.
    connect(controller, &KRVController::nwConfigReceived, this, &MeridianixConfigPanel::onNwConfigReceived);
    connect(controller, &KRVController::firmwareConfigReceived, this, &MeridianixConfigPanel::onFirmwareConfigReceived);
}

void MeridianixConfigPanel::refresh()
{
    if (!controller)
        return;
    // Both requests run in order inside one operation. The mode request runs even when the network
    // request fails. The network outcome is returned when it is false, and the mode outcome
    // otherwise, so a network failure is never masked by a later success.
    runner.startOn(*controller, [](KRVController& board) {
        const Outcome network = board.requestNetworkConfig();
        const Outcome mode = board.requestFirmwareConfig();
        return network ? mode : network;
    });
}

void MeridianixConfigPanel::onSetIpMaskButtonClicked()
{
    if (!controller)
        return;
    // The parsed value is captured by copy, so the operation holds no reference to this slot's
    // locals.
    if (const std::optional<DWORD> mask = addressOf(maskEdit, this))
        runner.startOn(*controller, [mask = *mask](KRVController& board) { return board.setIpMask(mask); });
}

void MeridianixConfigPanel::onSetIpGatewayButtonClicked()
{
    if (!controller)
        return;
    if (const std::optional<DWORD> gateway = addressOf(gatewayEdit, this))
        runner.startOn(*controller, [gateway = *gateway](KRVController& board) { return board.setGateway(gateway); });
}

void MeridianixConfigPanel::onUpdateDeviceButtonClicked()
{
    if (!controller)
        return;
    // Ten entries, all false except the first, which carries the check box. For example, a checked
    // box sends true followed by nine falses, together with an empty pin list.
    QList<bool> values(kMaxVariables, false);
    values[0] = gatewayModeCheck->isChecked();
    runner.startOn(*controller, [values](KRVController& board) { return board.writeFirmwareConfig({}, values); });
}

void MeridianixConfigPanel::onNwConfigReceived(DWORD mask, DWORD gateway)
{
    // Overwrites whatever the user had typed but not yet sent.
    maskEdit->setText(QString::fromStdString(ipv4::format(mask)));
    gatewayEdit->setText(QString::fromStdString(ipv4::format(gateway)));
}

void MeridianixConfigPanel::onFirmwareConfigReceived(QList<WORD> /*inputPins*/, QList<FirmwareConfigVariable> variables)
{
    // Only the first variable is read, and it sets the mode. An empty list leaves the check box as
    // it was, and the pin list is ignored.
    if (!variables.isEmpty())
        gatewayModeCheck->setChecked(variables.first().value);
}

} // namespace krv
