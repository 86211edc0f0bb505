/*
 * Signs and checks HS256 tokens and computes HMACs over arbitrary data, all with the one key held
 * by a JwtSigner. sign builds header.body and appends the mac of that text. verify splits a token,
 * decodes both JSON parts, then checks algorithm, signature, exp and nbf in that order, returning
 * the first failure.
 */
#include "world/jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace sim::world {

QByteArray base64Url(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    // Compares without stopping at the first differing byte, so the time taken depends only on the
    // length.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

JwtSigner::JwtSigner(QByteArray key) : key_(std::move(key)) { Q_ASSERT(!key_.isEmpty()); }

QByteArray JwtSigner::randomKey() {
    // The 32 bytes are filled as eight 32-bit words from the system generator.
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                         reinterpret_cast<quint32*>(key.data() + key.size()));
    return key;
}

QByteArray JwtSigner::mac(const QByteArray& data) const {
    return base64Url(QMessageAuthenticationCode::hash(data, key_, QCryptographicHash::Sha256));
}

QByteArray JwtSigner::sign(const QJsonObject& payload) const {
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray input = header + '.' + body;
    return input + '.' + mac(input);
}

JwtSigner::Check JwtSigner::verify(const QByteArray& token, qint64 nowSeconds,
                                   QJsonObject* payload) const {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return Check::Malformed;
    const auto decode = [](const QByteArray& part, QJsonObject* out) {
        const auto result = QByteArray::fromBase64Encoding(
            part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!result) return false;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*result, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
        *out = doc.object();
        return true;
    };
    QJsonObject header;
    // A decoded payload is written into *payload before the signature is checked, so callers see
    // the claims even for a bad signature or an expired token.
    if (!decode(parts[0], &header) || !decode(parts[1], payload)) return Check::Malformed;
    // Only HS256: a token that names another algorithm (or "none") is never accepted.
    if (header.value("alg").toString() != QLatin1String("HS256")) return Check::BadSignature;
    if (!constantTimeEquals(mac(parts[0] + '.' + parts[1]), parts[2])) return Check::BadSignature;
    const QJsonValue exp = payload->value("exp");
    // exp is optional, but when present it must be a number greater than nowSeconds; a non-numeric
    // exp counts as expired, while a non-numeric nbf is ignored.
    if (!exp.isUndefined() && (!exp.isDouble() || exp.toDouble() <= double(nowSeconds)))
        return Check::Expired;
    const QJsonValue nbf = payload->value("nbf");
    if (nbf.isDouble() && nbf.toDouble() > double(nowSeconds)) return Check::NotYetValid;
    return Check::Valid;
}

}  // namespace sim::world
