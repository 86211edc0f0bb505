#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

namespace helmbay::instance {

// The hand-over line protocol of a second launch, one command per line:
//   CWD <percent-encoded working directory>
//   ARG <percent-encoded argument>      (any number, up to kMaxArguments)
//   END
// and the running instance answers "OK". Items longer than kMaxItemLength are dropped.
inline constexpr qsizetype kMaxItemLength = 8192;
inline constexpr qsizetype kMaxArguments = 64;
inline constexpr qsizetype kMaxLineLength = 3 * kMaxItemLength + 8;
inline constexpr const char* kAck = "OK\n";

QByteArray encodeHandover(const QString& cwd, const QStringList& args);

class HandoverParser {
public:
    enum class State { Reading, Complete, Broken };

    // Takes the next bytes from the socket; returns the state after them.
    State feed(const QByteArray& bytes);

    State state() const { return state_; }
    const QString& cwd() const { return cwd_; }
    const QStringList& arguments() const { return args_; }
    // What was refused or not understood, for the log.
    QStringList takeNotes() { return std::exchange(notes_, {}); }

private:
    void handleLine(const QByteArray& line);

    State state_ = State::Reading;
    QByteArray pending_;
    QString cwd_;
    QStringList args_;
    QStringList notes_;
};

}  // namespace helmbay::instance
