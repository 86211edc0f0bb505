#pragma once

// What one Skerrit received from cockpits, in order of arrival, so that tests can compare the
// exact sequence a console sent. Bounded: the oldest entries go first.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <deque>

namespace sim::hub {

struct RecordEntry {
    qint64 seq = 0;           // increases by one per entry over the hub's life
    qint64 receivedAtMs = 0;  // hub time
    QString cockpit;          // the connection's Socket.IO id
    QString subject;          // the operator
    QString event;
    QJsonValue payload;  // first argument, or null
    QString result;      // "ok", an error text, or empty when the event has no outcome

    QJsonObject toJson() const;
};

class CommandRecord {
public:
    explicit CommandRecord(int limit = 10000) : limit_(limit) {}

    void append(RecordEntry entry);
    // Sets the outcome of an entry that is still held.
    void setResult(qint64 seq, const QString& result);
    void clear() { entries_.clear(); }
    // Entries with seq greater than `after`, oldest first.
    QJsonArray toJson(qint64 after = 0) const;
    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    qint64 dropped() const { return dropped_; }

private:
    int limit_;
    std::deque<RecordEntry> entries_;
    qint64 dropped_ = 0;
};

}  // namespace sim::hub
