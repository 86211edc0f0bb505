// Sequences of rental requests against the demo scenario's test-drive units (a reduced copy):
// bookings (of real slots, slightly wrong ones and made-up ones), clock steps, lease ends and
// short-notice slots. A slot is never held by two active leases; a booking's lease covers exactly
// its slot, which had not begun; a refusal is a 4xx with a message.
//
// Every input starts from the scenario loaded at its own moment. Loading is a third of the work of
// an input, and the reduced scenario names days ("today+1d") but no instant, so the world loaded
// at any moment of a service day is the same: each day's world is loaded once, and every input
// gets a fresh World with that day's lists (shared until a request changes them). The harness
// checks that assumption: a day's world is loaded at both ends of the day and used only when the
// two agree (else every input loads afresh), and every 256th input (every one with
// HELMBAY_FUZZ_CHECK_RESET=1) is also loaded afresh at its own moment and must match.

#include "fuzz_support.h"
#include "scenario/scenario.h"
#include "world/service_time.h"
#include "world/world.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>

using sim::world::World;

namespace {

QString pick(FuzzedDataProvider& provider, const QStringList& choices) {
    if (choices.isEmpty() || !provider.ConsumeBool()) {
        return QString::fromStdString(provider.ConsumeRandomLengthString(24));
    }
    return choices[provider.ConsumeIntegralInRange<qsizetype>(0, choices.size() - 1)];
}

void checkLeases(const World& world) {
    QSet<QString> held;
    for (const sim::world::Lease& lease : world.leases()) {
        if (lease.status != QLatin1String("active") || lease.slotId.isEmpty()) {
            continue;
        }
        const QString key = lease.deviceId + QLatin1Char('|') +
                            lease.slotDate.toString(Qt::ISODate) + QLatin1Char('|') + lease.slotId;
        fuzz::require(!held.contains(key), "a slot is held by one active lease at most", key);
        held.insert(key);
    }
}

// The demo scenario with its test-drive units alone (those with a schedule), without their
// control profiles and deck setups: what bookings touch.
QByteArray rentalScenario() {
    QJsonObject scenario = QJsonDocument::fromJson(sim::scenario::demoScenario()).object();
    QJsonArray units;
    QSet<QString> kept;
    for (const QJsonValue& value : scenario.value(QStringLiteral("skerrits")).toArray()) {
        QJsonObject skerrit = value.toObject();
        if (!skerrit.contains(QStringLiteral("schedule"))) {
            continue;
        }
        skerrit.remove(QStringLiteral("profiles"));
        skerrit.remove(QStringLiteral("setup"));
        skerrit.remove(QStringLiteral("lanyx"));
        kept.insert(skerrit.value(QStringLiteral("id")).toString());
        units.append(skerrit);
    }
    scenario.insert(QStringLiteral("skerrits"), units);
    QJsonArray leases;
    for (const QJsonValue& value : scenario.value(QStringLiteral("leases")).toArray()) {
        if (kept.contains(value.toObject().value(QStringLiteral("skerrit")).toString())) {
            leases.append(value);
        }
    }
    scenario.insert(QStringLiteral("leases"), leases);
    // The operators' badges (4096 pixels each) are read and checked on every load, and no
    // booking looks at them: without them an input runs many times faster.
    QJsonArray operators;
    for (const QJsonValue& value : scenario.value(QStringLiteral("operators")).toArray()) {
        QJsonObject op = value.toObject();
        op.remove(QStringLiteral("torquel"));
        operators.append(op);
    }
    scenario.insert(QStringLiteral("operators"), operators);
    return QJsonDocument(scenario).toJson(QJsonDocument::Compact);
}

// What the requests below read from a world (the settings, operators, Skerrits with their access
// and schedules, leases and the slots of the weeks around now), as text. Lease ids are left out:
// they are random, and an input can only name those its own bookings made.
QString fingerprint(const World& world) {
    QStringList out;
    const auto line = [&out](std::initializer_list<QString> fields) {
        out << QStringList(fields).join(u' ');
    };
    const auto number = [](qint64 value) { return QString::number(value); };
    const auto instant = [](const std::optional<qint64>& ms) {
        return ms ? QString::number(*ms) : QStringLiteral("-");
    };
    line({QStringLiteral("settings"), number(world.tokenLifetimeSeconds),
          number(world.imageLifetimeSeconds)});
    for (const sim::world::Operator& op : world.operators()) {
        line({QStringLiteral("operator"), op.subject, number(op.suspended)});
    }
    const QDate today = sim::world::serviceDate(world.nowMs());
    for (const sim::world::Skerrit& skerrit : world.skerrits()) {
        const sim::world::Schedule& schedule = skerrit.schedule;
        line({QStringLiteral("skerrit"), skerrit.id, skerrit.presence, number(schedule.present),
              number(schedule.allowLeasing), skerrit.editors.join(u','),
              number(skerrit.renterMayEdit)});
        for (auto it = skerrit.access.begin(); it != skerrit.access.end(); ++it) {
            line({QStringLiteral("access"), it.key(), it->roles.join(u','), instant(it->startsAt),
                  instant(it->expiresAt)});
        }
        for (const sim::world::SlotRule& rule : schedule.rules) {
            QStringList weekdays;
            for (int day : rule.weekdays) {
                weekdays << number(day);
            }
            line({QStringLiteral("rule"), number(rule.startMinute), number(rule.endMinute),
                  rule.price, number(rule.disabled), weekdays.join(u',')});
        }
        for (const sim::world::ExplicitSlot& slot : schedule.extraSlots) {
            line({QStringLiteral("extra"), slot.id, slot.date.toString(Qt::ISODate),
                  number(slot.startMinute), number(slot.endMinute), slot.price,
                  number(slot.disabled)});
        }
        for (int week = -1; week <= 2; ++week) {
            const QDate monday = sim::world::serviceWeekMonday(today.addDays(7 * week));
            for (const sim::world::Slot& slot : world.slotsOfWeek(skerrit, monday)) {
                line({QStringLiteral("slot"), slot.id, slot.date.toString(Qt::ISODate),
                      number(slot.startMs), number(slot.endMs), slot.price, number(slot.disabled),
                      number(slot.leaseId.isEmpty()), slot.holder});
            }
        }
    }
    for (const sim::world::Lease& lease : world.leases()) {
        line({QStringLiteral("lease"), lease.deviceId, lease.holder, lease.deviceKind, lease.status,
              lease.mode, lease.amountEur, instant(lease.startedAt), instant(lease.expiresAt),
              lease.slotId, lease.slotDate.toString(Qt::ISODate)});
    }
    return out.join(u'\n');
}

constexpr const char* kSigningKey = "rental-fuzz-signing-key";

std::unique_ptr<World> loadedAt(qint64 now) {
    static const QByteArray scenario = rentalScenario();
    auto world = std::make_unique<World>(QByteArray(kSigningKey));
    world->clock().setFixedNow(now);
    QString error;
    fuzz::require(sim::scenario::loadScenario(scenario, *world, &error), "the demo loads", error);
    return world;
}

// The scenario loaded on the service day of `now`, or nothing when a load at the day's first
// moment differs from one at its last (the scenario then names instants).
const World* dayWorld(qint64 now) {
    static std::map<qint64, std::unique_ptr<World>> days;
    const QDate day = sim::world::serviceDate(now);
    const auto found = days.find(day.toJulianDay());
    if (found != days.end()) {
        return found->second.get();
    }
    const qint64 first = sim::world::serviceMidnight(day);
    const qint64 last = sim::world::serviceMidnight(day.addDays(1)) - 1;
    std::unique_ptr<World> world = loadedAt(first);
    const std::unique_ptr<World> other = loadedAt(last);
    // Compared at the same moment: the fingerprint lists slots around now.
    other->clock().setFixedNow(first);
    if (fingerprint(*world) != fingerprint(*other)) {
        world.reset();
    }
    return days.emplace(day.toJulianDay(), std::move(world)).first->second.get();
}

// A world as the scenario loaded at `now` makes it: a fresh World with the lists of its day's
// load (the loader fills nothing else), or loaded afresh.
std::unique_ptr<World> startingWorld(qint64 now) {
    static const bool checkEvery = qEnvironmentVariableIntValue("HELMBAY_FUZZ_CHECK_RESET") != 0;
    static unsigned inputs = 0;
    const World* day = dayWorld(now);
    if (day == nullptr) {
        return loadedAt(now);
    }
    auto world = std::make_unique<World>(QByteArray(kSigningKey));
    world->clock().setFixedNow(now);
    world->tokenLifetimeSeconds = day->tokenLifetimeSeconds;
    world->imageLifetimeSeconds = day->imageLifetimeSeconds;
    world->operators() = day->operators();
    world->skerrits() = day->skerrits();
    world->leases() = day->leases();
    if (checkEvery || inputs++ % 256 == 0) {
        fuzz::require(fingerprint(*world) == fingerprint(*loadedAt(now)),
                      "a world made from its day's load is the one loaded at its moment");
    }
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    qint64 now = 1'797'000'000'000 + provider.ConsumeIntegralInRange<qint64>(0, 7 * 86'400'000LL);
    const std::unique_ptr<World> started = startingWorld(now);
    World& world = *started;

    QStringList subjects;
    for (const auto& op : world.operators()) {
        subjects << op.subject;
    }
    QStringList units;
    for (const auto& skerrit : world.skerrits()) {
        if (skerrit.schedule.present) {
            units << skerrit.id;
        }
    }
    QStringList leaseIds;
    for (int step = 0; step < 24 && provider.remaining_bytes() > 0; ++step) {
        switch (provider.ConsumeIntegralInRange(0, 5)) {
            case 0: {
                now += provider.ConsumeIntegralInRange<qint64>(-3'600'000, 2 * 86'400'000LL);
                world.clock().setFixedNow(now);
                break;
            }
            case 1: {
                const QString lease = pick(provider, leaseIds);
                const qint64 end =
                    now + provider.ConsumeIntegralInRange<qint64>(-86'400'000LL, 86'400'000LL);
                const auto result = world.endLease(lease, end);
                fuzz::require(result.status == 0 || (result.status >= 400 && result.status < 500),
                              "a lease end answers 0 or 4xx");
                break;
            }
            case 2: {
                const auto result = world.addSlotStartingSoon(
                    pick(provider, units), provider.ConsumeIntegralInRange(-5, 2000),
                    pick(provider, {QStringLiteral("0"), QStringLiteral("2.50")}));
                fuzz::require(result.status == 0 || !result.message.isEmpty(),
                              "a refused slot says why");
                break;
            }
            default: {
                const QString unit = pick(provider, units);
                const sim::world::Skerrit* skerrit = world.findSkerrit(unit);
                World::BookingRequest request{unit, {}, {}, {}, {}, QStringLiteral("0")};
                if (skerrit != nullptr && skerrit->schedule.present && provider.ConsumeBool()) {
                    const QDate day = sim::world::serviceDate(now).addDays(
                        provider.ConsumeIntegralInRange(-1, 13));
                    const auto week =
                        world.slotsOfWeek(*skerrit, sim::world::serviceWeekMonday(day));
                    if (!week.isEmpty()) {
                        const sim::world::Slot& chosen =
                            week[provider.ConsumeIntegralInRange<qsizetype>(0, week.size() - 1)];
                        request.slotId = chosen.id;
                        request.slotDate = chosen.date.toString(Qt::ISODate);
                        request.startTime = sim::world::formatClock(chosen.startMinute);
                        request.endTime = sim::world::formatClock(chosen.endMinute);
                    }
                }
                // Now and then one member is replaced by whatever the input holds.
                switch (provider.ConsumeIntegralInRange(0, 8)) {
                    case 0:
                        request.slotId = pick(provider, {});
                        break;
                    case 1:
                        request.slotDate = pick(provider, {});
                        break;
                    case 2:
                        request.startTime = pick(provider, {});
                        break;
                    case 3:
                        request.endTime = pick(provider, {});
                        break;
                    case 4:
                        request.priceEur = pick(provider, {});
                        break;
                    default:
                        break;
                }
                const auto result = world.book(pick(provider, subjects), request);
                if (result.status == 0) {
                    const sim::world::Lease& lease = result.lease;
                    const sim::world::Skerrit* booked = world.findSkerrit(lease.deviceId);
                    fuzz::require(booked != nullptr, "a booking names a Skerrit of the world");
                    const auto week =
                        world.slotsOfWeek(*booked, sim::world::serviceWeekMonday(lease.slotDate));
                    const auto slot = std::find_if(week.begin(), week.end(), [&](const auto& s) {
                        return s.date == lease.slotDate && s.id == lease.slotId;
                    });
                    fuzz::require(slot != week.end() && lease.startedAt == slot->startMs &&
                                      lease.expiresAt == slot->endMs,
                                  "a booking's lease covers exactly its slot");
                    fuzz::require(slot->startMs > now, "only a slot that has not begun is booked");
                    leaseIds << lease.leaseId;
                } else {
                    fuzz::require(
                        result.status >= 400 && result.status < 500 && !result.message.isEmpty(),
                        "a refused booking is a 4xx with a message");
                }
                break;
            }
        }
        checkLeases(world);
    }
    return 0;
}
