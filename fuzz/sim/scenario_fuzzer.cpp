// Scenario files as `tavrune-sim --scenario FILE` reads them. A refused scenario says which
// member is bad by its JSON path; a loaded one gives a world that serves its own requests: every
// Skerrit with a schedule lists its week, and a token the world issues for one of its operators is
// accepted (or refused as suspended).

#include "fuzz_support.h"
#include "scenario/scenario.h"
#include "world/service_time.h"
#include "world/world.h"

using sim::world::World;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr qint64 kNow = 1'797'000'000'000;
    World world(QByteArrayLiteral("scenario-fuzz-signing-key"));
    world.clock().setFixedNow(kNow);
    QString error;
    if (!sim::scenario::loadScenario(fuzz::bytesOf(data, size), world, &error)) {
        fuzz::require(error.startsWith(QLatin1Char('$')), "a refusal names the bad member", error);
        return 0;
    }
    const QDate monday = sim::world::serviceWeekMonday(sim::world::serviceDate(kNow));
    for (const sim::world::Skerrit& skerrit : world.skerrits()) {
        if (skerrit.schedule.present) {
            for (const sim::world::Slot& slot : world.slotsOfWeek(skerrit, monday)) {
                fuzz::require(slot.startMs < slot.endMs, "a slot ends after it starts", slot.id);
            }
        }
    }
    for (const sim::world::Operator& op : world.operators()) {
        const auto result = world.authenticate(world.issueToken(op.subject));
        fuzz::require(result.status == 0 || (result.status == 403 && op.suspended),
                      "an issued token is accepted", result.message);
    }
    return 0;
}
