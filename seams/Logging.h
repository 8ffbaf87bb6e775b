/*
 * Declares the logging categories defined in Logging.cpp, for use across the program.
 */
#pragma once

#include <QLoggingCategory>

namespace krv {

Q_DECLARE_LOGGING_CATEGORY(lcComm)
Q_DECLARE_LOGGING_CATEGORY(lcFirewall)
Q_DECLARE_LOGGING_CATEGORY(lcSim)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

} // namespace krv
