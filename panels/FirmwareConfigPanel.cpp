/*
 * Shows a board's firmware configuration, made of one pin word per named pin and a list of on/off
 * variables, lets the user edit it, and sends it back. refresh disables the panel and asks the
 * bound controller for the configuration; onFirmwareConfigReceived fills inputPins, variableValues
 * and variableKinds and enables the panel again. The editors hold only the current row: moving to
 * another pin or variable first stores the editor into the row being left. Download forces that
 * store for both editors before copying the values into one write. setLocked and waitingForConfig
 * together decide whether the panel is enabled.
 */
#include "panels/FirmwareConfigPanel.h"

#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "protocol/FirmwareConfigPacket.h"
#include "protocol/TypedNumber.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

namespace krv {

namespace {

using fwconfig::kActiveLowBit;
using fwconfig::kPinNumberMask;
using fwconfig::kUnassignedPin;
// Valid pin numbers run from 0 to 63, and storePinField refuses anything else.
constexpr int kPinNumbers = 64;

} // namespace

FirmwareConfigPanel::FirmwareConfigPanel(OperationRunner& runner, QWidget* parent) : QWidget(parent), runner(runner)
{
    setObjectName(QStringLiteral("firmwareConfigPanel"));

    auto* pinsBox = new QGroupBox(QStringLiteral("Firmware Pins"), this);
    pinsBox->setObjectName(QStringLiteral("firmwarePinsBox"));
    auto* pinsLayout = new QGridLayout(pinsBox);
    pinList = new QListWidget(pinsBox);
    pinList->setObjectName(QStringLiteral("pinList"));
    pinList->setSelectionMode(QAbstractItemView::SingleSelection);
    pinEdit = new QLineEdit(pinsBox);
    pinEdit->setObjectName(QStringLiteral("pinEdit"));
    activeLowCheck = new QCheckBox(QStringLiteral("Active Low"), pinsBox);
    activeLowCheck->setObjectName(QStringLiteral("activeLowCheck"));
    activeLowCheck->setChecked(false);
    pinsLayout->addWidget(pinList, 0, 0, 1, 2);
    pinsLayout->addWidget(new QLabel(QStringLiteral("Pin:"), pinsBox), 1, 0);
    pinsLayout->addWidget(pinEdit, 1, 1);
    pinsLayout->addWidget(activeLowCheck, 2, 0, 1, 2);

    auto* variablesBox = new QGroupBox(QStringLiteral("Firmware Variables"), this);
    variablesBox->setObjectName(QStringLiteral("firmwareVariablesBox"));
    auto* variablesLayout = new QGridLayout(variablesBox);
    variableTable = new QTableWidget(0, 2, variablesBox);
    variableTable->setObjectName(QStringLiteral("variableTable"));
    variableTable->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    variableTable->horizontalHeader()->setStretchLastSection(true);
    variableTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    variableTable->setSelectionMode(QAbstractItemView::SingleSelection);
    variableTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    variableTable->verticalHeader()->hide();
    valueEdit = new QLineEdit(variablesBox);
    valueEdit->setObjectName(QStringLiteral("valueEdit"));
    enabledCheck = new QCheckBox(QStringLiteral("Enabled"), variablesBox);
    enabledCheck->setObjectName(QStringLiteral("enabledCheck"));
    enabledCheck->setChecked(false);
    variablesLayout->addWidget(variableTable, 0, 0, 1, 2);
    variablesLayout->addWidget(new QLabel(QStringLiteral("Value:"), variablesBox), 1, 0);
    variablesLayout->addWidget(valueEdit, 1, 1);
    // Both editors share the cell beside "Value:"; only one is shown at a time, chosen by the
    // row's kind.
    variablesLayout->addWidget(enabledCheck, 1, 1);
    // No variable is current yet, so both editors start hidden.
    hideVariableEditors();

    downloadButton = new QPushButton(QStringLiteral("Download"), this);
    downloadButton->setObjectName(QStringLiteral("downloadButton"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(pinsBox, 0, 0);
    layout->addWidget(variablesBox, 0, 1);
    layout->addWidget(downloadButton, 1, 1, Qt::AlignRight);
    layout->setColumnStretch(1, 1);

    connect(downloadButton, &QPushButton::clicked, this, &FirmwareConfigPanel::onDownloadClicked);
    connect(pinList, &QListWidget::currentItemChanged, this, &FirmwareConfigPanel::onPinsCurrentItemChanged);
    connect(variableTable, &QTableWidget::currentCellChanged, this,
            &FirmwareConfigPanel::onVariablesCurrentCellChanged);

    const QStringList pinNames{QStringLiteral("IN_EStop1"), QStringLiteral("IN_EStop2"), QStringLiteral("IN_KeyLock"),
                               QStringLiteral("OUT_AuxCPULED"), QStringLiteral("OUT_AuxErrorLED")};
    pinList->addItems(pinNames);
    const QFontMetrics metrics(pinList->font());
    int widestName = 0;
    for (const QString& name : pinNames)
        widestName = qMax(widestName, metrics.horizontalAdvance(name));
    // The list is just wide enough for the widest name: the frame and one '0' width of padding on
    // each side, plus room for a vertical scroll bar.
    pinList->setMaximumWidth(2 * (pinList->frameWidth() + metrics.horizontalAdvance(QLatin1Char('0'))) +
                             pinList->verticalScrollBar()->sizeHint().width() + widestName);
    pinEdit->setMaximumWidth(metrics.horizontalAdvance(QStringLiteral("000000")));

    // Every pin starts unassigned until a configuration arrives.
    inputPins = QList<WORD>(kPinCount, kUnassignedPin);
}

void FirmwareConfigPanel::setController(KRVController* newController)
{
    if (controller)
        disconnect(controller, nullptr, this, nullptr);
    controller = newController;
    if (controller)
        connect(controller, &KRVController::firmwareConfigReceived, this,
                &FirmwareConfigPanel::onFirmwareConfigReceived);
}

void FirmwareConfigPanel::setLocked(bool isLocked)
{
    locked = isLocked;
    updateEnabled();
}

void FirmwareConfigPanel::updateEnabled()
{
    // Either reason disables the whole panel: an operation is running, or a requested
    // configuration has not yet arrived.
    setEnabled(!locked && !waitingForConfig);
}

void FirmwareConfigPanel::refresh()
{
    // Without a controller, nothing is requested and the panel stays disabled until a
    // configuration arrives.
    waitingForConfig = true;
    updateEnabled();
    if (controller) // a configuration that arrives enables the panel again
        runner.startOn(*controller, [](KRVController& board) { return board.requestFirmwareConfig(); });
}

void FirmwareConfigPanel::storePinField(int row)
{
    // Rows outside the pin list are ignored; the text is trimmed, so surrounding spaces do not
    // matter.
    if (row < 0 || row >= kPinCount)
        return;
    const QString text = pinEdit->text().trimmed();
    const qint64 number = readLeadingNumber(text);
    // "00" and "-0" read as 0 too, but only a plain 0 means pin 0: anything else is no pin at all.
    const bool valid = (number >= 1 && number < kPinNumbers) || (number == 0 && text == u"0");
    // For example, text 12 with Active Low checked stores 12 with the active-low bit set, while
    // text 64 or abc stores kUnassignedPin whatever the check box says.
    if (!valid)
        inputPins[row] = kUnassignedPin;
    else
        inputPins[row] = WORD(number) | (activeLowCheck->isChecked() ? kActiveLowBit : 0);
}

void FirmwareConfigPanel::showPin(int row)
{
    const WORD word = inputPins.at(row);
    // A masked number of 64 or more shows as -1, which storePinField reads back as no pin; the
    // active-low box follows the bit alone.
    const int number = word & kPinNumberMask;
    pinEdit->setText(number < kPinNumbers ? QString::number(number) : QStringLiteral("-1"));
    activeLowCheck->setChecked((word & kActiveLowBit) != 0);
}

void FirmwareConfigPanel::onPinsCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    // The pin being left is stored before the new one is shown; previous is null on the first
    // selection.
    if (previous)
        storePinField(pinList->row(previous));
    if (!current)
        return;
    const int row = pinList->row(current);
    if (row < 0 || row >= kPinCount)
        return;
    showPin(row);
}

bool FirmwareConfigPanel::isCheckBoxKind(int row) const
{
    // Kind 0 edits as a number field; any other kind, and any row that has no kind, edits as a
    // check box.
    return row >= variableKinds.size() || variableKinds.at(row) != 0;
}

void FirmwareConfigPanel::storeVariableEditor(int row)
{
    if (row < 0 || row >= variableCount)
        return;
    if (isCheckBoxKind(row))
        variableValues[size_t(row)] = enabledCheck->isChecked() ? 1 : 0;
    else
        variableValues[size_t(row)] = readLeadingNumber(valueEdit->text().trimmed()) != 0 ? 1 : 0;
}

void FirmwareConfigPanel::hideVariableEditors()
{
    valueEdit->setEnabled(false);
    valueEdit->hide();
    enabledCheck->setEnabled(false);
    enabledCheck->hide();
}

void FirmwareConfigPanel::onVariablesCurrentCellChanged(int currentRow, int /*currentColumn*/, int previousRow,
                                                        int /*previousColumn*/)
{
    // previousRow may be -1, which storeVariableEditor ignores.
    storeVariableEditor(previousRow);
    if (currentRow < 0 || currentRow >= variableCount) {
        hideVariableEditors();
        return;
    }
    const bool value = variableValues[size_t(currentRow)] != 0;
    if (isCheckBoxKind(currentRow)) {
        enabledCheck->setChecked(value);
        enabledCheck->setEnabled(true);
        enabledCheck->show();
        valueEdit->setEnabled(false);
        valueEdit->hide();
    } else {
        valueEdit->setText(value ? QStringLiteral("1") : QStringLiteral("0"));
        valueEdit->setEnabled(true);
        valueEdit->show();
        enabledCheck->setEnabled(false);
        enabledCheck->hide();
    }
}

void FirmwareConfigPanel::onFirmwareConfigReceived(QList<WORD> receivedPins, QList<FirmwareConfigVariable> variables)
{
    // A shorter pin list from the board leaves the remaining pins as they were, and a longer one
    // is cut to kPinCount.
    const int pinCount = qMin(int(receivedPins.size()), kPinCount);
    for (int i = 0; i < pinCount; ++i)
        inputPins[i] = receivedPins.at(i);
    // The pin that is being edited now shows what the board has, not what the last board had: otherwise the
    // next move or Download would write the stale text over the word just received.
    const int currentPin = pinList->currentRow();
    if (currentPin >= 0 && currentPin < pinCount)
        showPin(currentPin);

    // Emptying the table lets go of the current cell, which stores the editor into the old values; the
    // new values are set after that.
    variableTable->setRowCount(0);
    variableKinds.clear();
    variableCount = 0;
    // At most kMaxVariables rows are kept; any further variables from the board are dropped.
    const int count = qMin(int(variables.size()), kMaxVariables);
    variableTable->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const FirmwareConfigVariable& variable = variables.at(i);
        variableTable->setItem(i, 0, new QTableWidgetItem(variable.name));
        variableTable->setItem(i, 1, new QTableWidgetItem(variable.description));
        variableValues[size_t(i)] = variable.value ? 1 : 0;
        variableKinds.append(variable.kind ? 1 : 0);
        ++variableCount;
    }
    // No row is current after the rebuild, so both editors stay hidden until one is chosen.
    hideVariableEditors();
    waitingForConfig = false;
    updateEnabled();
}

void FirmwareConfigPanel::onDownloadClicked()
{
    pinList->setCurrentItem(nullptr);      // stores the pin field into the pin that was current
    variableTable->setCurrentCell(-1, -1); // stores the variable editor and hides it
    // The stores happen even with nothing bound; without a controller, nothing is sent.
    if (!controller)
        return;
    QList<bool> values;
    for (const quint8 value : variableValues)
        values.append(value != 0);
    // Pins and values are copied into the operation at click time, so edits made while it runs do
    // not change what is written.
    runner.startOn(*controller, [pins = inputPins, values](KRVController& board) {
        return board.writeFirmwareConfig(pins, values);
    });
}

} // namespace krv
