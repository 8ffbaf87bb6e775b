#include "app/MainWindow.h"

#include "comm/KRVController.h"
#include "comm/NetworkAdapters.h"
#include "controllers/CreateController.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "panels/BootLoaderPanel.h"
#include "panels/FirmwareConfigPanel.h"
#include "panels/MeridianixConfigPanel.h"
#include "protocol/Ipv4.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"
#include "terminal/DebugTerminalWindow.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace krv {

namespace {

const QString kVersionText = QStringLiteral("7.02");

enum Column {
    IpAddressColumn,
    FirmwareColumn,
    SerialNumberColumn,
    FpgaColumn,
    BootLoaderColumn,
    HardwareColumn,
    AdapterIpColumn,
    ModeColumn,
    ColumnCount
};

constexpr std::array<int, ColumnCount> kColumnWidths{90, 70, 100, 50, 90, 73, 90, 60};

const QColor kOtherSubnetColour(61, 139, 255);
const QColor kFirmwareColour(119, 221, 119);
const QColor kBootLoaderColour(154, 154, 255);
const QColor kMissingBoardTextColour(176, 176, 176);

QStringList columnHeaders()
{
    return {QStringLiteral("IP Address"), QStringLiteral("Firmware"),    QStringLiteral("Serial Number"),
            QStringLiteral("FPGA"),       QStringLiteral("Boot Loader"), QStringLiteral("Hardware"),
            QStringLiteral("Adapter IP"), QStringLiteral("Mode")};
}

Qt::Alignment cellAlignment(int column)
{
    return column == ModeColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
}

// The row colour tells at a glance whether a board can be reached: a board on another network than its
// adapter (first three octets differ, whatever the real mask) is blue; otherwise the colour shows the mode.
std::optional<QColor> rowColour(const DeviceRecord& record)
{
    const quint32 board = ipv4::parse(record.ipAddress);
    const quint32 adapter = ipv4::parse(record.adapterIp);
    for (int n = 0; n < 3; ++n) {
        if (ipv4::octet(board, n) != ipv4::octet(adapter, n))
            return kOtherSubnetColour;
    }
    switch (record.modeNumber) {
    case DeviceRecord::FirmwareRunning:
        return kFirmwareColour;
    case DeviceRecord::BootLoaderRunning:
        return kBootLoaderColour;
    default:
        return std::nullopt;
    }
}

int roundToInt(qreal value)
{
    constexpr qreal low = std::numeric_limits<int>::min();
    constexpr qreal high = std::numeric_limits<int>::max();
    return int(std::clamp(std::round(value), low, high));
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("KRV Device Manager (v%1)").arg(kVersionText));
    setWindowIcon(QIcon(QStringLiteral(":/icons/appicon.ico")));

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outerLayout = new QVBoxLayout(central);

    auto* devicesBox = new QGroupBox(QStringLiteral("Network Devices"), central);
    auto* devicesLayout = new QVBoxLayout(devicesBox);
    buildDeviceTable(devicesBox);
    devicesLayout->addWidget(deviceTable);

    scanButton = new QPushButton(QStringLiteral("Scan Network"), devicesBox);
    scanButton->setObjectName(QStringLiteral("scanButton"));
    autoIpButton = new QPushButton(QStringLiteral("Auto-Assign IP"), devicesBox);
    autoIpButton->setObjectName(QStringLiteral("autoIpButton"));
    terminalButton = new QPushButton(QStringLiteral("Terminal"), devicesBox);
    terminalButton->setObjectName(QStringLiteral("terminalButton"));
    terminalButton->setEnabled(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(scanButton);
    buttonRow->addStretch();
    buttonRow->addWidget(autoIpButton);
    buttonRow->addWidget(terminalButton);
    devicesLayout->addLayout(buttonRow);

    outerLayout->addWidget(devicesBox);
    tabWidget = new QTabWidget(central);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    outerLayout->addWidget(tabWidget, 1);

    bootLoaderPanel = new BootLoaderPanel(tabWidget);
    tabWidget->addTab(bootLoaderPanel, QStringLiteral("Boot Loader"));
    bootLoaderPanel->setFirmwareOpEnabled(false);

    firmwareConfigPanel = new FirmwareConfigPanel(tabWidget);
    firmwareConfigPanel->hide();
    meridianixConfigPanel = new MeridianixConfigPanel(tabWidget);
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
    connect(deviceTable, &QTableWidget::itemSelectionChanged, this, &MainWindow::onDeviceSelectionChanged);
}

MainWindow::~MainWindow()
{
    // The panels hold plain pointers to the controller: unbind them before it goes.
    resetDeviceSelection();
}

void MainWindow::buildDeviceTable(QWidget* parent)
{
    deviceTable = new QTableWidget(0, ColumnCount, parent);
    deviceTable->setObjectName(QStringLiteral("deviceTable"));
    deviceTable->setHorizontalHeaderLabels(columnHeaders());
    int widthSum = 0;
    for (int column = 0; column < ColumnCount; ++column) {
        deviceTable->setColumnWidth(column, kColumnWidths[size_t(column)]);
        widthSum += kColumnWidths[size_t(column)];
    }
    deviceTable->horizontalHeader()->setStretchLastSection(true);
    deviceTable->horizontalHeaderItem(ModeColumn)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    deviceTable->verticalHeader()->hide();
    deviceTable->setMinimumWidth(widthSum + 2 * deviceTable->frameWidth() +
                                 deviceTable->verticalScrollBar()->sizeHint().width());
    deviceTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceTable->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceTable->viewport()->installEventFilter(this);
}

void MainWindow::addDeviceRow(const DeviceRecord& record)
{
    const int row = deviceTable->rowCount();
    deviceTable->insertRow(row);
    const std::optional<QColor> colour = rowColour(record);
    const std::array<const std::string*, ColumnCount> texts{&record.ipAddress, &record.firmware,   &record.serialNumber,
                                                            &record.fpga,      &record.bootLoader, &record.hardware,
                                                            &record.adapterIp, &record.mode};
    for (int column = 0; column < ColumnCount; ++column) {
        auto* item = new QTableWidgetItem(QString::fromStdString(*texts[size_t(column)]));
        item->setTextAlignment(cellAlignment(column));
        if (colour)
            item->setBackground(QBrush(*colour));
        deviceTable->setItem(row, column, item);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == deviceTable->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPointF position = static_cast<QMouseEvent*>(event)->position();
        const QPoint pixel(roundToInt(position.x()), roundToInt(position.y()));
        if (!deviceTable->indexAt(pixel).isValid()) {
            // A press on empty space deselects the board; the selection change resets the panels.
            deviceTable->setCurrentIndex(QModelIndex());
            deviceTable->clearSelection();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::onCloseClicked()
{
    close();
}

void MainWindow::onScanNetworkClicked()
{
    resetDeviceSelection();
    deviceTable->setRowCount(0);

    QList<DeviceRecord> records;
    QString errorText;
    {
        const WaitCursor waitCursor;
        ZELTA::discoverDevices(records, errorText);
        // Both discoveries fail the same way (no adapter): the gateway scan adds nothing then.
        if (errorText.isEmpty()) {
            QList<DeviceRecord> gateways;
            QString gatewayError;
            MERIDIANIX::discoverDevices(gateways, gatewayError);
            records.append(gateways);
            if (!gatewayError.isEmpty())
                errorText = gatewayError;
        }
    }
    for (const DeviceRecord& record : std::as_const(records))
        addDeviceRow(record);
    if (!errorText.isEmpty())
        UserDialogs::critical(this, QString(), errorText, UserDialogs::Ok);
}

void MainWindow::onAutoIpClicked()
{
    const WaitCursor waitCursor;
    ZELTA::autoAssignIp();
}

void MainWindow::onDebugTerminalClicked()
{
    const QList<QTableWidgetItem*> selected = deviceTable->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    auto cellText = [this, row](int column) {
        const QTableWidgetItem* item = deviceTable->item(row, column);
        return item ? item->text() : QString();
    };
    const QString hardware = cellText(HardwareColumn);
    const int port = hardware == u"F932" ? MERIDIANIX::kPort : ZELTA::kPort;

    // Each terminal opens 30 pixels below and right of the one before; the window deletes itself when closed.
    terminalOffset += 30;
    auto* terminal = new DebugTerminalWindow(cellText(IpAddressColumn), port, hardware, controller.get(), nullptr);
    terminal->move(terminalOffset + 10, terminalOffset + 10);
    terminal->show();
}

void MainWindow::onDeviceSelectionChanged()
{
    const QList<QTableWidgetItem*> selected = deviceTable->selectedItems();
    resetDeviceSelection();
    if (selected.isEmpty())
        return;

    const int row = selected.first()->row();
    auto cellText = [this, row](int column) {
        const QTableWidgetItem* item = deviceTable->item(row, column);
        return item ? item->text().toStdString() : std::string();
    };
    const DeviceIdentity identity{cellText(IpAddressColumn), cellText(SerialNumberColumn), cellText(HardwareColumn),
                                  cellText(AdapterIpColumn), cellText(FirmwareColumn)};
    // A board outside its adapter's network cannot be talked to: it stays highlighted, nothing more.
    if (isOutsideAdapterSubnet(identity.ipAddress, identity.adapterIp))
        return;
    selectDevice(identity);
}

bool MainWindow::isOutsideAdapterSubnet(const std::string& boardIp, const std::string& adapterIp)
{
    AdapterAddresses addresses{};
    AdapterAddresses masks{};
    const int count = enumerateAdapters(addresses, masks);
    const quint32 adapter = ipv4::parse(adapterIp);
    const quint32 board = ipv4::parse(boardIp);
    for (int i = 0; i < count; ++i) {
        if (addresses[size_t(i)] == adapter && (board & masks[size_t(i)]) != (adapter & masks[size_t(i)]))
            return true;
    }
    return false; // on the adapter's network, or the adapter is gone: let the presence check decide
}

bool MainWindow::selectDevice(const DeviceIdentity& identity)
{
    bootLoaderPanel->setController(nullptr);
    firmwareConfigPanel->setController(nullptr);
    meridianixConfigPanel->setController(nullptr);
    controller = createController(identity);
    const bool gateway = controller->deviceTypeName() == "MERIDIANIX";

    // Bind first, so that the panels hear what the presence check reports (e.g. a board in its boot loader).
    bootLoaderPanel->setController(controller.get());
    if (gateway)
        meridianixConfigPanel->setController(controller.get());
    else
        firmwareConfigPanel->setController(controller.get());

    if (!controller->checkPresence(1000)) {
        greySelectedRows();
        resetDeviceSelection();
        return false;
    }

    const QString caption = QString::fromStdString(controller->deviceTypeName());
    if (gateway) {
        meridianixConfigPanel->refresh();
        bootLoaderPanel->setMeridianixOpEnabled(false);
        terminalButton->setEnabled(true);
        tabWidget->addTab(meridianixConfigPanel, caption);
    } else {
        firmwareConfigPanel->refresh();
        for (int tab = tabWidget->count() - 1; tab > 0; --tab)
            tabWidget->removeTab(tab);
        tabWidget->addTab(firmwareConfigPanel, caption);
    }
    terminalButton->setEnabled(true);
    return true;
}

void MainWindow::greySelectedRows()
{
    // The grey stays until the next scan rebuilds the rows.
    const QBrush grey(kMissingBoardTextColour);
    const QModelIndexList rows = deviceTable->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows) {
        for (int column = 0; column < ColumnCount; ++column) {
            if (QTableWidgetItem* item = deviceTable->item(index.row(), column))
                item->setForeground(grey);
        }
    }
}

void MainWindow::resetDeviceSelection()
{
    bootLoaderPanel->setController(nullptr);
    firmwareConfigPanel->setController(nullptr);
    meridianixConfigPanel->setController(nullptr);
    controller.reset();
    if (tabWidget->currentIndex() > 0)
        tabWidget->setCurrentIndex(0);
    for (int tab = tabWidget->count() - 1; tab > 0; --tab)
        tabWidget->removeTab(tab);
    firmwareConfigPanel->hide();
    meridianixConfigPanel->hide();
    bootLoaderPanel->setFirmwareOpEnabled(false);
    terminalButton->setEnabled(false);
}

} // namespace krv
