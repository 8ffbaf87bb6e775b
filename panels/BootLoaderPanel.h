#pragma once

#include <QWidget>

namespace krv {

class KRVController;

// The "Boot Loader" tab: firmware files, flash and FPGA programming, boot loader control and IP addresses
// of the selected board. Holds a non-owning pointer to the selected board's controller.
class BootLoaderPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BootLoaderPanel(QWidget* parent = nullptr);

    // Binds the panel to a board's controller; null unbinds it.
    void setController(KRVController* controller);
    KRVController* boundController() const { return controller; }

public slots:
    void setFirmwareOpEnabled(bool enabled);
    void setMeridianixOpEnabled(bool enabled);

private:
    KRVController* controller = nullptr;
};

} // namespace krv
