#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace krv {

class KRVController;
class OperationRunner;
struct Outcome;

// The "Boot Loader" tab: loads firmware files into the selected board's controller, programs and verifies
// its flash and FPGA, restarts it into its boot loader or its firmware, and assigns IP addresses to one board
// or, with none selected, to all of them. It talks to no board itself: every action is one controller call,
// and progress comes back through the controller's signals.
class BootLoaderPanel : public QWidget
{
    Q_OBJECT

public:
    // Device operations run through `runner`, which outlives the panel.
    explicit BootLoaderPanel(OperationRunner& runner, QWidget* parent = nullptr);

    // Binds the panel to a board's controller (not owned); null unbinds it.
    void setController(KRVController* controller);
    // Locks every control but the progress bar and the Stop button while an operation runs.
    void setLocked(bool locked);
    // The bound board stopped answering: the buttons that need a present board stay disabled until another
    // board (or the same one again) is bound.
    void setBoardMissing();
    // Shows or hides the notice that the bound board may hold a partial image.
    void showPartialImageNotice(bool shown);
    // Describes the application's loaded image when another window loaded it (the file label).
    void showImageDescription(const QString& text);

public slots:
    // Enabled while the board runs its boot loader: the firmware operations apply then.
    void setFirmwareOpEnabled(bool enabled);
    void setMeridianixOpEnabled(bool enabled);

private slots:
    void onLoadFileClicked();
    void onProgramFlashClicked();
    void onVerifyFlashClicked();
    void onFpgaFastProgClicked();
    void onFpgaSlowProgClicked();
    void onEnableStandaloneClicked();
    void onSetNewIpClicked();
    void onRebootDeviceClicked();
    void onSwitchToLoaderClicked();

private:
    QPushButton* addButton(const QString& text, const char* objectName);
    void buildLayout();
    void connectController();
    void disconnectController();
    QString chooseFile(const QString& filter);
    void programFpga(quint32 targetCode, const QString& filter);
    // Tells the user, in one box, the block a stopped operation reached and the state it left the board in.
    void tellStopped(const QString& operation, const QString& state, const Outcome& outcome);

    OperationRunner& runner;
    KRVController* controller = nullptr;

    QPushButton* loadFileButton = nullptr;
    QLabel* fileLabel = nullptr;
    QPushButton* programFlashButton = nullptr;
    QPushButton* verifyFlashButton = nullptr;
    QPushButton* switchToLoaderButton = nullptr;
    QPushButton* rebootDeviceButton = nullptr;
    QLabel* bootLoaderNotice = nullptr;
    QLabel* partialImageNotice = nullptr;
    bool boardMissing = false;
    QProgressBar* progressBar = nullptr;
    QPushButton* stopButton = nullptr;
    QWidget* upperControls = nullptr;
    QWidget* lowerControls = nullptr;
    QLineEdit* addressField = nullptr;
    QPushButton* fpgaFastProgButton = nullptr;
    QPushButton* fpgaSlowProgButton = nullptr;
    QPushButton* enableStandaloneButton = nullptr;
    QPushButton* setNewIpButton = nullptr;
};

} // namespace krv
