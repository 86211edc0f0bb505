#pragma once

#include <QString>

namespace helmbay::text {

// Whether the text is one or more of the ASCII digits 0-9 and nothing else: no sign, no space,
// none of the other Unicode digits that QChar::isDigit() accepts.
inline bool isAsciiDigits(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

}  // namespace helmbay::text
