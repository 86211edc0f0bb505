#pragma once

#include <QLoggingCategory>

// The Shell's own records: information level and above, category "app_lib".
Q_DECLARE_LOGGING_CATEGORY(appLib)
