// What validators, and the data source's other users, get from a working directory.
#include <sys/wait.h>

#include <regex>
#include <set>
#include <thread>

#include "asn1/name.h"
#include "directory/fixture.h"
#include "jexlyr/crypto/utility.h"
#include "validation/ldapdatasrc.h"

namespace jex::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

class DirectoryCrls : public WithDirectory {};

using Issuer = const TestCert&;

/// What the directory serves for a CA of its own, and what a leaf of that CA then gets.
struct CrlCase {
  const char* name;
  // The lists are made from the issuer because it has to sign them, and each case has an issuer of
  // its own.
  std::function<Values(Issuer)> values;
  int code;
};

TEST_F(DirectoryCrls, RefuseWhatOnlyTheyRevokeFromTheMomentTheyDo) {
  // The database does not list this certificate, so the refusals below are owed to the directory
  // alone.
  EXPECT_OK(verdictOn(revoked));
  useDirectory();
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED);
  EXPECT_CODE(validate({revoked.der, ca.der}), JEXKM_ERR_CERT_REVOKED);
  EXPECT_OK(verdictOn(leaf));

  // The leaf passed just before, so a list kept from that call would let it pass again.
  server.replace("cn=CA", kCrl, ca.crl({.revoked = {leaf.serial}, .number = 2}));
  EXPECT_CODE(verdictOn(leaf), JEXKM_ERR_CERT_REVOKED);
  // The server numbers connections from 1000, and the three expected ones take 1000 to 1002. A
  // number of 1003 would mean that some verdict had opened another connection.
  EXPECT_THAT(server.log(), testing::Not(HasSubstr("conn=1003"))) << "after the probe, ours and ldapmodify's";
}

TEST_F(DirectoryCrls, AddToThoseOfTheDatabase) {
  const TestCert other = root.issue(caSpec("Other"));
  const TestCert itsLeaf = other.issue(leafSpec("Leaf"));
  setCrls({other.crl({.revoked = {itsLeaf.serial}})});
  // The new validator comes after the database's lists are set and before useDirectory, which
  // inserts the record into whichever validator the member holds then.
  validator = createValidator();
  useDirectory();
  EXPECT_CODE(validateList(validator, {itsLeaf.der, other.der}), JEXKM_ERR_CERT_REVOKED);
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED);
}

TEST_F(DirectoryCrls, AreJudgedForWhatTheyAre) {
  // A fixed serial number lets a case revoke the leaf before it is issued.
  constexpr long kSerial = 77;
  const CrlSpec listing{.revoked = {kSerial}};
  CrlSpec huge = listing;
  // The loop adds the serials from 1000 to 49,999, which makes 49,000 entries besides the one that
  // matters.
  for (long serial = 1000; serial < 50'000; ++serial) huge.revoked.push_back(serial);

  // A missing list or a placeholder passes, since the directory did answer. Garbage passes for no
  // answer at all, while forged and expired lists each have a code of their own.
  const CrlCase cases[] = {
      {"no list", [](Issuer) { return Values{}; }, JEXKM_OK},
      {"placeholder",
       [](Issuer) {
         return Values{{kCrl, JEXBuffer(1)}};
       },
       JEXKM_OK},
      {"a megabyte",
       [&](Issuer by) {
         return Values{{kCrl, by.crl(huge)}};
       },
       JEXKM_ERR_CERT_REVOKED},
      {"two values",
       [](Issuer by) {
         return Values{{kCrl, by.crl()}, {kCrl, by.crl({.revoked = {kSerial}, .number = 2})}};
       },
       JEXKM_ERR_CERT_REVOKED},
      {"delta",
       [](Issuer by) {
         return Values{{kCrl, by.crl()}, {kDelta, by.crl({.revoked = {kSerial}, .number = 2, .deltaOf = 1})}};
       },
       JEXKM_ERR_CERT_REVOKED},
      {"forged",
       [](Issuer by) {
         return Values{{kCrl, by.impostor().crl()}};
       },
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"expired",
       [](Issuer by) {
         return Values{{kCrl, by.crl({.fromDay = -9, .untilDay = -2})}};
       },
       JEXKM_ERR_VALIDATION_KEY_VALIDITY},
      {"garbage",
       [](Issuer) {
         return Values{{kCrl, JEXBuffer(asBytes("no CRL"))}};
       },
       kNoSource},
  };
  std::vector<Chain> chains;
  std::string ldif;
  for (const auto& c : cases) {
    const TestCert issuer = root.issue(caSpec(c.name));
    // The pointer to a delta list is put into every leaf, so the cases differ only in what the
    // directory serves. Its address is not an LDAP one.
    const CertSpec spec = leafSpec("Leaf").withSerial(kSerial).with("freshestCRL=URI:http://localhost/delta");
    chains.push_back({issuer.issue(spec).der, issuer.der});
    ldif += entry(std::string("cn=") + c.name, c.values(issuer));
  }
  useDirectory(ldif);
  // The loop variable is a reference into the array, so its distance from the start is the index
  // of the chain built for it.
  for (const auto& c : cases) EXPECT_CODE(validateList(validator, chains[&c - cases]), c.code) << c.name;
}

TEST_F(DirectoryCrls, OnlyThoseThatVerifyAndCoverTheCertificateDecideInEitherOrder) {
  constexpr long kSerial = 77;
  // This list is genuine and names the leaf's serial, but its scope is CA certificates. For a leaf
  // it must neither revoke nor stand in for the full list.
  const CrlSpec forCasOnly{.revoked = {kSerial},
                           .extensions = "issuingDistributionPoint=critical,@scope\n[scope]\nonlyCA=TRUE\n"};
  // One good list is enough to decide, whatever a forged one beside it says. Only when none
  // verifies does the signature become the error.
  const CrlCase cases[] = {
      {"forged beside genuine",
       [](Issuer by) {
         return Values{{kCrl, by.crl()}, {kCrl, by.impostor().crl({.revoked = {kSerial}})}};
       },
       JEXKM_OK},
      {"genuine that lists it beside forged",
       [](Issuer by) {
         return Values{{kCrl, by.crl({.revoked = {kSerial}})}, {kCrl, by.impostor().crl()}};
       },
       JEXKM_ERR_CERT_REVOKED},
      {"for CAs only beside full",
       [&](Issuer by) {
         return Values{{kCrl, by.crl(forCasOnly)}, {kCrl, by.crl()}};
       },
       JEXKM_OK},
      {"two forged",
       [](Issuer by) {
         return Values{{kCrl, by.impostor().crl({.revoked = {kSerial}})}, {kCrl, by.impostor().crl()}};
       },
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
  };
  std::vector<Chain> chains;
  std::string ldif;
  for (const auto& c : cases) {
    // Each case gets two CAs, one for each order of the values. The suffix goes into both the CA's
    // name and the entry's, which have to match for the lists to be found.
    for (const char* order : {"", " reversed"}) {
      const TestCert issuer = root.issue(caSpec(c.name + std::string(order)));
      Values values = c.values(issuer);
      if (*order) std::reverse(values.begin(), values.end());
      chains.push_back({issuer.issue(leafSpec("Leaf").withSerial(kSerial)).der, issuer.der});
      ldif += entry("cn=" + std::string(c.name) + order, values);
    }
  }
  useDirectory(ldif);
  // Chains come in pairs, so chain 5 belongs to case 5 / 2 = 2, and its odd number marks the
  // reversed order.
  for (size_t i = 0; i < chains.size(); ++i) {
    EXPECT_CODE(validateList(validator, chains[i]), cases[i / 2].code)
        << cases[i / 2].name << (i % 2 ? ", reversed" : "");
  }
}

TEST_F(DirectoryCrls, OneForTheIssuersOwnPointRevokesACertificateThatNamesNoneInEitherOrder) {
  std::vector<Chain> chains;
  std::string ldif;
  for (const std::string name : {"Listing first", "Listing last"}) {
    const TestCert issuer = root.issue(caSpec(name));
    const TestCert subject = issuer.issue(leafSpec("Leaf"));
    // Without distribution points of its own, the certificate has one named after its issuer (RFC 5280,
    // 6.3.3). An older CRL of no scope does not list it.
    const CrlSpec scoped{.revoked = {subject.serial},
                         .number = 2,
                         .extensions =
                             "issuingDistributionPoint=critical,@scope\n[scope]\n"
                             "fullname=dirName:issuer\n[issuer]\nCN=" +
                             name + "\n"};
    Values values = {{kCrl, issuer.crl(scoped)}, {kCrl, issuer.crl()}};
    // The scoped list comes first as written, so it is the other name that needs the reversal.
    if (name.ends_with("last")) std::reverse(values.begin(), values.end());
    chains.push_back({subject.der, issuer.der});
    ldif += entry("cn=" + name, values);
  }
  useDirectory(ldif);
  for (const Chain& chain : chains) EXPECT_CODE(validateList(validator, chain), JEXKM_ERR_CERT_REVOKED);
}

TEST_F(DirectoryCrls, AnAuthorityListRevokesACa) {
  const TestCert sibling = root.issue(caSpec("Sibling"));
  useDirectory(entry("cn=Root", {{kArl, root.crl({.revoked = {ca.serial}})}}));
  // The leaf itself is listed nowhere. It fails because the CA above it is revoked by the root.
  EXPECT_CODE(verdictOn(leaf), JEXKM_ERR_CERT_REVOKED);
  // The sibling falls under the same authority list without being on it, so the list refuses only
  // what it names.
  EXPECT_OK(validateList(validator, {sibling.issue(leafSpec("Leaf")).der, sibling.der}));
}

TEST_F(DirectoryCrls, OfEquallyCurrentOnesAnyThatListsACaRevokesIt) {
  const struct {
    const char* name;
    // Here the certificate under test is itself a CA, and its serial is known only once it is
    // issued, so it is passed in.
    std::function<Values(Issuer, long)> values;
  } cases[] = {
      {"an authority list beside a full one",
       [](Issuer by, long serial) {
         return Values{{kCrl, by.crl()}, {kArl, by.crl({.revoked = {serial}})}};
       }},
      {"the listing one first",
       [](Issuer by, long serial) {
         return Values{{kCrl, by.crl({.revoked = {serial}})}, {kCrl, by.crl()}};
       }},
      {"the listing one last",
       [](Issuer by, long serial) {
         return Values{{kCrl, by.crl()}, {kCrl, by.crl({.revoked = {serial}})}};
       }},
  };
  std::vector<Chain> chains;
  std::string ldif;
  for (const auto& c : cases) {
    const TestCert issuer = root.issue(caSpec(c.name));
    const TestCert sub = issuer.issue(caSpec("Sub"));
    chains.push_back({sub.der, issuer.der});
    ldif += entry(std::string("cn=") + c.name, c.values(issuer, sub.serial));
  }
  useDirectory(ldif);
  for (const auto& c : cases) {
    EXPECT_CODE(validateList(validator, chains[&c - cases]), JEXKM_ERR_CERT_REVOKED) << c.name;
  }
}

TEST_F(DirectoryCrls, NoTextOfACertificateSteersTheSearch) {
  const Port decoy;
  decoy.listen();
  // The name holds characters with a meaning in search filters and in distinguished names, as well
  // as one outside ASCII. Only if each is escaped rightly does the lookup reach the entry below.
  const TestCert odd = root.issue(caSpec("#*)(cn=*), \"Zo\u00eb\"+\\"));
  const TestCert itsLeaf = odd.issue(leafSpec("Leaf"));
  const TestCert pointing =
      ca.issue(leafSpec("Pointing").with("crlDistributionPoints=URI:" + decoy.url() + "/cn=CA"));
  useDirectory(
      entry(R"(cn=\23*)(cn\3D*)\2C \22Zo\C3\AB\22\2B\5C)", {{kCrl, odd.crl({.revoked = {itsLeaf.serial}})}}));

  EXPECT_CODE(validateList(validator, {itsLeaf.der, odd.der}), JEXKM_ERR_CERT_REVOKED);
  // The certificate's own distribution point leads to the decoy. It passes by the CA's list from
  // the directory, and the decoy must not be called.
  EXPECT_OK(verdictOn(pointing));
  EXPECT_FALSE(decoy.hasCaller());

  std::istringstream log(server.log());
  int searches = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find("SRCH base=") == std::string::npos) continue;
    // Scope 0 reads just the named entry, and the filter is constant. The text of a certificate
    // can therefore appear in the base only.
    EXPECT_THAT(line, testing::ContainsRegex(R"re(scope=0 deref=. filter="\(objectClass=\*\)"$)re"));
    ++searches;
  }
  // Two chains were validated with three searches each, which gives 6.
  EXPECT_EQ(searches, 6) << "for each chain, the CA's CRLs and the root's CRLs and ARLs";
}

TEST_F(DirectoryCrls, ServeSeveralDatabasesThreadsAndProcessesAtOnce) {
  const JEXKM_LDAP_HANDLE record = useDirectory();
  const auto work = [&](JEXKM_CERTVAL_HANDLE through) {
    for (int round = 0; round < 30; ++round) {
      EXPECT_CODE(validateList(through, {revoked.der, ca.der}), JEXKM_ERR_CERT_REVOKED);
      EXPECT_OK(validateList(through, {leaf.der, ca.der}));
    }
  };

  // The fork comes before any thread is started, since a child has only the thread that called it.
  const pid_t child = fork();
  if (child == 0) {
    work(validator);
    // _exit skips the destructors, so the child does not tear down the server and files that the
    // parent still uses. Its status tells whether one of its own expectations failed.
    _exit(HasFailure());
  }
  {
    std::vector<JEXKM_CERTVAL_HANDLE> validators(4);
    for (auto& each : validators) each = anotherValidator(record);
    std::vector<std::jthread> threads;
    for (const auto each : validators) threads.emplace_back(work, each);
    // The main thread works along with the four others and the child. That makes six workers with
    // 60 verdicts each, all based on the one record.
    work(validator);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST_F(DirectoryCrls, AChildProcessLeavesTheParentsConnectionAlone) {
  useDirectory();
  const pid_t child = fork();
  // The verdict travels as the exit status, of which only the low 8 bits arrive.
  if (child == 0) _exit(verdictOn(revoked));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_CODE(WEXITSTATUS(status), JEXKM_ERR_CERT_REVOKED);

  // The parent asks only after the child has ended, so a child that had used or closed the shared
  // connection would show here or in the log.
  EXPECT_CODE(verdictOn(revoked), JEXKM_ERR_CERT_REVOKED);
  // The server numbers connections as it accepts them, which need not be the order in which they were made.
  std::istringstream log(server.log());
  const std::regex bind(R"re( (conn=\d+) op=0 BIND )re"),
      search(R"re( (conn=\d+) op=\d+ SRCH base="cn=CA")re");
  std::string parents;
  std::set<std::string> searchers;
  std::smatch match;
  for (std::string line; std::getline(log, line);) {
    // The parent bound when the record was made, before the fork, so the first bind in the log is
    // its own.
    if (parents.empty() && std::regex_search(line, match, bind)) parents = match[1];
    // A set counts a connection once however many searches it carries. One member would mean a
    // shared connection, and three that someone had to reconnect.
    if (std::regex_search(line, match, search)) searchers.insert(match[1]);
  }
  EXPECT_EQ(searchers.size(), 2u) << "the child's own connection, and the parent's";
  EXPECT_TRUE(searchers.contains(parents)) << "the parent's, made before the child";
}

class DirectorySource : public WithDirectory {
 protected:
  // The source is made before any test starts the server, so it needs only the port at this point
  // and connects when it is first asked.
  LDAPDataSource source{JEXDIRManager::connectDIR({kLoopback, server.port(), Slapd::kReader,
                                                   JEXKRYUtility::getPasswordAsBuffer(Slapd::kReaderPassword),
                                                   "", JEXDIRConnectInfo::LDAPVersion::V3})};

  // Turns a readable name into the DER form that the source's queries take. A failure in parsing
  // or writing is raised by check.
  static JEXBuffer name(std::string_view text) {
    JEXASNx500Name parsed;
    check(parsed.setRFC2253String(text));
    JEXBuffer der;
    check(parsed.write(der));
    return der;
  }

  // Copies the encodings out of the records, so that results of different kinds can be compared
  // with plain lists of bytes.
  template <class Records>
  static std::vector<JEXBuffer> ders(const Records& records) {
    std::vector<JEXBuffer> all;
    for (const auto& record : records) all.emplace_back(record->der());
    return all;
  }
};

TEST_F(DirectorySource, ReadsEachKindFromItsOwnAttribute) {
  // The differing number makes the two lists differ in their bytes. Otherwise a mix-up of the two
  // attributes would go unnoticed.
  const JEXBuffer crl = ca.crl(), arl = ca.crl({.number = 2});
  server.start(entry("cn=Top", {}) +
               entry("cn=CA,cn=Top",
                     {{"cACertificate", ca.der}, {"userCertificate", leaf.der}, {kCrl, crl}, {kArl, arl}}));
  const JEXBuffer at = name("CN=CA,CN=Top");
  // One query goes through a duplicate, which must reach the directory just like the original.
  EXPECT_EQ(ders(source.duplicate()->getCACertificates(at)), Chain{ca.der});
  EXPECT_EQ(ders(source.getUserCertificates(at)), Chain{leaf.der});
  EXPECT_EQ(ders(source.getCRLs(at)), Chain{crl});
  EXPECT_EQ(ders(source.getARLs(at)), Chain{arl});
  // The entry exists but has no such attribute, which is an empty answer and no error.
  EXPECT_THAT(source.getCRLs(name("CN=Top")), IsEmpty());

  const Port decoy;
  decoy.listen();
  // Only the name in the address is used, with %54 decoded to T so that it reads cn=Top. Its
  // server is not called, and neither its attribute, scope nor filter narrows the result, which
  // holds both lists.
  EXPECT_THAT(ders(source.getViaURI(decoy.url() + "/cn=CA,cn=%54op?cn?sub?(cn=other)")),
              testing::UnorderedElementsAre(crl, arl));
  // An address of another scheme gives nothing, although its path names an existing entry.
  EXPECT_THAT(source.getViaURI("http://localhost/cn=CA,cn=Top"), IsEmpty());
  EXPECT_FALSE(decoy.hasCaller());

  EXPECT_TRUE(source.isKindOf(source.getInstanceName()) && source.isKindOf("JEXDataSource"));
  EXPECT_FALSE(source.isKindOf("JEXMemoryDataSource"));
  EXPECT_EQ(errorOf([] { const LDAPDataSource without(nullptr); }), GeneralError::InvalidArgument);
}

TEST_F(DirectorySource, TakesNoRefusalForAnEmptyAnswer) {
  server.start();
  // A missing list lets a certificate pass, so a refusal must not look like one. Being busy counts
  // as unreachable, and the other refusals as a failed query.
  const std::pair<const char*, DirectoryError> cases[] = {
      {"CN=busy,OU=answers", DirectoryError::Unreachable},
      {"CN=forbidden,OU=answers", DirectoryError::QueryFailed},
      {"CN=hidden,OU=answers", DirectoryError::QueryFailed},
      {"1.3.6.1.4.1.32473.1=not in the schema", DirectoryError::QueryFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { source.getCRLs(name(c.first)); }), c.second) << c.first;
}

}  // namespace
}  // namespace jex::test
