#pragma once

#include "comm/KRVController.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace krv {

class BootLoaderOperations;

// The ZELTA motion controllers: discovery and presence on port 62095, address assignment, and (as the
// driver grows) firmware images, flash and FPGA programming, boot loader control and configuration.
class ZELTA final : public KRVController
{
    Q_OBJECT

public:
    static constexpr quint16 kPort = protocol::kBoardPort;

    explicit ZELTA(const DeviceIdentity& identity);

    Family family() const override { return Family::Zelta; }

    // Finds the ZELTA-family boards (and any other board on port 62095) through every adapter.
    // `stopRequested` (read between short waits) ends the scan at once with what it has found.
    static void discoverDevices(QList<DeviceRecord>& records, QString& errorText,
                                const std::function<bool()>& stopRequested = {});
    // Gives the boards on each adapter's network the address a.b.c.95 of that network, after asking.
    // Unconfirmed once sent: no board answers a broadcast.
    static Outcome autoAssignIp();
    // Gives every ZELTA board reachable through any adapter the address `newIp`, without waiting for
    // answers: Unconfirmed once sent.
    static Outcome broadcastIpAddress(std::string newIp);

    Outcome enableEcatLoopback(int port) override;

    Outcome verifyFlash() override;
    bool supportsVerify() const override { return false; }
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
    // The CPU-type code for the loaded image on this board, after the model and version checks; nothing
    // (the user told why, and `refusal` holds it) when the image must not be programmed.
    std::optional<quint32> checkImageFitsBoard(const QString& firmwareModel, bool kcnc, quint32 version,
                                               QString& refusal);
    BootLoaderOperations bootLoader();
    // Reads the configuration back and names the settings of the last write the board does not hold (all of
    // them when it does not answer); tells the user in a warning box when there are any. Empty when it
    // holds them all, or when nothing was written through this controller.
    QStringList checkWrittenConfigHeld(const QString& consequence);

    // The last configuration written through this controller: the board never answers a write, so it is
    // read back before anything (a save to flash) relies on it.
    struct WrittenConfig
    {
        QList<WORD> pins;
        quint8 options = 0;
    };
    std::optional<WrittenConfig> m_written;
};

} // namespace krv
