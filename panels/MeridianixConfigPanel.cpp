#include "panels/MeridianixConfigPanel.h"

namespace krv {

MeridianixConfigPanel::MeridianixConfigPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("meridianixConfigPanel"));
}

void MeridianixConfigPanel::setController(KRVController* newController)
{
    controller = newController;
}

void MeridianixConfigPanel::refresh() {}

} // namespace krv
