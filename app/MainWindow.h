#pragma once

#include "comm/DeviceRecord.h"

#include <QMainWindow>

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
    void onCloseClicked();
    void onDeviceSelectionChanged();

private:
    void buildDeviceTable(QWidget* parent);
    void resetDeviceSelection();

    QTableWidget* deviceTable = nullptr;
    QPushButton* scanButton = nullptr;
    QPushButton* autoIpButton = nullptr;
    QPushButton* terminalButton = nullptr;
    QPushButton* closeButton = nullptr;
    QTabWidget* tabWidget = nullptr;
    BootLoaderPanel* bootLoaderPanel = nullptr;
    FirmwareConfigPanel* firmwareConfigPanel = nullptr;
    MeridianixConfigPanel* meridianixConfigPanel = nullptr;
    KRVController* controller = nullptr;
    int terminalOffset = 0;
};

} // namespace krv
