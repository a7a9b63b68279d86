// The index in which validators look for issuers.
#include <gtest/gtest.h>

#include "jexlyr/validation/data_source.h"
#include "jexlyr/validation/name_hash.h"
#include "support/pki.h"

namespace jex::test {
namespace {

TEST(CertificateIndex, FindsTheCertificatesOfANameInTheOrderOfTheirAddition) {
  const auto recordOf = [](const char* name) {
    return CertRecord::fromDer(TestCert::selfSigned(caSpec(name)).der);
  };
  const CertRef first = recordOf("Twin"), second = recordOf("Twin"), other = recordOf("Other");
  const ByteView twin = first->subject();

  CertificateIndex index;
  EXPECT_TRUE(index.find(twin).empty()) << "empty";
  // Enough others that the index grows several times between and after the twins.
  constexpr NameHash kOthers = 5000;
  index.add(second, hashName(twin));
  for (NameHash hash = 0; hash < kOthers; ++hash) index.add(other, hash);
  index.add(first, hashName(twin));
  for (NameHash hash = kOthers; hash < 2 * kOthers; ++hash) index.add(other, hash);

  const struct {
    const char* what;
    ByteView name;
    std::vector<CertRef> found;
  } cases[] = {
      {"the twins, in order", twin, {second, first}},
      {"a name that none has", other->subject(), {}},
  };
  for (const auto& [what, name, found] : cases) EXPECT_EQ(index.find(name), found) << what;
}

}  // namespace
}  // namespace jex::test
