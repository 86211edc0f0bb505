/*
 * Converts between instants in milliseconds and the fixed UTC+7 service calendar, and parses and
 * formats clock times and ISO-8601 stamps. Each conversion shifts by kServiceOffsetMs and then
 * reads or builds the date in UTC, so no time-zone rules are consulted.
 */
#include "world/service_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <iterator>

namespace sim::world {

QDate serviceDate(qint64 ms) {
    // e.g. 17:00 UTC on one day is 00:00 at UTC+7, so it already belongs to the next service date.
    return QDateTime::fromMSecsSinceEpoch(ms + kServiceOffsetMs, Qt::UTC).date();
}

qint64 serviceMidnight(const QDate& date) {
    return QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - kServiceOffsetMs;
}

// dayOfWeek is 1 for Monday, so a Thursday (4) moves back three days.
QDate serviceWeekMonday(const QDate& date) { return date.addDays(1 - date.dayOfWeek()); }

qint64 serviceInstant(const QDate& date, int minuteOfDay) {
    // minuteOfDay 1440 gives the next date's midnight.
    return serviceMidnight(date) + qint64(minuteOfDay) * 60'000;
}

std::optional<int> parseClock(const QString& text) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("([01]\\d|2[0-3]):([0-5]\\d)")));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // e.g. "07:30" gives 450; "7:30" and "24:00" do not match.
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

QString formatClock(int minuteOfDay) {
    // Every slot of every week answer passes through here: the usual range without QString::arg.
    if (minuteOfDay >= 0 && minuteOfDay < 100 * 60) {
        const int hours = minuteOfDay / 60;
        const int minutes = minuteOfDay % 60;
        const auto digit = [](int value) { return QChar(char16_t(u'0' + value)); };
        const QChar text[] = {digit(hours / 10), digit(hours % 10), QChar(u':'),
                              digit(minutes / 10), digit(minutes % 10)};
        return QString(text, std::size(text));
    }
    return QStringLiteral("%1:%2")
        .arg(minuteOfDay / 60, 2, 10, QLatin1Char('0'))
        .arg(minuteOfDay % 60, 2, 10, QLatin1Char('0'));
}

QString isoUtc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
}

QString isoService(qint64 ms) {
    // The offset is fixed, so the suffix is always +07:00.
    return QDateTime::fromMSecsSinceEpoch(ms + kServiceOffsetMs, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("+07:00");
}

std::optional<qint64> parseIsoInstant(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,9})?)?(Z|[+-]\\d{2}:\\d{2})$"));
    // The pattern demands Z or an offset before Qt parses the text, and Qt then refuses impossible
    // values such as month 13.
    if (!re.match(text).hasMatch()) return std::nullopt;
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    return dt.toMSecsSinceEpoch();
}

}  // namespace sim::world
