#pragma once

// HS256 JSON Web Tokens, as the sign-in site issues them and every service endpoint checks them.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace sim::world {

class JwtSigner {
public:
    // The key must not be empty. It is never logged.
    explicit JwtSigner(QByteArray key);
    // A fresh 32-byte key from the system's random source.
    static QByteArray randomKey();

    QByteArray sign(const QJsonObject& payload) const;

    enum class Check { Valid, Malformed, BadSignature, Expired, NotYetValid };
    // Checks the form, the algorithm (HS256 only), the signature in constant time and, when
    // present, exp and nbf against nowSeconds. The payload is filled from Malformed on.
    Check verify(const QByteArray& token, qint64 nowSeconds, QJsonObject* payload) const;

    // An HMAC-SHA256 of data with this key, Base64URL without padding (used for image links).
    QByteArray mac(const QByteArray& data) const;

private:
    QByteArray key_;
};

QByteArray base64Url(const QByteArray& data);
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

}  // namespace sim::world
