/*
 * Serialises recorded cockpit events to JSON and keeps them in a deque capped at limit_. Appending
 * past the cap evicts from the front and counts the evictions in dropped_.
 */
#include "hub/command_record.h"

#include "hub/lease_rules.h"

namespace sim::hub {

QJsonObject RecordEntry::toJson() const {
    QJsonObject o{
        {"seq", static_cast<double>(seq)},
        {"received_at", isoUtc(receivedAtMs)},
        {"received_at_ms", static_cast<double>(receivedAtMs)},
        {"cockpit", cockpit},
        {"subject", subject},
        {"event", event},
        {"payload", payload.isUndefined() ? QJsonValue() : payload},
    };
    if (!result.isEmpty()) o.insert("result", result);
    return o;
}

void CommandRecord::append(RecordEntry entry) {
    entries_.push_back(std::move(entry));
    // With the default limit of 10000, the 10001st append evicts entry one and dropped_ becomes 1.
    while (static_cast<int>(entries_.size()) > limit_) {
        entries_.pop_front();
        ++dropped_;
    }
}

void CommandRecord::setResult(qint64 seq, const QString& result) {
    // The search runs from the newest entry backwards. Since seq increases, it stops at the first
    // smaller seq, and an evicted or unknown seq is ignored.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->seq == seq) {
            it->result = result;
            return;
        }
        if (it->seq < seq) return;
    }
}

QJsonArray CommandRecord::toJson(qint64 after) const {
    QJsonArray out;
    for (const RecordEntry& e : entries_)
        if (e.seq > after) out.append(e.toJson());
    return out;
}

}  // namespace sim::hub
