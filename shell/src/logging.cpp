/*
 * Defines category app_lib, with information-level messages and above enabled by default.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(appLib, "app_lib", QtInfoMsg)
