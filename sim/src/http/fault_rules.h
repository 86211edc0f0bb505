#pragma once

// Fault injection for the HTTP side: rules that make matching requests fail in a chosen way.
// Set from the command line (--fault) or the control endpoint (POST /_sim/faults).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace sim::http {

struct FaultRule {
    int id = 0;
    QByteArray method = "*";  // "*" or an upper-case method
    QString path;             // exact path, or a prefix when it ends with "*"
    int status = 0;           // answer this status instead of running the route (0: route runs)
    bool malformed = false;   // answer 200 (or status) with a body that is not JSON
    bool drop = false;        // close the connection without an answer
    int delayMs = 0;          // wait this long before doing any of it (or running the route)
    int remaining = -1;       // how many requests it still applies to; -1 without limit

    bool matches(const QByteArray& requestMethod, const QString& requestPath) const;
    QJsonObject toJson() const;
    // Reads {"method","path","status","malformed","drop","delay_ms","times"}; on failure returns
    // nothing and sets *error to a message naming the bad member.
    static std::optional<FaultRule> fromJson(const QJsonObject& object, QString* error);
    // Reads the command-line form "METHOD PATH action[,action]" with actions status=N,
    // malformed, drop, delay=MS, times=N, e.g. "GET /account/v1/me/devices status=503,times=2".
    static std::optional<FaultRule> fromSpec(const QString& spec, QString* error);
};

class FaultRules {
public:
    int add(FaultRule rule);  // returns the rule's id
    bool remove(int id);
    void clear() { rules_.clear(); }
    // The first matching rule, with its remaining count used up by one; nothing when none.
    std::optional<FaultRule> take(const QByteArray& method, const QString& path);
    QJsonArray toJson() const;
    bool empty() const { return rules_.empty(); }

private:
    std::vector<FaultRule> rules_;
    int nextId_ = 1;
};

}  // namespace sim::http
