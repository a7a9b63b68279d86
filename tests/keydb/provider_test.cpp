/*
 * Tests how a process picks its crypto provider and how the FIPS switch replaces it. The factory
 * and its kind are state shared by the whole process, so a test observes the effect of a choice
 * through digests, RSA key generation and the identity of the current factory.
 */
#include <thread>

#include "jexlyr/crypto/utility.h"
#include "runtime/digests.h"
#include "runtime/jexkmglobals.h"
#include "support/library.h"
#include "support/provider.h"

namespace jex::test {
namespace {

using Kind = KMLYR_CryptoProviderKind;

int choose(uint8_t fipsMode, uint8_t provider) {
  const JEXKM_CryptoInfo info{fipsMode, provider};
  return JEXKM_SetCryptoInfo(&info);
}

// The algorithm starts zeroed because it is freed even when make has refused to fill it in.
int codeOfDigest(int (*make)(KMLYR_Algorithm*)) {
  KMLYR_Algorithm algorithm{};
  const int code = make(&algorithm);
  KMLYR_FreeAlgorithm(&algorithm);
  return code;
}

// MD2, MD5 and 1024-bit RSA are refused only in FIPS mode, while SHA-1 has to work in both. An
// expected error number of 0 means that nothing was thrown.
void expectFipsMode(bool on) {
  const int weak = on ? JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM : JEXKM_OK;
  EXPECT_EQ(isFipsMode(), on);
  EXPECT_CODE(codeOfDigest(KMLYR_Make_MD2_DigestAlgorithm), weak);
  EXPECT_CODE(codeOfDigest(KMLYR_Make_MD5_DigestAlgorithm), weak);
  EXPECT_OK(codeOfDigest(KMLYR_Make_SHA1_DigestAlgorithm));
  EXPECT_EQ(errorOf([] { JEXKRYUtility::generateKeyPair_RSA(1024, requireFactory().get()); }),
            on ? ErrorNumber(CryptoError::UnsupportedAlgorithm) : ErrorNumber(0));
}

TEST(Provider, IsChosenByKindAndSurvivesInit) {
  // Only a mode of 1 is seen to turn FIPS on here: 7 with provider 2 gives the plain Nox kind,
  // where 1 with the same provider gives NoxFips.
  const struct {
    uint8_t fipsMode;
    uint8_t provider;
    Kind kind;
  } cases[] = {{1, 0, Kind::NoxFips},
               {0, 0, Kind::Software},
               {0, 1, Kind::Bsafe},
               {1, 2, Kind::NoxFips},
               {7, 2, Kind::Nox}};
  const KeptProvider kept;
  for (const auto& [fipsMode, provider, kind] : cases) {
    ASSERT_OK(choose(fipsMode, provider));
    ASSERT_OK(JEXKM_Init());
    EXPECT_EQ(providerKind(), kind);
    expectFipsMode(kind == Kind::NoxFips);
  }
}

// A provider is never chosen only until the first choice in a process.
TEST(Provider, StaysWhenAChoiceIsRefused) {
  inFreshProcess([] {
    ASSERT_OK(JEXKM_Init());
    const SharedFactory before = requireFactory();
    EXPECT_CODE(JEXKM_SetCryptoInfo(nullptr), JEXKM_ERR_PARAMETER);
    EXPECT_CODE(choose(1, 3), JEXKM_ERR_PARAMETER);
    EXPECT_CODE(choose(1, JEXKM_PROVIDER_BSAFE), JEXKM_ERR_FIPS_CONFLICT_SETTING);
    EXPECT_EQ(processFactory(), before);
    EXPECT_EQ(providerKind(), Kind::NeverChosen);
  });
}

TEST(FipsSwitch, ActsUnlessTheModeIsInForce) {
  const KeptProvider kept;
  ASSERT_OK(JEXKM_Init());
  for (const bool on : {true, false, true, false, true}) {
    ASSERT_OK(JEXKM_SetFIPSOn(on));
    expectFipsMode(on);
    // Holding the factory keeps its address from being reused, so equality after the second,
    // redundant call shows that no new one was put in place.
    const SharedFactory inForce = requireFactory();
    ASSERT_OK(JEXKM_SetFIPSOn(on));
    EXPECT_EQ(processFactory(), inForce);
  }

  ASSERT_OK(choose(JEXKM_FIPS_OFF, JEXKM_PROVIDER_DEFAULT));
  // Any nonzero value is meant to switch on, so -1 does too.
  ASSERT_OK(JEXKM_SetFIPSOn(-1));
  expectFipsMode(true);

  // What a failed choice leaves behind: no provider, and the kind of the last success.
  replaceFactory(std::make_shared<JEXKRYCompositeAlgorithmFactory>(), Kind::NoxFips);
  // The recorded kind already says FIPS, but the factory is empty. A switch that looked at the
  // kind alone would do nothing, and the digests checked next would fail.
  ASSERT_OK(JEXKM_SetFIPSOn(1));
  expectFipsMode(true);
}

TEST(FipsSwitch, LetsOtherThreadsWorkOn) {
  constexpr int kRounds = 2000;
  const KeptProvider kept;
  // Declared after kept, so the threads are joined before kept is destroyed.
  std::vector<std::jthread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([] {
      ASSERT_OK(JEXKM_Init());
      char text[9];
      for (int round = 0; round < kRounds; ++round) {
        // Even rounds switch off and odd ones on, so random data is often requested while another
        // thread is replacing the provider.
        ASSERT_OK(JEXKM_SetFIPSOn(round % 2));
        ASSERT_OK(JEXKM_GenerateRandomData(8, text));
      }
    });
  }
}

TEST(KeyPolicy, LimitsNoAlgorithmInUse) {
  // 0xFFFFFFFF, the largest 32-bit value, stands for no limit. Numbers between and around these
  // four, such as 3 and 8, get 0.
  for (const int algorithm : {1, 2, 4, 7}) EXPECT_EQ(JEXKM_GetMaxCryptoKeySize(algorithm), 0xFFFFFFFF);
  for (const int algorithm : {-1, 0, 3, 8}) EXPECT_EQ(JEXKM_GetMaxCryptoKeySize(algorithm), 0U);
  EXPECT_EQ(JEXKM_IsKRBGenerationAllowed(1), 0);
}

}  // namespace
}  // namespace jex::test
