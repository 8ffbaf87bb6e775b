#pragma once

#include "comm/KRVController.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace krv {

class BootLoaderOperations;

// The MERIDIANIX EtherCAT gateway: the ZELTA protocol on port 62100, with a discovery that gives up after
// ten empty polls, flash programming for its one processor followed by a word-by-word verification of the
// flash, and its network settings (mask, gateway address) and gateway mode.
class MERIDIANIX final : public KRVController
{
    Q_OBJECT

public:
    static constexpr quint16 kPort = protocol::kGatewayPort;

    explicit MERIDIANIX(const DeviceIdentity& identity);

    Family family() const override { return Family::Meridianix; }

    // `stopRequested` (read between short waits) ends the scan at once with what it has found.
    static void discoverDevices(QList<DeviceRecord>& records, QString& errorText,
                                const std::function<bool()>& stopRequested = {});
    // Gives every gateway reachable through any adapter the address `newIp`, without waiting for answers:
    // Unconfirmed once sent.
    static Outcome broadcastIpAddress(std::string newIp);

    // Asks the gateway to loop its EtherCAT traffic back. The gateway takes commands on its own port only,
    // so `port` is not used.
    Outcome enableEcatLoopback(int port) override;
    // Differs when a word differs, also when the user read on to the end.
    Outcome verifyFlash() override;
    Outcome programFlash() override;
    Outcome loadFirmwareFile(std::string path) override;
    Outcome programFpga(quint32 targetCode, std::string path) override;
    Outcome rebootDevice() override;
    Outcome switchToLoader() override;
    bool identifyFirmwareImage() override;
    std::optional<quint16> loadedImageVersion() const override;
    Outcome saveConfigToFlash() override;
    Outcome checkPresence(int timeoutMs) override;
    std::string errorMessage(int code) override;
    Outcome requestFirmwareConfig() override;
    Outcome writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values) override;
    Outcome setIpMask(DWORD mask) override;
    Outcome setGateway(DWORD gateway) override;
    Outcome requestNetworkConfig() override;
    Outcome setIpAddress(std::string newIp) override;

private:
    BootLoaderOperations bootLoader();
    // Sends the mask (selector 1) or the gateway address (0) and tells the user how it went.
    Outcome setNetworkAddress(quint32 selector, DWORD address, const QString& failureText);
    // Tells the user how a setting's acknowledgement went: `doneText` on success, else the warning.
    static Outcome confirmSetting(const Reply& reply, const QString& doneText, const QString& failureTitle,
                                  const QString& failureText);
};

} // namespace krv
