#include "panels/BootLoaderPanel.h"

#include "comm/KRVController.h"
#include "comm/NetworkAdapters.h"
#include "comm/OperationRunner.h"
#include "controllers/FpgaTargets.h"
#include "controllers/SetIpOfAllDevices.h"
#include "protocol/Ipv4.h"
#include "seams/UserDialogs.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

namespace krv {

namespace {

const QString kProgressStyle =
    QStringLiteral("QProgressBar { border: 1px solid #888; border-radius: 2px; background-color: #d8d8d8; }"
                   "QProgressBar::chunk { background-color: #33cc33; width: 8px; margin: 2px; }");
const QString kInvalidAddressTitle = QStringLiteral("Invalid IP Address Detected");

// Gives the buttons one fixed width: the widest of their natural widths.
void alignWidths(std::initializer_list<QPushButton*> buttons)
{
    int width = 0;
    for (QPushButton* button : buttons)
        width = std::max(width, button->sizeHint().width());
    for (QPushButton* button : buttons)
        button->setFixedWidth(width);
}

} // namespace

BootLoaderPanel::BootLoaderPanel(OperationRunner& runner, QWidget* parent) : QWidget(parent), runner(runner)
{
    setObjectName(QStringLiteral("bootLoaderPanel"));

    loadFileButton = addButton(QStringLiteral("Load File"), "loadFileButton");
    fileLabel = new QLabel(QStringLiteral("No File Loaded"), this);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    programFlashButton = addButton(QStringLiteral("Program Flash"), "programFlashButton");
    verifyFlashButton = addButton(QStringLiteral("Verify Flash"), "verifyFlashButton");
    switchToLoaderButton = addButton(QStringLiteral("Switch To Loader"), "switchToLoaderButton");
    rebootDeviceButton = addButton(QStringLiteral("Reboot Device"), "rebootDeviceButton");
    bootLoaderNotice =
        new QLabel(QStringLiteral("Device in BootLoader Mode please reboot after loading is complete!"), this);
    bootLoaderNotice->setObjectName(QStringLiteral("bootLoaderNotice"));
    bootLoaderNotice->setStyleSheet(QStringLiteral("color: blue;"));
    bootLoaderNotice->setWordWrap(true);
    bootLoaderNotice->hide();
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(24);
    progressBar->setStyleSheet(kProgressStyle);
    addressField = new QLineEdit(QStringLiteral("0.0.0.0"), this);
    addressField->setObjectName(QStringLiteral("addressField"));
    addressField->setFixedWidth(100);
    fpgaFastProgButton = addButton(QStringLiteral("FPGA Fast Prog"), "fpgaFastProgButton");
    fpgaSlowProgButton = addButton(QStringLiteral("FPGA Slow Prog"), "fpgaSlowProgButton");
    enableStandaloneButton = addButton(QStringLiteral("Enable Standalone"), "enableStandaloneButton");
    setNewIpButton = addButton(QStringLiteral("Set New IP Addr"), "setNewIpButton");

    alignWidths({loadFileButton, programFlashButton, verifyFlashButton});
    alignWidths({switchToLoaderButton, rebootDeviceButton});
    buildLayout();

    connect(loadFileButton, &QPushButton::clicked, this, &BootLoaderPanel::onLoadFileClicked);
    connect(programFlashButton, &QPushButton::clicked, this, &BootLoaderPanel::onProgramFlashClicked);
    connect(verifyFlashButton, &QPushButton::clicked, this, &BootLoaderPanel::onVerifyFlashClicked);
    connect(fpgaFastProgButton, &QPushButton::clicked, this, &BootLoaderPanel::onFpgaFastProgClicked);
    connect(fpgaSlowProgButton, &QPushButton::clicked, this, &BootLoaderPanel::onFpgaSlowProgClicked);
    connect(enableStandaloneButton, &QPushButton::clicked, this, &BootLoaderPanel::onEnableStandaloneClicked);
    connect(setNewIpButton, &QPushButton::clicked, this, &BootLoaderPanel::onSetNewIpClicked);
    connect(rebootDeviceButton, &QPushButton::clicked, this, &BootLoaderPanel::onRebootDeviceClicked);
    connect(switchToLoaderButton, &QPushButton::clicked, this, &BootLoaderPanel::onSwitchToLoaderClicked);
}

QPushButton* BootLoaderPanel::addButton(const QString& text, const char* objectName)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QLatin1StringView(objectName));
    return button;
}

void BootLoaderPanel::buildLayout()
{
    auto* rows = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(loadFileButton);
    fileRow->addSpacing(24);
    fileRow->addWidget(fileLabel, 1);
    fileRow->addWidget(switchToLoaderButton);
    rows->addLayout(fileRow);

    auto* programRow = new QHBoxLayout;
    programRow->addWidget(programFlashButton);
    programRow->addStretch(1);
    programRow->addWidget(rebootDeviceButton);
    rows->addLayout(programRow);

    auto* verifyRow = new QHBoxLayout;
    verifyRow->addWidget(verifyFlashButton);
    verifyRow->addWidget(bootLoaderNotice);
    verifyRow->addStretch(1);
    rows->addLayout(verifyRow);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progressBar, 1);
    progressRow->addWidget(addressField);
    rows->addLayout(progressRow);

    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(fpgaFastProgButton);
    actionRow->addWidget(fpgaSlowProgButton);
    actionRow->addWidget(enableStandaloneButton);
    actionRow->addStretch(1);
    actionRow->addWidget(setNewIpButton);
    rows->addLayout(actionRow);

    rows->addStretch(1);
}

void BootLoaderPanel::setController(KRVController* newController)
{
    if (controller)
        disconnectController();
    controller = newController;
    verifyFlashButton->setVisible(!controller || controller->supportsVerify());
    if (controller)
        connectController();
}

void BootLoaderPanel::connectController()
{
    connect(controller, &KRVController::progressRangeChanged, progressBar, &QProgressBar::setMaximum);
    connect(controller, &KRVController::progressValueChanged, progressBar, &QProgressBar::setValue);
    connect(controller, &KRVController::progressPulse, progressBar,
            [bar = progressBar] { bar->setValue(bar->minimum()); });
    connect(controller, &KRVController::firmwareInfoChanged, fileLabel, &QLabel::setText);
    connect(controller, &KRVController::firmwareOpEnabled, this, &BootLoaderPanel::setFirmwareOpEnabled);
    connect(controller, &KRVController::meridianixOpEnabled, this, &BootLoaderPanel::setMeridianixOpEnabled);
}

void BootLoaderPanel::disconnectController()
{
    // Everything the controller reaches in this panel: the panel itself and the two widgets it drives.
    for (QObject* receiver :
         {static_cast<QObject*>(this), static_cast<QObject*>(progressBar), static_cast<QObject*>(fileLabel)})
        disconnect(controller, nullptr, receiver, nullptr);
}

void BootLoaderPanel::setFirmwareOpEnabled(bool enabled)
{
    for (QPushButton* button : {loadFileButton, verifyFlashButton, programFlashButton, rebootDeviceButton})
        button->setEnabled(enabled);
    bootLoaderNotice->setVisible(enabled);
    enableStandaloneButton->setEnabled(!enabled);
    switchToLoaderButton->setEnabled(!enabled);
    if (!enabled) {
        addressField->setText(QStringLiteral("0.0.0.0"));
        fpgaFastProgButton->setEnabled(false);
        fpgaSlowProgButton->setEnabled(false);
    }
    if (!controller) {
        switchToLoaderButton->setEnabled(false);
        enableStandaloneButton->setEnabled(false);
        return;
    }
    fpgaFastProgButton->setEnabled(true);
    fpgaSlowProgButton->setEnabled(true);
    addressField->setText(QString::fromStdString(ipv4::format(controller->boardAddress())));
}

void BootLoaderPanel::setMeridianixOpEnabled(bool enabled)
{
    fpgaFastProgButton->setEnabled(enabled);
    fpgaSlowProgButton->setEnabled(enabled);
    enableStandaloneButton->setEnabled(enabled);
}

QString BootLoaderPanel::chooseFile(const QString& filter)
{
    return UserDialogs::instance().chooseFile(
        {UserDialogs::FileRequest::Mode::Open, QStringLiteral("Select file"), QString(), filter, this});
}

void BootLoaderPanel::onLoadFileClicked()
{
    if (!controller) {
        UserDialogs::warning(this, QString(), QStringLiteral("Please Scan and select a device from the list above"));
        return;
    }
    const QString path = chooseFile(QStringLiteral("Firmware (*.bin);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    runner.startOn(*controller, [file = path.toStdString()](KRVController& board) { board.loadFirmwareFile(file); });
}

void BootLoaderPanel::onProgramFlashClicked()
{
    if (!controller) {
        UserDialogs::warning(
            this, QString(),
            QStringLiteral("IP Address not available.\nPlease Click on 'Search Device' to find IP address"));
        return;
    }
    runner.startOn(*controller, [](KRVController& board) { board.programFlash(); });
}

void BootLoaderPanel::onVerifyFlashClicked()
{
    if (!controller)
        return;
    auto verified = std::make_shared<bool>(false);
    runner.startOn(
        *controller, [verified](KRVController& board) { *verified = board.verifyFlash(); },
        [this, verified] {
            if (*verified)
                UserDialogs::information(this, QString(), QStringLiteral("SUCCESS: Verification Complete"));
        });
}

void BootLoaderPanel::programFpga(quint32 targetCode, const QString& filter)
{
    const QString path = chooseFile(filter);
    if (path.isEmpty())
        return;
    runner.startOn(*controller, [targetCode, file = path.toStdString()](KRVController& board) {
        board.programFpga(targetCode, file);
    });
}

void BootLoaderPanel::onFpgaFastProgClicked()
{
    if (controller)
        programFpga(*fpgaTargetCode(controller->hardwareModel(), false), QStringLiteral("FPGA HFP File (*.bin)"));
}

void BootLoaderPanel::onFpgaSlowProgClicked()
{
    if (!controller)
        return;
    // Other boards have no slow FPGA path: nothing to do.
    if (const std::optional<quint32> target = fpgaTargetCode(controller->hardwareModel(), true))
        programFpga(*target, QStringLiteral("FPGA XSVF (*.xsvf)"));
}

void BootLoaderPanel::onEnableStandaloneClicked()
{
    if (controller)
        runner.startOn(*controller, [](KRVController& board) { board.saveConfigToFlash(); });
}

void BootLoaderPanel::onSetNewIpClicked()
{
    // Text that is not four decimal numbers reads as 0.0.0.0, which the check below refuses.
    const quint32 address = ipv4::parseTyped(addressField->text().toStdString()).value_or(0);
    AdapterAddresses adapters{};
    AdapterAddresses masks{};
    const int adapterCount = enumerateAdapters(adapters, masks);
    const std::string normalised = ipv4::format(address);

    bool anyOctet255 = false;
    for (int n = 0; n < 4; ++n)
        anyOctet255 = anyOctet255 || ipv4::octet(address, n) == 255;
    if (address == 0 || anyOctet255) {
        UserDialogs::warning(this, kInvalidAddressTitle, QStringLiteral("ERROR: A valid IP address is required"));
        return;
    }
    if (std::find(adapters.begin(), adapters.begin() + adapterCount, address) != adapters.begin() + adapterCount) {
        UserDialogs::warning(this, kInvalidAddressTitle,
                             QStringLiteral("The specified IP Address is already being used by this PC."));
        return;
    }
    if (controller) {
        // The controller reports success and failure itself.
        runner.startOn(*controller, [normalised](KRVController& board) { board.setIpAddress(normalised); });
        return;
    }
    if (!UserDialogs::confirm(this, QString(),
                              QStringLiteral("Are you sure you want to change IP addresses of ALL Korvane Devices "
                                             "(ZELTAs and SKORAs) on the network?")))
        return;
    runner.start([normalised] { setIpOfAllDevices(normalised); },
                 [this] {
                     UserDialogs::information(this, QString(),
                                              QStringLiteral("New IP Address Message Sent. Please restart the devices "
                                                             "for new IP Address to take effect"));
                 });
}

void BootLoaderPanel::onRebootDeviceClicked()
{
    if (!controller) {
        UserDialogs::warning(
            this, QString(),
            QStringLiteral("Board IP Address not available.\nPlease Click on 'Search Device' to find IP address"));
        return;
    }
    runner.startOn(*controller, [](KRVController& board) { board.rebootDevice(); });
}

void BootLoaderPanel::onSwitchToLoaderClicked()
{
    if (!controller) {
        UserDialogs::warning(
            this, QString(),
            QStringLiteral("Board IP Address not available.\nPlease Click on 'Search Device' to find IP address"));
        return;
    }
    runner.startOn(*controller, [](KRVController& board) { board.switchToLoader(); });
}

} // namespace krv
