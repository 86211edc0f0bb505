// Bearer tokens as clients send them to every service endpoint. A token the signer accepts as
// valid must be one it issued: without the key, no edit of a token (its header naming another
// algorithm or none, its claims, its signature) is ever valid. A token signed here and still
// within its time stays valid.

#include "fuzz_support.h"
#include "world/jwt.h"

#include <QJsonObject>
#include <QSet>

using sim::world::JwtSigner;

namespace {

constexpr qint64 kNow = 1'700'000'000;

const JwtSigner& signer() {
    static const JwtSigner instance(QByteArrayLiteral("fuzz-signing-key-of-the-simulator"));
    return instance;
}

QList<QByteArray> issued() {
    QList<QByteArray> tokens;
    for (const QJsonObject& claims : {
             QJsonObject{{"sub", "op-ada-voss"}, {"exp", double(kNow + 3600)}, {"jti", "a"}},
             QJsonObject{{"supertokens_id", "op-bren"}, {"exp", double(kNow - 1)}},
             QJsonObject{{"sub", "op-early"}, {"nbf", double(kNow + 60)}},
             QJsonObject{{"sub", "op-plain"}},
         }) {
        tokens << signer().sign(claims);
    }
    return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtLogging();
    fuzz::writeSeedsIfAsked(issued());
    QJsonObject claims;
    fuzz::require(signer().verify(issued().first(), kNow, &claims) == JwtSigner::Check::Valid,
                  "a fresh token is valid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QList<QByteArray> tokens = issued();
    static const QSet<QByteArray> known(tokens.cbegin(), tokens.cend());

    const QByteArray token = fuzz::bytesOf(data, size);
    QJsonObject payload;
    const JwtSigner::Check check = signer().verify(token, kNow, &payload);
    if (check == JwtSigner::Check::Valid) {
        fuzz::require(known.contains(token), "only a token the signer issued is valid",
                      QString::fromLatin1(token.left(200)));
        const QJsonValue exp = payload.value(QStringLiteral("exp"));
        fuzz::require(exp.isUndefined() || exp.toDouble() > double(kNow),
                      "a valid token has not expired");
    }
    return 0;
}
