/*
 * Checks JwtSigner: sign makes a three-part Base64URL token, and verify sorts a token into a Check
 * result against a time given in seconds, filling in the payload it read. Forged tokens are built
 * from pieces of a real one with the part helper, so each case changes one thing: header, body,
 * signature, key or structure. randomKey is checked for its length and for giving a different key
 * on each call.
 */
#include "world/jwt.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using sim::world::base64Url;
using sim::world::JwtSigner;

namespace {

// Seconds, because exp and nbf are compared in seconds.
constexpr qint64 kNow = 1'900'000'000;

// Returns compact JSON in Base64URL, the same shape as a header or payload segment.
QByteArray part(const QJsonObject& o) {
    return base64Url(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

TEST(Jwt, SignedTokenVerifiesAndCarriesItsClaims) {
    const JwtSigner signer("a-test-key-of-enough-length");
    const QByteArray token = signer.sign({{"sub", "op-1"}, {"iat", kNow}, {"exp", kNow + 60}});
    QJsonObject payload;
    EXPECT_EQ(signer.verify(token, kNow, &payload), JwtSigner::Check::Valid);
    EXPECT_EQ(payload.value("sub").toString(), "op-1");
    EXPECT_EQ(token.count('.'), 2);
    EXPECT_FALSE(token.contains('='));  // Base64URL without padding
}

// exp is exclusive: the token is valid at exp - 1 and expired at exp itself. An nbf in the future
// gives NotYetValid, and an exp that is not a number counts as expired rather than being ignored.
TEST(Jwt, ExpiryIsJudgedAgainstTheGivenTime) {
    const JwtSigner signer("a-test-key-of-enough-length");
    const QByteArray token = signer.sign({{"sub", "op-1"}, {"exp", kNow + 60}});
    QJsonObject payload;
    EXPECT_EQ(signer.verify(token, kNow + 59, &payload), JwtSigner::Check::Valid);
    EXPECT_EQ(signer.verify(token, kNow + 60, &payload), JwtSigner::Check::Expired);
    const QByteArray notYet =
        signer.sign({{"sub", "op-1"}, {"exp", kNow + 60}, {"nbf", kNow + 30}});
    EXPECT_EQ(signer.verify(notYet, kNow, &payload), JwtSigner::Check::NotYetValid);
    const QByteArray textExp = signer.sign({{"sub", "op-1"}, {"exp", "soon"}});
    EXPECT_EQ(signer.verify(textExp, kNow, &payload), JwtSigner::Check::Expired);
}

TEST(Jwt, TamperedOrForeignTokensAreRefused) {
    const JwtSigner signer("a-test-key-of-enough-length");
    const QByteArray token = signer.sign({{"sub", "op-1"}, {"exp", kNow + 60}});
    const QList<QByteArray> parts = token.split('.');
    const QByteArray header = parts[0];
    const QByteArray forgedBody = part({{"sub", "op-admin"}, {"exp", kNow + 60}});
    QByteArray flippedSig = parts[2];
    // Swapping between A and B guarantees the character differs from what was there before.
    flippedSig[3] = flippedSig[3] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        QByteArray token;
        JwtSigner::Check expected;
    };
    // Changing the header alters the signed input, so a header naming "none" or another alg still
    // ends as BadSignature. Structural faults give Malformed even with the original signature
    // attached: a wrong part count, an empty signature, or a payload that is not Base64URL or not
    // a JSON object.
    const Case cases[] = {
        {"payload swapped", header + '.' + forgedBody + '.' + parts[2],
         JwtSigner::Check::BadSignature},
        {"signature changed", parts[0] + '.' + parts[1] + '.' + flippedSig,
         JwtSigner::Check::BadSignature},
        {"signed with another key",
         JwtSigner("another-key-entirely-1234").sign({{"sub", "op-1"}, {"exp", kNow + 60}}),
         JwtSigner::Check::BadSignature},
        {"alg none", part({{"alg", "none"}, {"typ", "JWT"}}) + '.' + parts[1] + '.' + parts[2],
         JwtSigner::Check::BadSignature},
        {"alg HS512 header", part({{"alg", "HS512"}}) + '.' + parts[1] + '.' + parts[2],
         JwtSigner::Check::BadSignature},
        {"two parts", parts[0] + '.' + parts[1], JwtSigner::Check::Malformed},
        {"empty signature", parts[0] + '.' + parts[1] + '.', JwtSigner::Check::Malformed},
        {"payload not JSON", parts[0] + '.' + base64Url("not json") + '.' + parts[2],
         JwtSigner::Check::Malformed},
        {"payload a JSON array", parts[0] + '.' + base64Url("[1]") + '.' + parts[2],
         JwtSigner::Check::Malformed},
        {"payload not Base64URL", parts[0] + ".@@@." + parts[2], JwtSigner::Check::Malformed},
    };
    for (const Case& c : cases) {
        QJsonObject payload;
        EXPECT_EQ(signer.verify(c.token, kNow, &payload), c.expected) << c.what;
    }
}

TEST(Jwt, RandomKeysDiffer) {
    const QByteArray a = JwtSigner::randomKey();
    const QByteArray b = JwtSigner::randomKey();
    // Each key is 32 bytes, and two calls giving different keys shows the key is not fixed.
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
}

}  // namespace
