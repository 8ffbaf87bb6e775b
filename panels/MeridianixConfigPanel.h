#pragma once

#include <QWidget>

namespace krv {

class KRVController;

// The configuration tab for the gateway's network mask, gateway address and gateway mode. Holds a non-owning pointer to the selected board's controller.
class MeridianixConfigPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MeridianixConfigPanel(QWidget* parent = nullptr);

    // Binds the panel to a board's controller; null unbinds it.
    void setController(KRVController* controller);
    KRVController* boundController() const { return controller; }
    // Reloads the configuration from the bound controller.
    void refresh();

private:
    KRVController* controller = nullptr;
};

} // namespace krv
