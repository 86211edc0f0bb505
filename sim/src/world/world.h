#pragma once

// The simulated Tavrune service's state: operators, Skerrits, leases and schedules, deck setups,
// the service clock and the token signer. Every front (account API, sign-in site, setup service,
// object storage, control hub) reads and changes the service through this one object, on the
// main thread; nothing here is thread-safe.
//
// Changes are announced with signals so that other fronts (the hub) can follow them:
//   presenceChanged      a Skerrit's presence ("online", "offline", "maintenance") changed
//   deckSetupChanged     a deck setup was saved (new revision)
//   leasesChanged        a lease was created, ended or changed
//   clockShifted         the service clock's shift changed (fault injection)
//   tokenRevoked         a token (by jti) was revoked or expired early
//
// Times are instants in ms since the epoch, read from clock().nowMs(), never from the computer's
// clock directly, so that a shifted clock moves every rule at once.

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "lanyx/neighbourhood_scenario.h"
#include "world/jwt.h"

namespace sim::world {

class ServiceClock {
public:
    // Service now: the computer's clock plus the shift, or the fixed instant when one is set.
    qint64 nowMs() const;
    qint64 shiftMs() const { return shiftMs_; }
    void setShiftMs(qint64 shift) { shiftMs_ = shift; }
    // Tests: freeze the clock at an instant (the shift still applies on top).
    void setFixedNow(std::optional<qint64> ms) { fixed_ = ms; }

private:
    qint64 shiftMs_ = 0;
    std::optional<qint64> fixed_;
};

struct TorquelBadge {
    QString id;           // lower-case UUID
    QVector<int> pixels;  // 4096 palette indexes, 64 x 64, row by row
    QStringList palette;  // 2..16 "#RRGGBB"
};

struct Operator {
    QString subject;  // the token's subject; also the Quenmor ID
    QString name;
    QString email;
    std::optional<TorquelBadge> torquel;
    // How the profile answer is shaped: "plain" (data holds the profile), "onboarding" (data has
    // needsOnboarding true and a user object) or "snake" (active_torquel_id).
    QString profileStyle = QStringLiteral("plain");
    // Tokens carry the subject as "sub" (false) or as "supertokens_id" (true).
    bool subjectAsSupertokensId = false;
    bool suspended = false;  // every account request answers 403
};

// What one operator may do with one Skerrit.
struct Access {
    QStringList roles;  // "operator", "registrar", "renter"
    QString detail;     // caption; empty: the client's default for the role
    std::optional<qint64> startsAt;
    std::optional<qint64> expiresAt;
};

// A deck setup as the setup service stores it: the wire form without revision and updated_at.
struct DeckSetup {
    int revision = 0;  // 0: nothing saved
    QJsonObject config;
    qint64 updatedAt = 0;
    QString updatedBy;  // subject of the last saver
    bool saved() const { return revision > 0; }
    // The control_deck member of an answer: config + revision + updated_at, or null.
    QJsonValue toWire() const;
};

// A repeating slot: every service day whose weekday (1 = Monday .. 7 = Sunday) is listed, or
// every day when the list is empty.
struct SlotRule {
    int startMinute = 0;
    int endMinute = 0;
    QString price = QStringLiteral("0");
    bool disabled = false;
    QList<int> weekdays;
};

struct ExplicitSlot {
    QString id;
    QDate date;
    int startMinute = 0;
    int endMinute = 0;
    QString price = QStringLiteral("0");
    bool disabled = false;
};

struct Schedule {
    bool present = false;  // the Skerrit has rental slots at all
    bool allowLeasing = true;
    QList<SlotRule> rules;
    QList<ExplicitSlot> extraSlots;
};

// One slot of a concrete day, as the schedule answer lists it.
struct Slot {
    QString id;  // unique within its date
    QDate date;
    int startMinute = 0;
    int endMinute = 0;
    QString price;
    bool disabled = false;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString leaseId;  // set when booked
    QString holder;   // subject of the holder when booked
};

struct Skerrit {
    QString id;
    QString name;
    QString unitClass;
    QString boardPreset;
    QString presence = QStringLiteral("online");  // online, offline, maintenance
    QString emblemColor = QStringLiteral("#00D4FF");
    QMap<QString, Access> access;  // by operator subject
    QJsonArray profiles;           // hardware-profile catalogue (the setup service's)
    // What the hub hands a cockpit in hardware_profiles: the profiles the Skerrit runs and the
    // board it names ("" names none). Unset, they are the catalogue and boardPreset; a scenario or
    // a control call can make them differ, as when the setup service has not caught up with the
    // Skerrit.
    std::optional<QJsonArray> hubProfiles;
    std::optional<QString> hubBoardPreset;
    const QJsonArray& activeProfiles() const { return hubProfiles ? *hubProfiles : profiles; }
    const QString& namedBoard() const { return hubBoardPreset ? *hubBoardPreset : boardPreset; }
    DeckSetup setup;
    QStringList editors;         // subjects that may change the setup
    bool renterMayEdit = false;  // the current renter may change the setup too
    Schedule schedule;
    std::optional<lanyx::NeighbourhoodSpec> lanyx;  // the Lanyx devices around it, if any
    QJsonObject webrtc;  // a P4 board's WebRTC service as the scenario describes it
};

struct Lease {
    QString leaseId;
    QString deviceId;
    QString holder;  // operator subject
    QString deviceKind = QStringLiteral("skerrit");
    QString status = QStringLiteral("active");  // pending, active, completed, cancelled
    QString mode = QStringLiteral("slot");      // slot, subscription
    QString amountEur = QStringLiteral("0");
    std::optional<qint64> startedAt;
    std::optional<qint64> expiresAt;
    QString slotId;  // empty: none
    QDate slotDate;

    bool isFree() const;
    // Active, both ends set, ordered, and not yet over at now.
    bool isCurrent(qint64 now) const;
};

struct AuthResult {
    int status = 0;  // 0 accepted, 401 refused, 403 no right
    QString subject;
    QString message;
    QJsonObject claims;
};

class World : public QObject {
    Q_OBJECT
public:
    explicit World(QByteArray signingKey, QObject* parent = nullptr);

    ServiceClock& clock() { return clock_; }
    const ServiceClock& clock() const { return clock_; }
    qint64 nowMs() const { return clock_.nowMs(); }
    void shiftClock(qint64 shiftMs);

    // ---- contents (filled by the scenario loader) ----
    QVector<Operator>& operators() { return operators_; }
    const QVector<Operator>& operators() const { return operators_; }
    QVector<Skerrit>& skerrits() { return skerrits_; }
    const QVector<Skerrit>& skerrits() const { return skerrits_; }
    QVector<Lease>& leases() { return leases_; }
    const QVector<Lease>& leases() const { return leases_; }
    int tokenLifetimeSeconds = 12 * 3600;
    int imageLifetimeSeconds = 15 * 60;

    const Operator* findOperator(const QString& subject) const;
    Skerrit* findSkerrit(const QString& id);
    const Skerrit* findSkerrit(const QString& id) const;

    // ---- tokens ----
    // Issues a signed token for an operator: sub or supertokens_id, name, email, iat, exp, jti.
    QByteArray issueToken(const QString& subject, std::optional<int> lifetimeSeconds = {});
    QByteArray issueToken(const QJsonObject& claims);  // exact claims (tests, fault injection)
    // Verifies signature, expiry (service clock), revocation and that the operator exists.
    AuthResult authenticate(const QByteArray& token) const;
    // Revokes one token (by its jti) or makes it count as expired from now on. False when the
    // token does not carry a valid signature.
    bool revokeToken(const QByteArray& token, bool asExpired);
    const JwtSigner& signer() const { return signer_; }

    // ---- presence ----
    bool setPresence(const QString& skerritId, const QString& presence);

    // ---- leases and schedules ----
    QVector<Lease> leasesOf(const QString& subject) const;
    // The holder's current lease of this Skerrit that has started (now inside it), if any.
    std::optional<Lease> activeLease(const QString& subject, const QString& skerritId) const;
    // The slots of the 7 service days starting at monday (a service Monday), booked marks set.
    QVector<Slot> slotsOfWeek(const Skerrit& skerrit, const QDate& monday) const;

    struct BookingRequest {
        QString skerritId, slotId, slotDate, startTime, endTime, priceEur;
    };
    struct BookingResult {
        int status = 0;  // 0 booked; else the HTTP status of the refusal
        QString code;
        QString message;
        Lease lease;
    };
    BookingResult book(const QString& subject, const BookingRequest& request);

    struct SlotResult {
        int status = 0;  // 0 added; else the HTTP status of the refusal
        QString message;
        Slot slot;
    };
    // Adds a one-off slot to a Skerrit's schedule that begins at the next whole service minute
    // and lasts `minutes` (the test-drive path that cannot wait for the next repeating slot).
    // Refused when the Skerrit has no schedule or the slot would run past service midnight.
    SlotResult addSlotStartingSoon(const QString& skerritId, int minutes, const QString& price);

    struct LeaseResult {
        int status = 0;  // 0 changed; else the HTTP status of the refusal
        QString message;
        Lease lease;
    };
    // Ends a lease at `endMs`: a lease that has not begun by then is cancelled, one that ends at
    // or before now is completed, otherwise its end moves. Emits leasesChanged.
    LeaseResult endLease(const QString& leaseId, qint64 endMs);

    // ---- deck setups ----
    // May open the setup: operator or registrar role, or an active lease.
    bool canOpenSetup(const QString& subject, const Skerrit& skerrit) const;
    bool canEditSetup(const QString& subject, const Skerrit& skerrit) const;
    struct SaveResult {
        int status = 0;  // 0 saved, 403, 404, 409
        QString message;
    };
    SaveResult saveDeckSetup(const QString& skerritId, const QString& subject, int baseRevision,
                             const QJsonObject& config);

    // ---- images ----
    // Origin of the signed image links, e.g. "http://img.localhost:47800".
    void setImageOrigin(const QString& origin) { imageOrigin_ = origin; }
    QString imageOrigin() const { return imageOrigin_; }
    // {url, expiresAt} for an object path such as "skerrits/SKR-1.png".
    QJsonObject signedImage(const QString& objectPath) const;
    // Checks exp and sig of a storage request for objectPath.
    bool checkImageSignature(const QString& objectPath, const QString& exp, const QString& sig,
                             QString* why) const;

signals:
    void presenceChanged(const QString& skerritId, const QString& presence);
    void deckSetupChanged(const QString& skerritId, int revision);
    void leasesChanged();
    void clockShifted(qint64 shiftMs);
    void tokenRevoked(const QString& jti);

private:
    ServiceClock clock_;
    JwtSigner signer_;
    QVector<Operator> operators_;
    QVector<Skerrit> skerrits_;
    QVector<Lease> leases_;
    QSet<QString> revoked_;  // jti
    QSet<QString> expired_;  // jti
    QString imageOrigin_ = QStringLiteral("http://img.localhost:47800");
};

// A random RFC 4122 version 4 UUID in lower case, without braces.
QString newUuid();
// A decimal amount of money as the service writes it: "0", "2.50", never "00" or "0.".
bool isDecimalAmount(const QString& amount);
// "0", "0.0", "0.00", ...: a free price.
bool isZeroAmount(const QString& amount);

}  // namespace sim::world
