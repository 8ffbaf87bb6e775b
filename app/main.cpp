// KRV Device Manager: finds the maker's network boards and programs, configures and watches them.

#include "app/ApplicationSetup.h"
#include "app/GuiUserDialogs.h"
#include "app/GuiWaitCursor.h"
#include "app/MainWindow.h"
#include "app/StartupText.h"
#include "comm/KRVController.h"
#include "comm/Platform.h"
#include "firewall/Firewall.h"
#include "seams/MainThreadDialogs.h"

#include <QApplication>
#include <QTimer>

using namespace krv;

int main(int argc, char* argv[])
{
    // Answered before the application object exists: it would need a display and open the window.
    const QString startupAnswer = startupText(argc, argv);
    if (!startupAnswer.isEmpty()) {
        showStartupText(startupAnswer);
        return 0;
    }

    QApplication app(argc, argv);
    setUpDesktopApplication(app);

    // The elevated second instance only adds the firewall rule: no window, no networking.
    int firewallExitCode = 0;
    if (HandleFirewallCommandLine(firewallExitCode))
        return firewallExitCode;

    // Device operations run on a worker thread; their boxes are shown on this one.
    GuiUserDialogs widgetDialogs;
    MainThreadDialogs dialogs(widgetDialogs);
    const UserDialogsOverride dialogsInstalled(dialogs);
    GuiWaitCursor waitCursor;
    WaitCursor::installBackend(&waitCursor);
    KRVController::registerMetaTypes();

    if (!platform::startNetworking()) {
        UserDialogs::critical(nullptr, QStringLiteral("KRV Device Manager"),
                              QStringLiteral("Failed to initialize networking (WSAStartup)."), UserDialogs::Ok);
        return 1;
    }

    int result = 0;
    {
        // Destroyed before networking stops: it deletes the selected board's controller and its socket.
        MainWindow window(nullptr);
        window.show();
        QTimer::singleShot(500, &window, StartFirewallCheck);
        result = QApplication::exec();
    }
    platform::stopNetworking();
    WaitCursor::installBackend(nullptr);
    return result;
}
