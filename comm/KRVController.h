#pragma once

#include "comm/BoardLink.h"
#include "comm/Outcome.h"
#include "protocol/BoardFamily.h"
#include "protocol/DeviceRecord.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/FirmwareConfigVariable.h"

#include <QObject>

#include <optional>
#include <string>

namespace krv {

// The board behind the selected table row: its identity, the link through which the program talks to it,
// and the device operations the panels, the main window, the debug terminal and the command line call. One
// driver class per board family derives from it; callers never look at the concrete class. Created without
// parent and owned by its front end (the main window deletes it on every change of selection).
//
// The operations are blocking calls: a front end runs them on a worker thread, one at a time per board
// (holding a BoardLink::Use), and the object itself stays on the thread that created it, so its signals
// reach that thread's receivers queued.
class KRVController : public QObject
{
    Q_OBJECT

public:
    using Family = krv::Family;

    ~KRVController() override;

    // Device operations. Each tells the user what happened in the boxes the boards' drivers have always shown
    // (through the dialog seam) and returns the same as an Outcome, which is what callers act on.
    virtual Outcome enableEcatLoopback(int port);
    virtual Outcome verifyFlash() = 0;
    virtual Outcome programFlash() = 0;
    virtual Outcome loadFirmwareFile(std::string path) = 0;
    virtual Outcome programFpga(quint32 targetCode, std::string path) = 0;
    virtual Outcome rebootDevice() = 0;
    virtual Outcome switchToLoader() = 0;
    virtual bool identifyFirmwareImage() = 0;
    // The version the loaded image reports once this board runs it (its boot loader's reading of the image's
    // revision); nothing when no image is loaded or this board's image carries no version.
    virtual std::optional<quint16> loadedImageVersion() const { return std::nullopt; }
    virtual Outcome saveConfigToFlash() = 0;
    // Done (with the mode the board reported) while the board answers; once it has not, every later check
    // is NoAnswer without asking again.
    virtual Outcome checkPresence(int timeoutMs) = 0;
    virtual std::string errorMessage(int code) = 0;
    // The configuration arrives through firmwareConfigReceived / nwConfigReceived; the outcome says whether
    // it came.
    virtual Outcome requestFirmwareConfig() = 0;
    // `values`: one flag per received variable, in the order received; at most 10 are used.
    virtual Outcome writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values) = 0;
    virtual Outcome setIpMask(DWORD mask) = 0;
    virtual Outcome setGateway(DWORD gateway) = 0;
    virtual Outcome requestNetworkConfig() = 0;
    // Unchanged when `newIp` is the board's address already; Unconfirmed when the board did not answer.
    virtual Outcome setIpAddress(std::string newIp);

    virtual Family family() const = 0;
    // The board's row in the family table: its port, models, capabilities and names.
    const BoardFamily& boardFamily() const { return families::of(family()); }
    // Whether the Boot Loader tab shows its Verify Flash button. Every board but a ZELTA one shows it (on a
    // generic board it then does nothing visible); which boards can really read their flash back is the
    // family table's VerifyFlash.
    virtual bool supportsVerify() const { return true; }
    // "ZELTA", "MERIDIANIX" or "Generic Device": the caption of the board's configuration tab.
    const std::string& deviceTypeName() const { return typeName; }
    bool isPresent() const { return present; }
    // The board's address (network byte order) and hardware model text, as the table showed them.
    quint32 boardAddress() const { return m_link.boardAddress(); }
    const std::string& hardwareModel() const { return hardware; }
    // The wire to the board, shared by the driver's operations; front ends hold a BoardLink::Use on it while
    // an operation runs.
    BoardLink& link() { return m_link; }

    // Registers WORD, DWORD, QList<WORD> and QList<FirmwareConfigVariable> under those names, so that the
    // controller's signals can be connected by name and queued.
    static void registerMetaTypes();

signals:
    void progressRangeChanged(int max);
    void progressValueChanged(int value);
    void progressPulse();
    void firmwareInfoChanged(QString text);
    void firmwareOpEnabled(bool enabled);
    void meridianixOpEnabled(bool enabled);
    void firmwareConfigReceived(QList<WORD> inputPins, QList<FirmwareConfigVariable> variables);
    void nwConfigReceived(DWORD mask, DWORD gateway);

protected:
    // Opens the link to the board: bound to the adapter through which the board was found, talking to
    // `port` with `magic` at the start of every request.
    KRVController(const DeviceIdentity& identity, quint16 port, quint32 magic);

    // The presence check of the boards that answer identify with the reply waiter: timeoutMs / 500 attempts
    // of 500 ms each, all of them run, the last one decides. Reports a vanished board once.
    Outcome checkPresenceByIdentify(int timeoutMs);
    // The outcome of a presence check that found the board gone, after telling the user.
    Outcome reportMissing();
    // The outcome of a presence check ended by a stop request; the present flag is left as it was.
    static Outcome presenceStopped();
    // The outcome of a presence check the board answered with `identity`: its mode and firmware version.
    Outcome presentAs(const identify::Reply& identity) const;

    BoardLink m_link;
    bool present = true;  // cleared when the board stops answering
    std::string hardware; // model text, e.g. "A410"
    std::string serialNumber;
    std::string typeName; // set by the driver class
    std::string firmware;
};

} // namespace krv
