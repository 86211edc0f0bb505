#pragma once

#include <QString>

namespace helmbay {

// This program's version. It lives in a translation unit of its own (app_version.cpp, compiled
// per executable with HELMBAY_APP_VERSION), so that builds of another version recompile only it.
QString appVersion();

}  // namespace helmbay
