#include "panels/FirmwareConfigPanel.h"

namespace krv {

FirmwareConfigPanel::FirmwareConfigPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("firmwareConfigPanel"));
}

void FirmwareConfigPanel::setController(KRVController* newController)
{
    controller = newController;
}

void FirmwareConfigPanel::refresh() {}

} // namespace krv
