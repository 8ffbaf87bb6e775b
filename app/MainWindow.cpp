/*
 * Builds the main window and sends every board action through one OperationRunner: button clicks
 * and the table selection start work on the runner, its busyChanged signal locks the window, and
 * its finished signal writes what was learned about the board back into the table model. Selecting
 * a row creates a KRVController, binds the panels to it and checks that the board answers before
 * showing a configuration tab. resetDeviceSelection undoes all of that, and it must run before the
 * controller is replaced or destroyed, because the panels keep raw pointers to it. The Program
 * Several dialog locks the window through its own running signal.
 */
#include "app/MainWindow.h"

#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "controllers/CreateController.h"
#include "controllers/ZELTA.h"
#include "models/DeviceTableModel.h"
#include "models/TableText.h"
#include "panels/BootLoaderPanel.h"
#include "panels/FirmwareConfigPanel.h"
#include "panels/MeridianixConfigPanel.h"
#include "panels/ProgramSeveralDialog.h"
#include "protocol/BoardFamily.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"
#include "services/BoardScan.h"
#include "terminal/DebugTerminalWindow.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace krv {

namespace {

const QString kVersionText = QStringLiteral(KRV_VERSION);

// One width per table column. The array's size is the model's column count, so listing more widths
// than columns does not compile. The widths add up to 623 pixels, which sets the table's minimum
// width.
constexpr std::array<int, DeviceTableModel::ColumnCount> kColumnWidths{90, 70, 100, 50, 90, 73, 90, 60};

// Rounds to the nearest integer, with halves going away from zero (2.5 gives 3, -2.5 gives -3). It
// clamps first, so a coordinate beyond the int range cannot make the conversion undefined.
int roundToInt(qreal value)
{
    constexpr qreal low = std::numeric_limits<int>::min();
    constexpr qreal high = std::numeric_limits<int>::max();
    return int(std::clamp(std::round(value), low, high));
}

} // namespace

// runner is created in the initializer list because every panel built below takes it by reference.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), runner(new OperationRunner(this))
{
    setWindowTitle(QStringLiteral("KRV Device Manager (v%1)").arg(kVersionText));
    setWindowIcon(QIcon(QStringLiteral(":/icons/appicon.ico")));

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outerLayout = new QVBoxLayout(central);

    devicesBox = new QGroupBox(QStringLiteral("Network Devices"), central);
    auto* devicesLayout = new QVBoxLayout(devicesBox);
    // buildDeviceTable must run before buildTableActions, which parents its actions to deviceTable
    // and listens to its selection model.
    buildDeviceTable(devicesBox);
    buildTableActions();
    devicesLayout->addWidget(deviceTable);

    scanButton = new QPushButton(QStringLiteral("Scan Network"), devicesBox);
    scanButton->setObjectName(QStringLiteral("scanButton"));
    autoIpButton = new QPushButton(QStringLiteral("Auto-Assign IP"), devicesBox);
    autoIpButton->setObjectName(QStringLiteral("autoIpButton"));
    terminalButton = new QPushButton(QStringLiteral("Terminal"), devicesBox);
    terminalButton->setObjectName(QStringLiteral("terminalButton"));
    terminalButton->setEnabled(false);
    programSeveralButton = new QPushButton(QStringLiteral("Program Several..."), devicesBox);
    programSeveralButton->setObjectName(QStringLiteral("programSeveralButton"));
    programSeveralButton->setEnabled(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(scanButton);
    buttonRow->addStretch();
    buttonRow->addWidget(autoIpButton);
    buttonRow->addWidget(terminalButton);
    buttonRow->addWidget(programSeveralButton);
    devicesLayout->addLayout(buttonRow);

    outerLayout->addWidget(devicesBox);
    tabWidget = new QTabWidget(central);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    outerLayout->addWidget(tabWidget, 1);

    bootLoaderPanel = new BootLoaderPanel(*runner, tabWidget);
    tabWidget->addTab(bootLoaderPanel, QStringLiteral("Boot Loader"));
    bootLoaderPanel->setFirmwareOpEnabled(false);

    firmwareConfigPanel = new FirmwareConfigPanel(*runner, tabWidget);
    // The two configuration panels are created hidden and are not added as tabs.
    // showSelectedDevice adds the one that matches the board's family, and resetDeviceSelection
    // takes it out again.
    firmwareConfigPanel->hide();
    meridianixConfigPanel = new MeridianixConfigPanel(*runner, tabWidget);
    meridianixConfigPanel->hide();

    closeButton = new QPushButton(QStringLiteral("Close"), central);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(closeButton);
    outerLayout->addLayout(closeRow);

    resize(720, 560);

    connect(scanButton, &QPushButton::clicked, this, &MainWindow::onScanNetworkClicked);
    connect(autoIpButton, &QPushButton::clicked, this, &MainWindow::onAutoIpClicked);
    connect(terminalButton, &QPushButton::clicked, this, &MainWindow::onDebugTerminalClicked);
    connect(closeButton, &QPushButton::clicked, this, &MainWindow::onCloseClicked);
    connect(programSeveralButton, &QPushButton::clicked, this, &MainWindow::onProgramSeveralClicked);
    // Program Several is enabled whenever the table lists at least one board. Using the button as
    // the connection context drops these links if the button is destroyed first.
    auto listedBoardsChanged = [this] { programSeveralButton->setEnabled(deviceModel->rowCount() > 0); };
    connect(deviceModel, &QAbstractItemModel::rowsInserted, programSeveralButton, listedBoardsChanged);
    connect(deviceModel, &QAbstractItemModel::rowsRemoved, programSeveralButton, listedBoardsChanged);
    connect(deviceModel, &QAbstractItemModel::modelReset, programSeveralButton, listedBoardsChanged);
    connect(deviceTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::onDeviceSelectionChanged);
    // Locking follows the runner's busy state, so any operation started through it, including the
    // panels' operations, disables the window until it ends.
    connect(runner, &OperationRunner::busyChanged, this, &MainWindow::setLocked);
    connect(runner, &OperationRunner::finished, this, &MainWindow::showBoardState);
}

MainWindow::~MainWindow()
{
    // A running operation uses the controller on the worker thread: let it end (answering its boxes) before
    // anything it reaches goes away.
    delete runner;
    runner = nullptr;
    // The panels hold plain pointers to the controller: unbind them before it goes.
    resetDeviceSelection();
}

void MainWindow::buildDeviceTable(QWidget* parent)
{
    deviceModel = new DeviceTableModel(this);
    deviceModel->setObjectName(QStringLiteral("deviceModel"));
    deviceTable = new QTableView(parent);
    deviceTable->setObjectName(QStringLiteral("deviceTable"));
    deviceTable->setModel(deviceModel);
    int widthSum = 0;
    for (int column = 0; column < DeviceTableModel::ColumnCount; ++column) {
        deviceTable->setColumnWidth(column, kColumnWidths[size_t(column)]);
        widthSum += kColumnWidths[size_t(column)];
    }
    deviceTable->horizontalHeader()->setStretchLastSection(true);
    deviceTable->verticalHeader()->hide();
    // Leaves room for every column, both frame edges and a vertical scroll bar, so the columns
    // still fit without horizontal scrolling once the list outgrows the view.
    deviceTable->setMinimumWidth(widthSum + 2 * deviceTable->frameWidth() +
                                 deviceTable->verticalScrollBar()->sizeHint().width());
    deviceTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceTable->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The window filters the viewport's events so that eventFilter can clear the selection on a
    // press below the last row.
    deviceTable->viewport()->installEventFilter(this);
}

void MainWindow::buildTableActions()
{
    copyRowAction = new QAction(QStringLiteral("Copy"), deviceTable);
    copyRowAction->setObjectName(QStringLiteral("copyRowAction"));
    copyRowAction->setShortcut(QKeySequence::Copy);
    // The Copy shortcut acts only while the table has focus, which leaves it to text fields
    // elsewhere in the window.
    copyRowAction->setShortcutContext(Qt::WidgetShortcut);
    copyRowAction->setEnabled(false);
    exportTableAction = new QAction(QStringLiteral("Export..."), deviceTable);
    exportTableAction->setObjectName(QStringLiteral("exportTableAction"));
    deviceTable->addAction(copyRowAction);
    deviceTable->addAction(exportTableAction);
    deviceTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(copyRowAction, &QAction::triggered, this, &MainWindow::onCopyRowTriggered);
    connect(exportTableAction, &QAction::triggered, this, &MainWindow::onExportTableTriggered);
    // Copy is enabled exactly while a row is selected.
    connect(deviceTable->selectionModel(), &QItemSelectionModel::selectionChanged, copyRowAction,
            [this] { copyRowAction->setEnabled(selectedRow() >= 0); });
}

void MainWindow::onProgramSeveralClicked()
{
    // The dialog gets a copy of every listed row, not only the selected one, taken at the moment
    // it opens.
    QList<DeviceRecord> boards;
    for (int row = 0; row < deviceModel->rowCount(); ++row)
        boards.append(deviceModel->record(row));
    auto* dialog = new ProgramSeveralDialog(boards, this);
    // The dialog deletes itself on close. programSeveralDialog is a QPointer, so closeEvent then
    // sees null rather than a dangling pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ProgramSeveralDialog::runningChanged, this, &MainWindow::setLocked);
    connect(dialog, &ProgramSeveralDialog::boardStateLearned, this, &MainWindow::showRunBoardState);
    connect(dialog, &ProgramSeveralDialog::imageDescribed, bootLoaderPanel, &BootLoaderPanel::showImageDescription);
    programSeveralDialog = dialog;
    // open() shows the dialog window-modal and returns at once.
    dialog->open();
}

void MainWindow::showRunBoardState(const DeviceRecord& board, const BoardState& state)
{
    for (int row = 0; row < deviceModel->rowCount(); ++row) {
        const DeviceRecord shown = deviceModel->record(row);
        // A row matches only on both address and serial number. Every matching row is updated, not
        // just the first.
        if (shown.ipAddress != board.ipAddress || shown.serialNumber != board.serialNumber)
            continue;
        deviceModel->applyState(row, state);
        // Only the selected row drives the Boot Loader tab's partial-image notice.
        if (row == selectedRow())
            bootLoaderPanel->showPartialImageNotice(deviceModel->holdsPartialImage(row));
    }
}

void MainWindow::onCopyRowTriggered()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    QGuiApplication::clipboard()->setText(tabletext::tabSeparatedRow(*deviceModel, row));
}

void MainWindow::onExportTableTriggered()
{
    const QString path =
        UserDialogs::instance().chooseFile({.mode = UserDialogs::FileRequest::Mode::Save,
                                            .caption = QStringLiteral("Export Device List"),
                                            .directory = QString(),
                                            .filter = QStringLiteral("CSV Files (*.csv);;All Files (*.*)"),
                                            .parent = this});
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    // Written whole or not at all: a failed export never leaves half a list where an older one was.
    QSaveFile file(path);
    // The three steps short-circuit, so errorString describes whichever step failed first. A
    // QSaveFile that is destroyed without a successful commit discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(tabletext::csv(*deviceModel).toUtf8()) < 0 || !file.commit()) {
        UserDialogs::critical(this, QStringLiteral("Export Device List"),
                              QStringLiteral("The device list could not be written to %1:\n%2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

void MainWindow::addDeviceRow(const DeviceRecord& record)
{
    deviceModel->addRecord(record);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == deviceTable->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPointF position = static_cast<QMouseEvent*>(event)->position();
        // The press position is fractional, but indexAt needs whole pixels.
        const QPoint pixel(roundToInt(position.x()), roundToInt(position.y()));
        if (!deviceTable->indexAt(pixel).isValid()) {
            // A press on empty space deselects the board; the selection change resets the panels.
            deviceTable->setCurrentIndex(QModelIndex());
            deviceTable->clearSelection();
        }
    }
    // The press is never consumed: the table still handles it, so a press on a row selects that
    // row as usual.
    return QMainWindow::eventFilter(watched, event);
}

// Both the runner's busyChanged and the Program Several dialog's runningChanged call this, each
// with its own busy state.
void MainWindow::setLocked(bool locked)
{
    // Everything that could start a second operation is locked; the Stop button beside the progress bar
    // stays within reach (it is enabled only while an operation that can stop runs).
    devicesBox->setEnabled(!locked);
    closeButton->setEnabled(!locked);
    // Disabling the tab bar keeps the user on the current tab; the pages themselves are locked
    // through each panel's setLocked.
    tabWidget->tabBar()->setEnabled(!locked);
    bootLoaderPanel->setLocked(locked);
    firmwareConfigPanel->setLocked(locked);
    meridianixConfigPanel->setLocked(locked);
}

void MainWindow::showBoardState(const Outcome& outcome)
{
    // Every operation on a board acts on the selected one; the window is locked meanwhile, so the selection
    // is still the board the outcome speaks of.
    const int row = selectedRow();
    // Nothing is written when no board is bound or selected, as after a scan, which clears the
    // selection before it starts.
    if (!controller || row < 0)
        return;
    deviceModel->applyState(row, outcome.after);
    bootLoaderPanel->showPartialImageNotice(deviceModel->holdsPartialImage(row));
    // A board that stopped answering is also flagged on the Boot Loader tab.
    if (outcome.after.mode == BoardState::Mode::Missing)
        bootLoaderPanel->setBoardMissing();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing now would end the program halfway through talking to a board: wait for the operation instead,
    // and say so.
    if (programSeveralDialog && programSeveralDialog->isRunning()) {
        event->ignore();
        UserDialogs::information(this, QString(),
                                 QStringLiteral("Boards are still being programmed: the window stays open until "
                                                "they have finished.\n\nPress Stop in the Program Several Boards "
                                                "window to end them at their next block."));
        return;
    }
    if (runner->isBusy()) {
        event->ignore();
        QString text = QStringLiteral("An operation is still talking to a board: the window stays open until it "
                                      "has ended.");
        // The Stop hint is added only when the running operation can be stopped.
        if (runner->canStop())
            text += QStringLiteral("\n\nPress Stop beside the progress bar to end it at its next block.");
        UserDialogs::information(this, QString(), text);
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::onCloseClicked()
{
    close();
}

void MainWindow::onScanNetworkClicked()
{
    // The panels are unbound and the controller dropped before the rows they refer to are cleared.
    resetDeviceSelection();
    deviceModel->clear();

    // The scan result is shared between the worker, which fills it, and the completion callback,
    // which reads it once the worker has returned.
    auto scan = std::make_shared<ScanResult>();
    runner->start(
        [scan] {
            // The wait cursor lasts for the whole scan and is released when this lambda returns.
            const WaitCursor waitCursor;
            *scan = scanBoards();
            return scan->error.isEmpty() ? Outcome::done() : Outcome::of(Outcome::Kind::BadInput, scan->error);
        },
        [this, scan](const Outcome&) {
            // Boards that were found are listed even when the scan also reports an error.
            for (const DeviceRecord& record : std::as_const(scan->records))
                addDeviceRow(record);
            if (!scan->error.isEmpty())
                UserDialogs::critical(this, QString(), scan->error, UserDialogs::Ok);
        });
}

void MainWindow::onAutoIpClicked()
{
    // There is no completion callback: the outcome reaches the table only through the runner's
    // finished signal, which is connected to showBoardState.
    runner->start([] {
        const WaitCursor waitCursor;
        return ZELTA::autoAssignIp();
    });
}

int MainWindow::selectedRow() const
{
    const QModelIndexList rows = deviceTable->selectionModel()->selectedRows();
    // Single-row selection allows at most one selected row, and the first is taken.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::onDebugTerminalClicked()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const DeviceRecord record = deviceModel->record(row);
    const QString hardware = QString::fromStdString(record.hardware);
    // The terminal's port comes from the board family matched on the board's hardware name.
    const int port = families::forModel(hardware).port;

    // Each terminal opens 30 pixels below and right of the one before; the window deletes itself when closed.
    terminalOffset += 30;
    // With no parent, the terminal is its own top-level window and is not a Qt child of this one.
    // It is given the current controller and the shared runner.
    auto* terminal = new DebugTerminalWindow(QString::fromStdString(record.ipAddress), port, hardware, controller.get(),
                                             runner, nullptr);
    // The first terminal opens at (40, 40), the second at (70, 70), and so on.
    terminal->move(terminalOffset + 10, terminalOffset + 10);
    terminal->show();
}

void MainWindow::onDeviceSelectionChanged()
{
    const int row = selectedRow();
    // The panels are reset on every selection change, so deselecting or picking a new row always
    // starts from the Boot Loader tab alone.
    resetDeviceSelection();
    if (row < 0)
        return;

    const DeviceRecord record = deviceModel->record(row);
    // A board outside its adapter's network cannot be talked to: it stays highlighted, nothing more.
    if (isOutsideAdapterSubnet(record))
        return;
    selectDevice(identityOf(record), row);
}

void MainWindow::selectDevice(const DeviceIdentity& identity, int row)
{
    // The panels are unbound before the assignment below, which destroys the previous controller
    // they still point at.
    bootLoaderPanel->setController(nullptr);
    firmwareConfigPanel->setController(nullptr);
    meridianixConfigPanel->setController(nullptr);
    controller = createController(identity);

    // Bind first, so that the panels hear what the presence check reports (e.g. a board in its boot loader).
    bootLoaderPanel->setController(controller.get());
    bootLoaderPanel->showPartialImageNotice(deviceModel->holdsPartialImage(row));
    // Only one configuration panel is bound, chosen by the board's family.
    if (controller->family() == KRVController::Family::Meridianix)
        meridianixConfigPanel->setController(controller.get());
    else
        firmwareConfigPanel->setController(controller.get());

    KRVController* board = controller.get();
    // The presence check runs through the runner. The callback compares board with the current
    // controller because a newer selection may have replaced it in the meantime.
    runner->start([board] { return board->checkPresence(1000); },
                  [this, board, row](const Outcome&) {
                      if (board != controller.get())
                          return; // the selection changed meanwhile
                      if (!board->isPresent()) {
                          // A board that no longer answers is marked missing in its row, and the
                          // selection is dropped, leaving only the Boot Loader tab.
                          deviceModel->markMissing(row);
                          resetDeviceSelection();
                          return;
                      }
                      showSelectedDevice();
                  },
                  &board->link());
}

void MainWindow::showSelectedDevice()
{
    const QString caption = QString::fromStdString(controller->deviceTypeName());
    if (controller->family() == KRVController::Family::Meridianix) {
        meridianixConfigPanel->refresh();
        bootLoaderPanel->setMeridianixOpEnabled(false);
        terminalButton->setEnabled(true);
        tabWidget->addTab(meridianixConfigPanel, caption);
    } else {
        firmwareConfigPanel->refresh();
        // For families other than Meridianix, every tab after the Boot Loader tab is removed
        // before the configuration tab is added.
        for (int tab = tabWidget->count() - 1; tab > 0; --tab)
            tabWidget->removeTab(tab);
        tabWidget->addTab(firmwareConfigPanel, caption);
    }
    terminalButton->setEnabled(true);
}

void MainWindow::resetDeviceSelection()
{
    bootLoaderPanel->setController(nullptr);
    firmwareConfigPanel->setController(nullptr);
    meridianixConfigPanel->setController(nullptr);
    controller.reset();
    // Tab 0, the Boot Loader tab, is the only one that stays.
    if (tabWidget->currentIndex() > 0)
        tabWidget->setCurrentIndex(0);
    // Removing from the end keeps the lower indexes valid. removeTab leaves the panels alive, so
    // they are hidden below until a later selection shows them again.
    for (int tab = tabWidget->count() - 1; tab > 0; --tab)
        tabWidget->removeTab(tab);
    firmwareConfigPanel->hide();
    meridianixConfigPanel->hide();
    bootLoaderPanel->setFirmwareOpEnabled(false);
    terminalButton->setEnabled(false);
}

} // namespace krv
