/*
 * Supplies the build-defined version string; building without HELMBAY_APP_VERSION stops
 * compilation.
 */
#include "app_version.h"

#ifndef HELMBAY_APP_VERSION
#error "HELMBAY_APP_VERSION must name the version this executable is built as"
#endif

namespace helmbay {

QString appVersion() { return QStringLiteral(HELMBAY_APP_VERSION); }

}  // namespace helmbay
