#pragma once

#include "protocol/DeviceRecord.h"

#include <QMainWindow>

#include <memory>

class QPushButton;
class QTabWidget;
class QTableWidget;

namespace krv {

class BootLoaderPanel;
class FirmwareConfigPanel;
class KRVController;
class MeridianixConfigPanel;

// The program's window: the table of boards found on the network, the buttons that scan, assign addresses
// and open debug terminals, and the tabs that act on the selected board. Owns the selected board's
// controller; the panels only point at it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void addDeviceRow(const DeviceRecord& record);

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onScanNetworkClicked();
    void onAutoIpClicked();
    void onCloseClicked();
    void onDeviceSelectionChanged();
    // Opens a debug terminal for the selected board, cascaded below the previous one.
    void onDebugTerminalClicked();

private:
    void buildDeviceTable(QWidget* parent);
    // Unbinds the panels, deletes the controller and shows only the "Boot Loader" tab.
    void resetDeviceSelection();
    // Builds the board's controller, binds the panels and checks that the board still answers.
    bool selectDevice(const DeviceIdentity& identity);
    // Whether the row's board and its adapter lie on different networks under the adapter's mask.
    static bool isOutsideAdapterSubnet(const std::string& boardIp, const std::string& adapterIp);
    void greySelectedRows();

    QTableWidget* deviceTable = nullptr;
    QPushButton* scanButton = nullptr;
    QPushButton* autoIpButton = nullptr;
    QPushButton* terminalButton = nullptr;
    QPushButton* closeButton = nullptr;
    QTabWidget* tabWidget = nullptr;
    BootLoaderPanel* bootLoaderPanel = nullptr;
    FirmwareConfigPanel* firmwareConfigPanel = nullptr;
    MeridianixConfigPanel* meridianixConfigPanel = nullptr;
    std::unique_ptr<KRVController> controller;
    int terminalOffset = 0;
};

} // namespace krv
