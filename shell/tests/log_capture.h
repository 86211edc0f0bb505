/*
 * Installs a Qt message handler for as long as one object lives, keeping only records whose
 * category name equals the given one, each as its level word and text. The destructor puts back
 * the handler that was installed before. The state is static because a Qt handler is a plain
 * function with no object, so it belongs to the newest capture.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the records of one logging category while it lives.
class LogCapture {
public:
    explicit LogCapture(const char* category) {
        category_ = category;
        lines_ = QStringList();
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each record as "LEVEL TEXT", LEVEL being info, warning, …
    QStringList lines() const { return lines_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (context.category == nullptr || qstrcmp(context.category, category_) != 0) {
            return;
        }
        // The order follows QtMsgType's numbering, debug 0 to info 4, so a warning (1) is stored
        // as "warning text".
        static const char* const kLevels[] = {"debug", "warning", "critical", "fatal", "info"};
        lines_ << QString::fromLatin1(kLevels[type]) + QLatin1Char(' ') + text;
    }

    static inline const char* category_ = nullptr;
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};
