/*
 * Checks an RFC 3339 date-time with a small cursor that reads fields from left to right. Each
 * Reader call does nothing once a problem is recorded, so rfc3339Problem can run every step
 * without branching and still report the first failure. Ranges are checked field by field, and day
 * validity depends on the month and on leap years. After the optional fraction and the zone, any
 * leftover character is reported separately as trailing input.
 */
#include "updater/rfc3339.h"

namespace helmbay::updater {

namespace {

const QString kShort = QStringLiteral("premature end of input");
const QString kInvalid = QStringLiteral("input contains invalid characters");
const QString kRange = QStringLiteral("input is out of range");

// Walks the text left to right; the first problem met is kept.
class Reader {
public:
    explicit Reader(const QString& text) : text_(text) {}

    // Reads exactly n digits.
    int digits(int n) {
        // On failure the reader returns 0 with the problem set; later range checks on that 0
        // cannot replace the first problem.
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (problem_) {
                return 0;
            }
            if (pos_ >= text_.size()) {
                problem_ = kShort;
                return 0;
            }
            const QChar c = text_[pos_];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                problem_ = kInvalid;
                return 0;
            }
            value = value * 10 + (c.unicode() - '0');
            ++pos_;
        }
        return value;
    }

    // Reads one of the given characters and returns it.
    QChar oneOf(const QString& allowed) {
        if (problem_) {
            return {};
        }
        if (pos_ >= text_.size()) {
            problem_ = kShort;
            return {};
        }
        const QChar c = text_[pos_];
        if (!allowed.contains(c)) {
            problem_ = kInvalid;
            return {};
        }
        ++pos_;
        return c;
    }

    bool peekDigit() const {
        return pos_ < text_.size() && text_[pos_] >= QLatin1Char('0') &&
               text_[pos_] <= QLatin1Char('9');
    }
    bool peek(QChar c) const { return pos_ < text_.size() && text_[pos_] == c; }
    void skip() { ++pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    // Only the first problem is recorded, so an earlier short or invalid input is never
    // overwritten by a range complaint.
    void range(bool ok) {
        if (!ok && !problem_) {
            problem_ = kRange;
        }
    }
    const std::optional<QString>& problem() const { return problem_; }

private:
    // Held by reference: the Reader must not outlive the text it was built from.
    const QString& text_;
    qsizetype pos_ = 0;
    std::optional<QString> problem_;
};

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, while 1900 is not, because it is divisible by
    // 100 but not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<QString> rfc3339Problem(const QString& text) {
    Reader r(text);
    const int year = r.digits(4);
    r.oneOf(QStringLiteral("-"));
    const int month = r.digits(2);
    r.range(month >= 1 && month <= 12);
    r.oneOf(QStringLiteral("-"));
    const int day = r.digits(2);
    // The month test is repeated here so that daysInMonth never indexes kDays outside its twelve
    // entries when the month was out of range.
    r.range(day >= 1 && month >= 1 && month <= 12 && day <= daysInMonth(year, month));
    r.oneOf(QStringLiteral("Tt "));
    r.range(r.digits(2) <= 23);
    r.oneOf(QStringLiteral(":"));
    r.range(r.digits(2) <= 59);
    r.oneOf(QStringLiteral(":"));
    r.range(r.digits(2) <= 60);  // 60: a leap second
    if (!r.problem() && r.peek(QLatin1Char('.'))) {
        r.skip();
        // A decimal point must be followed by at least one digit; any number of further digits is
        // accepted without limit.
        r.digits(1);
        while (r.peekDigit()) {
            r.skip();
        }
    }
    // After an earlier problem oneOf returns a null QChar, which matches neither sign, so no
    // offset is read.
    const QChar zone = r.oneOf(QStringLiteral("Zz+-"));
    if (zone == QLatin1Char('+') || zone == QLatin1Char('-')) {
        r.range(r.digits(2) <= 23);
        r.oneOf(QStringLiteral(":"));
        r.range(r.digits(2) <= 59);
    }
    if (r.problem()) {
        return r.problem();
    }
    if (!r.atEnd()) {
        return QStringLiteral("trailing input");
    }
    return std::nullopt;
}

}  // namespace helmbay::updater
