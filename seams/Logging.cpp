#include "seams/Logging.h"

namespace krv {

// The wire trace is for whoever asks for it: QT_LOGGING_RULES="krv.comm.debug=true".
Q_LOGGING_CATEGORY(lcComm, "krv.comm", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFirewall, "krv.firewall")
Q_LOGGING_CATEGORY(lcSim, "krv.sim")
Q_LOGGING_CATEGORY(lcUi, "krv.ui")

} // namespace krv
