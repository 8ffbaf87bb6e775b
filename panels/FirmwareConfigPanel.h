#pragma once

#include "protocol/FirmwareConfigVariable.h"

#include <QList>
#include <QWidget>

#include <array>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;

namespace krv {

class KRVController;
class OperationRunner;

// The configuration tab of a ZELTA or generic board: assigns the board's five special-purpose firmware pins
// (emergency stops, key lock, status LEDs) and switches its firmware options, then sends everything back
// with Download. Holds an editable copy of the last configuration received and a non-owning pointer to the
// selected board's controller.
class FirmwareConfigPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPinCount = 5;
    static constexpr int kMaxVariables = 10;

    // Device operations run through `runner`, which outlives the panel.
    explicit FirmwareConfigPanel(OperationRunner& runner, QWidget* parent = nullptr);

    // Binds the panel to a board's controller; null unbinds it.
    void setController(KRVController* controller);
    KRVController* boundController() const { return controller; }
    // Disables the panel and asks the bound controller for its configuration; the panel comes back when
    // one arrives.
    void refresh();
    // Locks the panel while an operation runs; unlocked, it is enabled unless it still waits for a
    // configuration.
    void setLocked(bool locked);

private slots:
    void onDownloadClicked();
    void onPinsCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onVariablesCurrentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void onFirmwareConfigReceived(QList<WORD> inputPins, QList<FirmwareConfigVariable> variables);

private:
    void updateEnabled();
    void storePinField(int row);
    void showPin(int row);
    void storeVariableEditor(int row);
    bool isCheckBoxKind(int row) const;
    void hideVariableEditors();

    OperationRunner& runner;
    KRVController* controller = nullptr;
    bool locked = false;
    bool waitingForConfig = false;
    QList<WORD> inputPins;                              // one word per pin, in list order
    std::array<quint8, kMaxVariables> variableValues{}; // 0 or 1 per variable
    QList<quint8> variableKinds;                        // non-zero: check box; 0: number
    int variableCount = 0;

    QListWidget* pinList = nullptr;
    QLineEdit* pinEdit = nullptr;
    QCheckBox* activeLowCheck = nullptr;
    QTableWidget* variableTable = nullptr;
    QLineEdit* valueEdit = nullptr;
    QCheckBox* enabledCheck = nullptr;
    QPushButton* downloadButton = nullptr;
};

} // namespace krv
