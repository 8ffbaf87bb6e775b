#pragma once

#include "comm/DeviceRecord.h"
#include "controllers/FirmwareConfigVariable.h"

#include <QObject>

#include <memory>
#include <string>

namespace krv {

class UdpSocket;

// The board behind the selected table row: its identity and the socket through which the program talks
// to it. Driver classes (one per board family) derive from it. Created without parent and owned by the
// main window, which deletes it on every change of selection.
class KRVController : public QObject
{
    Q_OBJECT

public:
    ~KRVController() override;

    // "ZELTA", "MERIDIANIX" or "Generic Device": the caption of the board's configuration tab.
    const std::string& deviceTypeName() const { return typeName; }
    bool isPresent() const { return present; }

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
    // Binds the socket to the adapter through which the board was found, on an ephemeral port. A socket that
    // fails to bind is not examined here: every later exchange simply times out.
    explicit KRVController(const DeviceIdentity& identity);

    quint32 magic = 0;                 // first word of every request; set by the driver class
    std::unique_ptr<UdpSocket> socket; // bound to the adapter that reached the board
    quint32 ipAddress = 0;             // the board, network byte order
    bool present = true;               // cleared when the board stops answering
    std::string hardware;              // model text, e.g. "A410"
    std::string serialNumber;
    std::string typeName; // set by the driver class
    std::string firmware;
};

} // namespace krv
