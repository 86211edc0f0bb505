#pragma once

// Service time: the fixed UTC+7 calendar of the Tavrune service. Service days run from 00:00 to
// 24:00 at UTC+7 (17:00 UTC of the previous day to 17:00 UTC); service weeks start on Monday.

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace sim::world {

constexpr qint64 kServiceOffsetMs = 7LL * 3600 * 1000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The service calendar date of an instant (ms since the epoch).
QDate serviceDate(qint64 ms);
// The instant at which a service date begins (its 00:00 at UTC+7).
qint64 serviceMidnight(const QDate& date);
// The Monday that begins the service week holding this service date.
QDate serviceWeekMonday(const QDate& date);
// The instant of a service date and wall-clock minute of the day (0..1440).
qint64 serviceInstant(const QDate& date, int minuteOfDay);

// "HH:MM" (00:00..23:59) to minutes of the day; nothing for anything else.
std::optional<int> parseClock(const QString& text);
QString formatClock(int minuteOfDay);

// ISO-8601 UTC with milliseconds: 2026-12-15T10:55:10.123Z
QString isoUtc(qint64 ms);
// ISO-8601 in service time without milliseconds: 2026-12-15T17:55:10+07:00
QString isoService(qint64 ms);
// Parses an ISO-8601 date-time that carries a zone (Z or +HH:MM); nothing otherwise.
std::optional<qint64> parseIsoInstant(const QString& text);

}  // namespace sim::world
