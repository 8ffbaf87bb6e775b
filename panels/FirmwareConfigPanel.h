#pragma once

#include <QWidget>

namespace krv {

class KRVController;

// The configuration tab for a ZELTA or generic board's firmware pins and options. Holds a non-owning pointer to the selected board's controller.
class FirmwareConfigPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FirmwareConfigPanel(QWidget* parent = nullptr);

    // Binds the panel to a board's controller; null unbinds it.
    void setController(KRVController* controller);
    KRVController* boundController() const { return controller; }
    // Reloads the configuration from the bound controller.
    void refresh();

private:
    KRVController* controller = nullptr;
};

} // namespace krv
