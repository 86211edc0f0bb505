#pragma once

#include <QString>

namespace helmbay::facilities {

// The opener takes only "mailto:", "tel:", "http://" or "https://" followed by at least one
// letter, digit or underscore.
bool openerAccepts(const QString& url);

}  // namespace helmbay::facilities
