/*
 * Lets a URL go to the opener only when it starts with one of four scheme prefixes and the next
 * character is an ASCII letter, digit or underscore.
 */
#include "facilities/opener_rule.h"

#include <array>

namespace helmbay::facilities {

bool openerAccepts(const QString& url) {
    static const std::array<QString, 4> kPrefixes = {
        QStringLiteral("mailto:"), QStringLiteral("tel:"), QStringLiteral("http://"),
        QStringLiteral("https://")};
    for (const QString& prefix : kPrefixes) {
        if (url.startsWith(prefix) && url.size() > prefix.size()) {
            const QChar c = url.at(prefix.size());
            const char16_t u = c.unicode();
            return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                   u == '_';
        }
    }
    return false;
}

}  // namespace helmbay::facilities
