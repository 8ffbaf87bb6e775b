#pragma once

#include "protocol/DeviceRecord.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QPushButton;
class QTabWidget;
class QTableView;

namespace krv {

class BootLoaderPanel;
class DeviceTableModel;
class FirmwareConfigPanel;
class KRVController;
class MeridianixConfigPanel;
class OperationRunner;
class ProgramSeveralDialog;
struct BoardState;
struct Outcome;

// The program's window: the table of boards found on the network, the buttons that scan, assign addresses
// and open debug terminals, and the tabs that act on the selected board. Owns the selected board's
// controller; the panels only point at it.
//
// Every device operation, its own and the panels', runs through one OperationRunner on a worker thread.
// While one runs the whole window is disabled, so that no second operation can start and no click waits
// in line for later, and the window refuses to close: a board is never abandoned halfway.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void addDeviceRow(const DeviceRecord& record);
    // The runner of the window's device operations (busy while one runs).
    OperationRunner& operationRunner() const { return *runner; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onScanNetworkClicked();
    void onAutoIpClicked();
    void onCloseClicked();
    void onDeviceSelectionChanged();
    // Opens a debug terminal for the selected board, cascaded below the previous one.
    void onDebugTerminalClicked();
    // The device table's context menu: the selected row to the clipboard, every row to a CSV file.
    // Opens the dialog that programs several of the listed boards at once.
    void onProgramSeveralClicked();
    void onCopyRowTriggered();
    void onExportTableTriggered();

private:
    void buildDeviceTable(QWidget* parent);
    // The table's context menu: Copy and Export..., also reachable by their shortcuts on the table.
    void buildTableActions();
    // Unbinds the panels, deletes the controller and shows only the "Boot Loader" tab.
    void resetDeviceSelection();
    // Builds the board's controller, binds the panels and checks that the board still answers; on an answer,
    // shows its configuration tab.
    void selectDevice(const DeviceIdentity& identity, int row);
    void showSelectedDevice();
    // Locks everything that could start an operation, all but the Stop button.
    void setLocked(bool locked);
    // Shows on the selected board's row (and the Boot Loader tab) what an operation learned of it.
    void showBoardState(const Outcome& outcome);
    // Shows on `board`'s row what a run on several boards learned of it.
    void showRunBoardState(const DeviceRecord& board, const BoardState& state);
    // The row of the selected board, or -1.
    int selectedRow() const;

    OperationRunner* runner = nullptr;
    DeviceTableModel* deviceModel = nullptr;
    QTableView* deviceTable = nullptr;
    QWidget* devicesBox = nullptr;
    QPushButton* scanButton = nullptr;
    QPushButton* autoIpButton = nullptr;
    QPushButton* terminalButton = nullptr;
    QPushButton* programSeveralButton = nullptr;
    QPointer<ProgramSeveralDialog> programSeveralDialog;
    QPushButton* closeButton = nullptr;
    QAction* copyRowAction = nullptr;
    QAction* exportTableAction = nullptr;
    QTabWidget* tabWidget = nullptr;
    BootLoaderPanel* bootLoaderPanel = nullptr;
    FirmwareConfigPanel* firmwareConfigPanel = nullptr;
    MeridianixConfigPanel* meridianixConfigPanel = nullptr;
    std::unique_ptr<KRVController> controller;
    int terminalOffset = 0;
};

} // namespace krv
