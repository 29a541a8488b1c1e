/*
 * Checks the PKCE generator from three sides: a published challenge vector, a predictable byte
 * source, and node's own crypto as an independent second implementation. The injected source fixes
 * the exact verifier, while the default source is checked only for shape and for two pairs
 * differing.
 */
#include "session/sign_in/pkce.h"

#include "support/node_process.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::studio {
namespace {

TEST(PkceTest, ChallengeOfTheRfc7636AppendixBVerifier) {
  EXPECT_EQ(PkceGenerator().createCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Bytes 0, 1, 2, … so the verifier is predictable.
class CountingSource final : public SecureRandomBytesSource {
public:
  QByteArray bytes(std::size_t count) override {
    requests.push_back(count);
    QByteArray out;
    for (std::size_t i = 0; i < count; ++i) out.append(char(i));
    return out;
  }
  std::vector<std::size_t> requests;
};

TEST(PkceTest, TheVerifierIsSixtyFourBase64UrlCharactersOfFortyEightRandomBytes) {
  auto source = std::make_shared<CountingSource>();
  PkceGenerator generator(source);
  const auto pair = generator.generate();
  EXPECT_EQ(source->requests, std::vector<std::size_t>{48});
  // 48 bytes are 384 bits, and Base64url carries six bits per character, so the verifier has
  // exactly 64 characters and needs no padding. Bytes 0, 1, 2 give the first four, AAEC.
  EXPECT_EQ(pair.verifier, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v");
  EXPECT_EQ(pair.challenge, generator.createCodeChallenge(pair.verifier));

  const QRegularExpression shape("^[A-Za-z0-9_-]{64}$");
  PkceGenerator secure;
  const auto a = secure.generate();
  const auto b = secure.generate();
  EXPECT_TRUE(shape.match(QString::fromStdString(a.verifier)).hasMatch()) << a.verifier;
  // A SHA-256 digest is 32 bytes, or 256 bits, which takes 43 characters once the padding is
  // dropped.
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_NE(a, b);
}

// node's own SHA-256 and Base64url agree on random verifiers.
TEST(PkceTest, ChallengesAgreeWithNode) {
  PkceGenerator generator;
  std::vector<PkcePair> pairs;
  std::vector<std::string> verifiers;
  for (int i = 0; i < 20; ++i) {
    pairs.push_back(generator.generate());
    verifiers.push_back(pairs.back().verifier);
  }
  // The verifiers go in as arguments and come back as one digest per line in the same order, so
  // line i belongs to pair i.
  const auto result = testing::runNodeCode(
      "const c=require('crypto');for(const v of process.argv.slice(1))"
      "console.log(c.createHash('sha256').update(v).digest('base64url'));",
      verifiers);
  if (result.err == "node is not installed") GTEST_SKIP() << result.err;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto lines = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), qsizetype(pairs.size()));
  for (std::size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(pairs[i].challenge, lines[qsizetype(i)].toStdString());
}

}  // namespace
}  // namespace tandrel::studio
