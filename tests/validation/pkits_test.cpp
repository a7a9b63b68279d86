// NIST's Public Key Interoperability Test Suite: the cases whose names give their verdict.
#include <set>

#include "support/hierarchy.h"

namespace jex::test {
namespace {

using Files = std::map<std::string, JEXBuffer>;

Files filesOf(const std::string& folder) {
  Files files;
  for (const auto& file : std::filesystem::directory_iterator(vectorFile("x509/PKITS_data/" + folder))) {
    files[file.path().stem()] = readBytes(file.path());
  }
  return files;
}

/// The parameter tells whether the CAs are stored, or sent along with every case.
class Pkits : public WithHierarchy, public testing::WithParamInterface<bool> {};

TEST_P(Pkits, GivesTheExpectedVerdicts) {
  Files cases;
  Chain sentAlong;
  {
    const OpenDatabase open(db);
    JEXDataStore::Transaction transaction(open.store());
    for (const auto& [name, der] : filesOf("certs")) {
      if (name.starts_with("Valid") || name.starts_with("Invalid")) {
        cases[name] = der;
      } else if (GetParam() || name == "TrustAnchorRootCertificate") {
        store(der, name);
      } else if (!name.ends_with("EE")) {
        sentAlong.push_back(der);
      }
    }
    std::set<std::string> seen;
    for (const auto& [name, der] : filesOf("crls")) {
      if (seen.emplace(asText(der)).second) store(crlItem(der, name));
    }
    transaction.commit();
  }
  ASSERT_EQ(cases.size(), 203U);

  std::vector<std::string> wrong;
  for (const auto& [name, der] : cases) {
    Chain chain = {der};
    chain.insert(chain.end(), sentAlong.begin(), sentAlong.end());
    if ((validate(chain) == JEXKM_OK) != name.starts_with("Valid")) wrong.push_back(name);
  }
  EXPECT_THAT(wrong, testing::UnorderedElementsAre(
                         // No CRL of the issuer is at hand, which here is no reason to refuse.
                         "InvalidMissingCRLTest1EE", "InvalidBadCRLIssuerNameTest5EE",
                         "InvalidWrongCRLTest6EE", "InvalidIDPwithindirectCRLTest26EE",
                         // A DSA key must carry its own parameters.
                         "ValidDSAParameterInheritanceTest5EE"));
}

INSTANTIATE_TEST_SUITE_P(, Pkits, testing::Bool(),
                         [](const auto& stored) { return stored.param ? "CasStored" : "CasSentAlong"; });

}  // namespace
}  // namespace jex::test
