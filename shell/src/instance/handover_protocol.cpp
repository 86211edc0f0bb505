/*
 * Writes and reads the hand-over that a second launch sends. encodeHandover builds the CWD, ARG
 * and END lines. HandoverParser collects them from socket chunks: feed splits whole lines off its
 * buffer and passes each to handleLine. It stops at END or on an overlong unfinished line, and
 * after that it only reports its final state.
 */
#include "instance/handover_protocol.h"

#include <QUrl>

namespace helmbay::instance {

QByteArray encodeHandover(const QString& cwd, const QStringList& args) {
    // The directory is cut to kMaxItemLength characters. An argument that is too long is skipped
    // whole, and later arguments still go, up to kMaxArguments.
    QByteArray out = "CWD " + QUrl::toPercentEncoding(cwd.left(kMaxItemLength)) + '\n';
    qsizetype sent = 0;
    for (const QString& arg : args) {
        if (arg.size() > kMaxItemLength || sent >= kMaxArguments) {
            continue;
        }
        out += "ARG " + QUrl::toPercentEncoding(arg) + '\n';
        ++sent;
    }
    out += "END\n";
    return out;
}

HandoverParser::State HandoverParser::feed(const QByteArray& bytes) {
    if (state_ != State::Reading) {
        return state_;
    }
    pending_ += bytes;
    qsizetype newline;
    // Lines that follow END in the same chunk stay unread in pending_.
    while (state_ == State::Reading && (newline = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(newline);
        pending_.remove(0, newline + 1);
        if (line.size() > kMaxLineLength) {
            notes_ << QStringLiteral("line of %1 bytes dropped").arg(line.size());
            continue;
        }
        handleLine(line);
    }
    // Keeps pending_ bounded. A partial line already past the limit can only grow, so the
    // connection is marked Broken.
    if (state_ == State::Reading && pending_.size() > kMaxLineLength) {
        notes_
            << QStringLiteral("line longer than %1 bytes; connection dropped").arg(kMaxLineLength);
        state_ = State::Broken;
    }
    return state_;
}

void HandoverParser::handleLine(const QByteArray& rawLine) {
    QByteArray line = rawLine;
    // Also accepts CRLF line ends.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const qsizetype space = line.indexOf(' ');
    const QByteArray command = space < 0 ? line : line.left(space);
    const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
    // Only the command word counts, so "END x" also completes the hand-over.
    if (command == "END") {
        state_ = State::Complete;
        return;
    }
    if (command == "CWD" || command == "ARG") {
        const QString item = QUrl::fromPercentEncoding(value);
        // The limit applies to the decoded text, counted in UTF-16 units.
        if (item.size() > kMaxItemLength) {
            notes_ << QStringLiteral("%1 item of %2 characters dropped")
                          .arg(QString::fromLatin1(command))
                          .arg(item.size());
            return;
        }
        if (command == "CWD") {
            // A later CWD replaces an earlier one.
            cwd_ = item;
        } else if (args_.size() < kMaxArguments) {
            args_ << item;
        } else {
            notes_ << QStringLiteral("argument beyond the first %1 dropped").arg(kMaxArguments);
        }
        return;
    }
    notes_ << QStringLiteral("unknown hand-over command: %1")
                  .arg(QString::fromLatin1(command.left(32).toPercentEncoding()));
}

}  // namespace helmbay::instance
