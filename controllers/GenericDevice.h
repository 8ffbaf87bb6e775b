#pragma once

#include "comm/KRVController.h"

namespace krv {

class BootLoaderOperations;

// Any other board of the maker that answers on port 62095: it can be watched, restarted and have its FPGA
// programmed on the assumption that it speaks the ZELTA protocol; it has no images and no configuration.
class GenericDevice final : public KRVController
{
    Q_OBJECT

public:
    static constexpr quint16 kPort = protocol::kBoardPort;

    explicit GenericDevice(const DeviceIdentity& identity);

    Family family() const override { return Family::Generic; }

    Outcome verifyFlash() override;
    Outcome programFlash() override;
    Outcome loadFirmwareFile(std::string path) override;
    Outcome programFpga(quint32 targetCode, std::string path) override;
    Outcome rebootDevice() override;
    Outcome switchToLoader() override;
    bool identifyFirmwareImage() override;
    Outcome saveConfigToFlash() override;
    // `attempts` requests of about 10 ms each; stops at the first answer.
    Outcome checkPresence(int attempts) override;
    std::string errorMessage(int code) override;
    Outcome requestFirmwareConfig() override;
    Outcome writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values) override;
    Outcome setIpMask(DWORD mask) override;
    Outcome setGateway(DWORD gateway) override;
    Outcome requestNetworkConfig() override;

private:
    BootLoaderOperations bootLoader();
};

} // namespace krv
