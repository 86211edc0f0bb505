/*
 * Exposes get, set and delete of one named credential in the system secret store through Qt
 * Keychain jobs. Each command checks its arguments and the name first, and only then starts a job.
 * The job runs asynchronously, parented to this object and auto-deleted, and its finished handler
 * answers the page. Insecure fallback is turned off on each job, so no plaintext fallback storage
 * is used. A failed read answers null, a failed write or delete answers an error, and deleting an
 * absent entry counts as success.
 */
#include "facilities/credential_store.h"

#include "logging.h"

#include <qt6keychain/keychain.h>

namespace helmbay::facilities {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Responder;

namespace {

// kAuthTokenName is the only accepted name. The comparison is exact and case-sensitive.
bool knownName(const QString& name) {
    return name == QLatin1String(CredentialStore::kAuthTokenName);
}

}  // namespace

CredentialStore::CredentialStore(QString service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {}

void CredentialStore::registerOperations(bridge::CommandRouter& router) {
    // Either returns the name, or answers the error itself and returns nullopt, so each caller
    // simply stops when nothing comes back.
    const auto nameOf = [](ArgReader& reader, const Responder& respond) -> std::optional<QString> {
        const QString name = reader.string(QStringLiteral("name"));
        if (reader.failed()) {
            respond(Answer::error(reader.error()));
            return std::nullopt;
        }
        if (!knownName(name)) {
            // An unknown name is echoed back in the error.
            respond(Answer::error(QStringLiteral("No credential named %1").arg(name)));
            return std::nullopt;
        }
        return name;
    };
    router.add(QStringLiteral("credentials.get"),
               [this, nameOf](const QJsonObject& args, const Responder& respond) {
                   ArgReader reader(args);
                   if (auto name = nameOf(reader, respond)) {
                       get(*name, respond);
                   }
               });
    router.add(QStringLiteral("credentials.set"), [this, nameOf](const QJsonObject& args,
                                                                 const Responder& respond) {
        ArgReader reader(args);
        const QString value = reader.string(QStringLiteral("value"));
        // The length is counted in QString units (UTF-16 code units), with a limit of 16 × 1024 =
        // 16384.
        if (!reader.failed() && value.size() > kMaxValueLength) {
            reader.fail(QStringLiteral("value"),
                        QStringLiteral("string of at most %1 characters").arg(kMaxValueLength));
        }
        // Value errors are answered before the name is checked. A bad value paired with an unknown
        // name therefore reports the value error.
        if (reader.failed()) {
            respond(Answer::error(reader.error()));
            return;
        }
        if (auto name = nameOf(reader, respond)) {
            set(*name, value, respond);
        }
    });
    router.add(QStringLiteral("credentials.delete"),
               [this, nameOf](const QJsonObject& args, const Responder& respond) {
                   ArgReader reader(args);
                   if (auto name = nameOf(reader, respond)) {
                       remove(*name, respond);
                   }
               });
}

void CredentialStore::get(const QString& name, const Responder& respond) {
    // Parented to the store, so a job still running when the store is destroyed goes with it.
    // Auto-delete frees the job after it finishes.
    auto* job = new QKeychain::ReadPasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    // Using the store as the context drops the handler if the store is gone first. respond is
    // copied into the handler so it outlives this call.
    connect(job, &QKeychain::Job::finished, this, [respond](QKeychain::Job* done) {
        // The finished signal carries the base Job type; this job was created as a
        // ReadPasswordJob.
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(done);
        if (read->error() == QKeychain::NoError) {
            respond(Answer::result(read->textData()));
            return;
        }
        if (read->error() != QKeychain::EntryNotFound) {
            // No secret service, a locked store or a refusal: the page reads "nothing stored".
            qCInfo(appLib).noquote() << "credentials: read unavailable:" << read->errorString();
        }
        // A missing entry and an unavailable store both answer null. Only the second case is
        // logged.
        respond(Answer::result(QJsonValue::Null));
    });
    job->start();
}

void CredentialStore::set(const QString& name, const QString& value, const Responder& respond) {
    auto* job = new QKeychain::WritePasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this, [respond](QKeychain::Job* done) {
        if (done->error() == QKeychain::NoError) {
            respond(Answer::result());
        } else {
            respond(
                Answer::error(QStringLiteral("The secret store could not keep the credential: %1")
                                  .arg(done->errorString())));
        }
    });
    job->start();
}

void CredentialStore::remove(const QString& name, const Responder& respond) {
    auto* job = new QKeychain::DeletePasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    connect(job, &QKeychain::Job::finished, this, [respond](QKeychain::Job* done) {
        // Treating EntryNotFound as success makes repeated deletes answer the same way.
        if (done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound) {
            respond(Answer::result());
        } else {
            respond(
                Answer::error(QStringLiteral("The secret store could not delete the credential: %1")
                                  .arg(done->errorString())));
        }
    });
    job->start();
}

}  // namespace helmbay::facilities
