// What a host that uses OpenSSL itself may rely on.
#include <openssl/err.h>
#include <openssl/provider.h>

#include "crypto/fixture.h"
#include "jexlyr/crypto/libcrypto.h"

namespace jex::test {
namespace {

using Guest = InWorkspace;

/// Uses the legacy provider, and makes libcrypto fail.
void work() {
  const JEXKRYKeyPair pair = generateKeyPair_RSA(512);
  const JEXBuffer locked =
      encryptPrivateKey(Type::PBE_MD2_DES_CBC, pair.getPrivateKey().getKeyBlob(), asBytes("a"));
  EXPECT_EQ(errorOf([&] { decryptPrivateKey(locked, asBytes("b")); }), AsnStatus::InvalidPassword);
  EXPECT_FALSE(
      verifySignature(pair.getPublicKey(), identifier(VALUE_SHA1WithRSASignature), {}, JEXBuffer(64)));
}

TEST_F(Guest, TheHostKeepsItsErrorsItsDefaultContextAndItsProviders) {
  const Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> own(OSSL_LIB_CTX_new());
  OSSL_LIB_CTX* global = OSSL_LIB_CTX_set0_default(own.get());
  ERR_raise(ERR_LIB_USER, 42);
  work();
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
  EXPECT_EQ(ERR_get_error(), 0U);
  EXPECT_FALSE(OSSL_PROVIDER_available(own.get(), "legacy"));
  EXPECT_EQ(OSSL_LIB_CTX_set0_default(global), own.get());
  EXPECT_FALSE(OSSL_PROVIDER_available(global, "legacy"));
}

TEST_F(Guest, TheHostsConfigurationBindsTheHostAndNotUs) {
  writeText(
      "host.cnf",
      "openssl_conf = init\n[init]\nalg_section = algorithms\n[algorithms]\ndefault_properties = fips=yes\n");
  // libcrypto reads a configuration once in a process, so this needs a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("OPENSSL_CONF", "host.cnf", 1);
        work();
        std::exit(EVP_default_properties_is_fips_enabled(nullptr) && !HasFailure() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace jex::test
