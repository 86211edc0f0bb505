#pragma once

#include "bridge/command_router.h"

#include <QObject>

namespace helmbay::facilities {

// The operator's session token in the system's secret store (Secret Service on Linux, through
// Qt Keychain). Only the names in kCredentialNames may be read or written. Without a secret
// service a read answers null ("nothing stored") and a write fails with a message.
class CredentialStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAuthTokenName = "tavrune.auth_token";
    static constexpr qsizetype kMaxValueLength = 16 * 1024;

    CredentialStore(QString service, QObject* parent);

    void registerOperations(bridge::CommandRouter& router);

private:
    void get(const QString& name, const bridge::Responder& respond);
    void set(const QString& name, const QString& value, const bridge::Responder& respond);
    void remove(const QString& name, const bridge::Responder& respond);

    QString service_;
};

}  // namespace helmbay::facilities
