#include "seams/Logging.h"

namespace krv {

Q_LOGGING_CATEGORY(lcComm, "krv.comm")
Q_LOGGING_CATEGORY(lcFirewall, "krv.firewall")
Q_LOGGING_CATEGORY(lcSim, "krv.sim")
Q_LOGGING_CATEGORY(lcUi, "krv.ui")

} // namespace krv
