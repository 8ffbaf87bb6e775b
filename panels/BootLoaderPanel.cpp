#include "panels/BootLoaderPanel.h"

namespace krv {

BootLoaderPanel::BootLoaderPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bootLoaderPanel"));
}

void BootLoaderPanel::setController(KRVController* newController)
{
    controller = newController;
}

void BootLoaderPanel::setFirmwareOpEnabled(bool /*enabled*/) {}

void BootLoaderPanel::setMeridianixOpEnabled(bool /*enabled*/) {}

} // namespace krv
