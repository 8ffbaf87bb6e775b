#pragma once

#include "protocol/FirmwareConfigVariable.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace krv {

class KRVController;
class OperationRunner;

// The configuration tab of a gateway: its network mask, gateway address and gateway mode. Shows what the
// board last reported and sends each setting on its own button; the board's answers are reported by the
// controller. Holds a non-owning pointer to the selected gateway's controller and no copy of its settings.
class MeridianixConfigPanel : public QWidget
{
    Q_OBJECT

public:
    // Entries of the value list that Update Device passes on: the gateway mode first, the rest 0.
    static constexpr int kMaxVariables = 10;

    // Device operations run through `runner`, which outlives the panel.
    explicit MeridianixConfigPanel(OperationRunner& runner, QWidget* parent = nullptr);

    // Binds the panel to a board's controller; null unbinds it.
    void setController(KRVController* controller);
    KRVController* boundController() const { return controller; }
    // Asks the bound controller for the network settings, then for the gateway mode. Fields that get no
    // answer keep what they show.
    void refresh();
    // Locks the panel while an operation runs.
    void setLocked(bool locked) { setEnabled(!locked); }

private slots:
    void onSetIpMaskButtonClicked();
    void onSetIpGatewayButtonClicked();
    void onUpdateDeviceButtonClicked();
    void onNwConfigReceived(DWORD mask, DWORD gateway);
    void onFirmwareConfigReceived(QList<WORD> inputPins, QList<FirmwareConfigVariable> variables);

private:
    OperationRunner& runner;
    KRVController* controller = nullptr;

    QLineEdit* maskEdit = nullptr;
    QPushButton* setIpMaskButton = nullptr;
    QLineEdit* gatewayEdit = nullptr;
    QPushButton* setGatewayButton = nullptr;
    QCheckBox* gatewayModeCheck = nullptr;
    QPushButton* updateDeviceButton = nullptr;
};

} // namespace krv
