/*
 * Builds the Boot Loader tab's buttons, labels, address field and progress bar. Each click becomes
 * one operation handed to the OperationRunner on the bound KRVController, or to setIpOfAllDevices
 * when none is bound. setController binds that controller and routes its progress, firmware-info
 * and mode signals into this panel. Which buttons are enabled follows those mode signals, the
 * boardMissing flag, and setLocked while an operation runs. Stopped flash, verify and FPGA runs
 * are reported through tellStopped.
 */
#include "panels/BootLoaderPanel.h"

#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "controllers/FpgaTargets.h"
#include "controllers/SetIpOfAllDevices.h"
#include "protocol/Ipv4.h"
#include "seams/UserDialogs.h"
#include "services/NewAddress.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace krv {

namespace {

const QString kProgressStyle =
    QStringLiteral("QProgressBar { border: 1px solid #888; border-radius: 2px; background-color: #d8d8d8; }"
                   "QProgressBar::chunk { background-color: #33cc33; width: 8px; margin: 2px; }");
const QString kInvalidAddressTitle = QStringLiteral("Invalid IP Address Detected");

// Gives the buttons one fixed width: the widest of their natural widths.
void alignWidths(std::initializer_list<QPushButton*> buttons)
{
    // Two passes are needed: the widest hint is only known after every button in the group has
    // been measured.
    int width = 0;
    for (QPushButton* button : buttons)
        width = std::max(width, button->sizeHint().width());
    for (QPushButton* button : buttons)
        button->setFixedWidth(width);
}

} // namespace

// Widgets are created before buildLayout places them, and signals are connected last, once every
// widget pointer is set. The Stop button starts disabled and from then on follows the runner's
// stoppableChanged signal.
BootLoaderPanel::BootLoaderPanel(OperationRunner& runner, QWidget* parent) : QWidget(parent), runner(runner)
{
    setObjectName(QStringLiteral("bootLoaderPanel"));

    loadFileButton = addButton(QStringLiteral("Load File"), "loadFileButton");
    fileLabel = new QLabel(QStringLiteral("No File Loaded"), this);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    // The qualified name calls the namespace function for the notice text, not the member of the
    // same name.
    partialImageNotice = new QLabel(krv::partialImageNotice(), this);
    partialImageNotice->setObjectName(QStringLiteral("partialImageNotice"));
    partialImageNotice->setStyleSheet(QStringLiteral("color: #b00000;"));
    partialImageNotice->setWordWrap(true);
    partialImageNotice->hide();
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
    // The range 0 to 100 holds only until a bound controller's progressRangeChanged sets another
    // maximum.
    progressBar->setRange(0, 100);
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(24);
    progressBar->setStyleSheet(kProgressStyle);
    stopButton = addButton(QStringLiteral("Stop"), "stopButton");
    stopButton->setToolTip(QStringLiteral("Ends the flash or FPGA download, or the verification, at its next block"));
    stopButton->setEnabled(false);
    addressField = new QLineEdit(QStringLiteral("0.0.0.0"), this);
    addressField->setObjectName(QStringLiteral("addressField"));
    addressField->setFixedWidth(100);
    fpgaFastProgButton = addButton(QStringLiteral("FPGA Fast Prog"), "fpgaFastProgButton");
    fpgaSlowProgButton = addButton(QStringLiteral("FPGA Slow Prog"), "fpgaSlowProgButton");
    enableStandaloneButton = addButton(QStringLiteral("Enable Standalone"), "enableStandaloneButton");
    setNewIpButton = addButton(QStringLiteral("Set New IP Addr"), "setNewIpButton");

    // Each group gets one width, so the buttons stacked in one column line up.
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
    // The click only asks the runner to stop; nothing here waits for the operation to end.
    connect(stopButton, &QPushButton::clicked, this, [this] { this->runner.requestStop(); });
    connect(&runner, &OperationRunner::stoppableChanged, stopButton, &QPushButton::setEnabled);
}

// Buttons are parented to the panel, which owns and deletes them; the object name lets them be
// looked up by name.
QPushButton* BootLoaderPanel::addButton(const QString& text, const char* objectName)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QLatin1StringView(objectName));
    return button;
}

void BootLoaderPanel::buildLayout()
{
    // While an operation runs, everything but the progress bar and the Stop button is locked: the controls
    // sit in two containers that lock as one, above and below the progress row.
    auto* rows = new QVBoxLayout(this);
    upperControls = new QWidget(this);
    auto* upperRows = new QVBoxLayout(upperControls);
    upperRows->setContentsMargins(0, 0, 0, 0);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(loadFileButton);
    fileRow->addSpacing(24);
    fileRow->addWidget(fileLabel, 1);
    fileRow->addWidget(switchToLoaderButton);
    upperRows->addLayout(fileRow);
    upperRows->addWidget(partialImageNotice);

    auto* programRow = new QHBoxLayout;
    programRow->addWidget(programFlashButton);
    programRow->addStretch(1);
    programRow->addWidget(rebootDeviceButton);
    upperRows->addLayout(programRow);

    auto* verifyRow = new QHBoxLayout;
    verifyRow->addWidget(verifyFlashButton);
    verifyRow->addWidget(bootLoaderNotice);
    verifyRow->addStretch(1);
    upperRows->addLayout(verifyRow);
    rows->addWidget(upperControls);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progressBar, 1);
    progressRow->addWidget(stopButton);
    // The address field sits in the progress row, outside both containers, so setLocked has to
    // lock it on its own.
    progressRow->addWidget(addressField);
    rows->addLayout(progressRow);

    lowerControls = new QWidget(this);
    auto* actionRow = new QHBoxLayout(lowerControls);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addWidget(fpgaFastProgButton);
    actionRow->addWidget(fpgaSlowProgButton);
    actionRow->addWidget(enableStandaloneButton);
    actionRow->addStretch(1);
    actionRow->addWidget(setNewIpButton);
    rows->addWidget(lowerControls);

    // The trailing stretch keeps the rows at the top when the tab is taller than they need.
    rows->addStretch(1);
}

void BootLoaderPanel::setLocked(bool locked)
{
    upperControls->setEnabled(!locked);
    lowerControls->setEnabled(!locked);
    addressField->setEnabled(!locked);
}

void BootLoaderPanel::tellStopped(const QString& operation, const QString& state, const Outcome& outcome)
{
    // For example, programming stopped after 12 of 40 blocks reads "Programming stopped after
    // block 12 of 40: the board stays in its boot loader; program it again."
    UserDialogs::warning(
        this, QString(),
        QStringLiteral("%1 stopped after block %2 of %3: %4")
            .arg(operation, QString::number(outcome.blocksDone), QString::number(outcome.blocksTotal), state));
}

void BootLoaderPanel::setController(KRVController* newController)
{
    // The old controller is disconnected first, so its signals no longer reach this panel's
    // widgets.
    if (controller)
        disconnectController();
    controller = newController;
    // A new binding clears the missing flag and the partial-image notice; setBoardMissing or
    // showPartialImageNotice must be called afterwards to show either state for the new board.
    boardMissing = false;
    partialImageNotice->hide();
    // Verify stays visible while nothing is bound and is hidden only for a controller whose
    // supportsVerify is false.
    verifyFlashButton->setVisible(!controller || controller->supportsVerify());
    if (controller)
        connectController();
}

void BootLoaderPanel::connectController()
{
    connect(controller, &KRVController::progressRangeChanged, progressBar, &QProgressBar::setMaximum);
    connect(controller, &KRVController::progressValueChanged, progressBar, &QProgressBar::setValue);
    // The pulse only resets the bar to its minimum. The lambda has progressBar as its context, so
    // it goes away when the bar is deleted or when disconnectController drops that receiver.
    connect(controller, &KRVController::progressPulse, progressBar,
            [bar = progressBar] { bar->setValue(bar->minimum()); });
    // The controller's firmware description replaces the file label text, the same label that
    // showImageDescription sets.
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
    // In the boot loader (enabled true), the firmware buttons and the boot loader notice come on,
    // and Enable Standalone and Switch To Loader go off; in firmware mode it is the other way
    // round.
    for (QPushButton* button : {loadFileButton, verifyFlashButton, programFlashButton, rebootDeviceButton})
        button->setEnabled(enabled);
    bootLoaderNotice->setVisible(enabled);
    enableStandaloneButton->setEnabled(!enabled);
    switchToLoaderButton->setEnabled(!enabled);
    // Leaving the boot loader resets the address field and disables the FPGA buttons. With a
    // controller bound, the lines below enable the FPGA buttons again, so this disabling only
    // lasts while nothing is bound.
    if (!enabled) {
        addressField->setText(QStringLiteral("0.0.0.0"));
        fpgaFastProgButton->setEnabled(false);
        fpgaSlowProgButton->setEnabled(false);
    }
    // With nothing bound, the two mode-switch buttons stay off whatever the mode.
    if (!controller) {
        switchToLoaderButton->setEnabled(false);
        enableStandaloneButton->setEnabled(false);
        return;
    }
    fpgaFastProgButton->setEnabled(true);
    fpgaSlowProgButton->setEnabled(true);
    // The field shows the bound board's current address, ready to be edited for Set New IP Addr.
    addressField->setText(QString::fromStdString(ipv4::format(controller->boardAddress())));
    // A mode report arriving after the board went missing would otherwise re-enable its buttons,
    // so the missing state is applied again on top.
    if (boardMissing)
        setBoardMissing();
}

void BootLoaderPanel::setBoardMissing()
{
    boardMissing = true;
    // Load File and Set New IP Addr are left as they are.
    for (QPushButton* button : {programFlashButton, verifyFlashButton, switchToLoaderButton, rebootDeviceButton,
                                fpgaFastProgButton, fpgaSlowProgButton, enableStandaloneButton})
        button->setEnabled(false);
}

void BootLoaderPanel::showPartialImageNotice(bool shown)
{
    partialImageNotice->setVisible(shown);
}

void BootLoaderPanel::setMeridianixOpEnabled(bool enabled)
{
    // This signal can switch the FPGA and standalone buttons off again after setFirmwareOpEnabled
    // has turned them on.
    fpgaFastProgButton->setEnabled(enabled);
    fpgaSlowProgButton->setEnabled(enabled);
    enableStandaloneButton->setEnabled(enabled);
}

QString BootLoaderPanel::chooseFile(const QString& filter)
{
    // An empty path means the user cancelled, and every caller returns on it.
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
    // The path is captured as a std::string copy, so the operation still has it after the click
    // handler returns.
    runner.startOn(*controller,
                   [file = path.toStdString()](KRVController& board) { return board.loadFirmwareFile(file); });
}

void BootLoaderPanel::onProgramFlashClicked()
{
    if (!controller) {
        UserDialogs::warning(
            this, QString(),
            QStringLiteral("IP Address not available.\nPlease Click on 'Search Device' to find IP address"));
        return;
    }
    runner.startOn(
        *controller, [](KRVController& board) { return board.programFlash(); },
        [this](const Outcome& outcome) {
            if (outcome.kind == Outcome::Kind::Stopped)
                tellStopped(QStringLiteral("Programming"),
                            QStringLiteral("the board stays in its boot loader; program it again."), outcome);
        },
        OperationRunner::Stop::Offered);
}

void BootLoaderPanel::onVerifyFlashClicked()
{
    // Unlike the other board actions, Verify with nothing bound returns without a warning.
    if (!controller)
        return;
    runner.startOn(
        *controller, [](KRVController& board) { return board.verifyFlash(); },
        [this](const Outcome& outcome) {
            // Only Verify confirms success in a message box; outcomes other than Done and Stopped
            // get no message here.
            if (outcome.kind == Outcome::Kind::Done)
                UserDialogs::information(this, QString(), QStringLiteral("SUCCESS: Verification Complete"));
            else if (outcome.kind == Outcome::Kind::Stopped)
                tellStopped(QStringLiteral("Verification"), QStringLiteral("the flash was not verified."), outcome);
        },
        OperationRunner::Stop::Offered);
}

// Callers check that a controller is bound before calling; targetCode chooses which FPGA path the
// board takes.
void BootLoaderPanel::programFpga(quint32 targetCode, const QString& filter)
{
    const QString path = chooseFile(filter);
    if (path.isEmpty())
        return;
    runner.startOn(
        *controller,
        [targetCode, file = path.toStdString()](KRVController& board) { return board.programFpga(targetCode, file); },
        [this](const Outcome& outcome) {
            if (outcome.kind == Outcome::Kind::Stopped)
                tellStopped(QStringLiteral("FPGA programming"),
                            QStringLiteral("the FPGA holds part of the file; program it again."), outcome);
        },
        OperationRunner::Stop::Offered);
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
        runner.startOn(*controller, [](KRVController& board) { return board.saveConfigToFlash(); });
}

void BootLoaderPanel::onSetNewIpClicked()
{
    // The typed address is checked before anything else, whether or not a board is bound, and a
    // refused text is reported in the checker's own wording.
    const NewAddress typed = checkNewAddress(addressField->text());
    if (!typed.accepted()) {
        UserDialogs::warning(this, kInvalidAddressTitle, typed.refusalText());
        return;
    }
    // The normalised text, not the raw field, is what goes to the board or boards.
    const std::string normalised = typed.text();
    if (controller) {
        // The controller reports success and failure itself.
        runner.startOn(*controller, [normalised](KRVController& board) { return board.setIpAddress(normalised); });
        return;
    }
    // With nothing bound, the address goes to every board on the network, so the user must confirm
    // first.
    if (!UserDialogs::confirm(UserDialogs::Question::ChangeAllAddresses, this, QString(),
                              QStringLiteral("Are you sure you want to change IP addresses of ALL Korvane Devices "
                                             "(ZELTAs and SKORAs) on the network?")))
        return;
    // start, unlike startOn, ties the operation to no controller.
    runner.start([normalised] { return setIpOfAllDevices(normalised); },
                 [this](const Outcome& outcome) {
                     if (outcome.kind != Outcome::Kind::Unconfirmed)
                         return; // nothing went out, and the user has been told why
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
    // Reboot and Switch To Loader both warn instead of running when nothing is bound.
    runner.startOn(*controller, [](KRVController& board) { return board.rebootDevice(); });
}

void BootLoaderPanel::onSwitchToLoaderClicked()
{
    if (!controller) {
        UserDialogs::warning(
            this, QString(),
            QStringLiteral("Board IP Address not available.\nPlease Click on 'Search Device' to find IP address"));
        return;
    }
    runner.startOn(*controller, [](KRVController& board) { return board.switchToLoader(); });
}

void BootLoaderPanel::showImageDescription(const QString& text)
{
    // Another window's image description replaces the label text, and a later firmwareInfoChanged
    // from the controller replaces it in turn.
    fileLabel->setText(text);
}

} // namespace krv
