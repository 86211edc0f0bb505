#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace helmbay::instance {

// Keeps the product to one running instance per user. The first process listens on a local
// socket; later ones connect, hand over their working directory and arguments, and end.
class InstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // this process listens for later launches
        HandedOver,  // a running instance took the launch; this process should end
        Standalone,  // the guard could neither listen nor notify; run as a further instance
    };

    InstanceGuard(QString socketName, QObject* parent);

    Role claim(const QString& cwd, const QStringList& args);

    // Stops listening, so that a restarted copy can take over.
    void release();

signals:
    void secondaryLaunch(const QString& cwd, const QStringList& args);

private:
    bool notifyRunning(const QString& cwd, const QStringList& args, bool* reached);
    bool listen();
    void acceptConnections();

    QString socketName_;
    QLocalServer* server_ = nullptr;
};

}  // namespace helmbay::instance
