/*
 * Pins down how the verdict on a chain follows from the CRLs at hand, whether stored or delivered
 * by a remote source. Certificates and CRLs are made on the spot from the fixture's root, ca and
 * leaf; setCrls puts the CRLs in place, validate judges a chain that starts with the certificate
 * in question, and the returned code is compared. The root is not among the certificates sent.
 * Where CRLs compete, several tables run in both storing orders. The last two tests get their CRLs
 * from RemoteSource, which counts how often it is asked.
 */
#include <openssl/err.h>

#include "registry/ozmval.h"
#include "support/hierarchy.h"

namespace jex::test {
namespace {

using Revocation = WithHierarchy;

// A missing CRL and an unusable one differ. With root's CRL alone nothing speaks for the leaf's
// issuer, and the verdict is still JEXKM_OK; but if the issuer's only CRL is expired, altered or
// limited to CAs, the chain is refused with a code for that reason. Being newer helps a CRL only
// if its signature holds: the impostor's number 2 must not displace the older genuine one that
// lists the subject.
TEST_F(Revocation, JudgesByTheCrlsAtHand) {
  // Not the fixture's leaf: the first case lists leaf.serial, and the subject must pass all the
  // same. Its freshestCRL extension refers to delta CRLs, which the last cases add to a full one.
  const TestCert subject = ca.issue(leafSpec("Leaf").with("freshestCRL=URI:http://example.com/delta.crl"));
  const std::vector<long> listed = {subject.serial};
  const auto scoped = [](const std::string& only) {
    return CrlSpec{.extensions = "issuingDistributionPoint=critical,@scope\n[scope]\n" + only + "=TRUE\n"};
  };
  // Shares the name of the real ca but has signed itself. It goes along in every chain, so its CRL
  // has a signer of the right name; being sent along must not make that signer count, hence the
  // signature error.
  const TestCert selfMade = TestCert::selfSigned(caSpec("CA"));

  const struct {
    const char* what;
    std::vector<JEXBuffer> crls;
    int code;
  } cases[] = {
      {"nobody revoked", {root.crl(), ca.crl({.revoked = {leaf.serial}})}, JEXKM_OK},
      {"the same serial number of another issuer", {root.crl({.revoked = listed})}, JEXKM_OK},
      {"revoked leaf", {ca.crl({.revoked = listed})}, JEXKM_ERR_CERT_REVOKED},
      {"revoked CA", {root.crl({.revoked = {ca.serial}})}, JEXKM_ERR_CERT_REVOKED},
      {"root that revoked itself", {root.crl({.revoked = {root.serial}})}, JEXKM_ERR_CERT_REVOKED},
      {"revoked by the later CRL",
       {ca.crl({.revoked = listed, .number = 2}), ca.crl()},
       JEXKM_ERR_CERT_REVOKED},
      {"expired CRL beside a current one",
       {ca.crl({.fromDay = -9, .untilDay = -2}), ca.crl({.number = 2})},
       JEXKM_OK},
      {"expired CRL", {ca.crl({.fromDay = -9, .untilDay = -2})}, JEXKM_ERR_VALIDATION_KEY_VALIDITY},
      {"changed CRL", {withBrokenSignature(ca.crl())}, JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"forged CRL that hides a revocation",
       {ca.crl({.revoked = listed, .fromDay = -2}), ca.impostor().crl({.number = 2})},
       JEXKM_ERR_CERT_REVOKED},
      {"CRL of a self-made CA that is sent along", {selfMade.crl()}, JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"CRL for CAs only", {ca.crl(scoped("onlyCA"))}, JEXKM_ERR_DIST_PTS_DONT_MATCH},
      {"CRL for end entities only", {ca.crl(scoped("onlyuser"))}, JEXKM_OK},
      {"unknown critical extension",
       {ca.crl({.extensions = "1.2.3.4=critical,DER:05:00\n"})},
       JEXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION},
      {"delta CRL", {ca.crl(), ca.crl({.number = 2, .deltaOf = 1})}, JEXKM_OK},
      {"revoked by the later delta CRL",
       {ca.crl(), ca.crl({.revoked = listed, .number = 3, .deltaOf = 1}),
        ca.crl({.number = 2, .deltaOf = 1})},
       JEXKM_ERR_CERT_REVOKED},
      {"forged delta CRL",
       {ca.crl(), ca.impostor().crl({.number = 2, .deltaOf = 1})},
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"expired delta CRL",
       {ca.crl(), ca.crl({.number = 2, .deltaOf = 1, .fromDay = -9, .untilDay = -2})},
       JEXKM_ERR_VALIDATION_KEY_VALIDITY},
  };
  for (const auto& [what, crls, code] : cases) {
    // All cases share one database, so this has to displace the CRLs of the case before. Otherwise
    // "revoked leaf" would spoil the later cases that expect JEXKM_OK.
    setCrls(crls);
    EXPECT_CODE(validate({subject.der, ca.der, selfMade.der}), code) << what;
  }
}

// In a tie the listing CRL wins. No case sets a number, so the two CRLs are equal in that, and
// even a later start (fromDay 0) does not let the silent one prevail. Only a listing CRL that has
// itself expired, here two days ago, loses its say.
TEST_F(Revocation, OfEquallyCurrentCrlsOneThatListsTheCertificateRevokesIt) {
  const std::vector<long> listed = {leaf.serial};
  const struct {
    const char* what;
    JEXBuffer listing;
    JEXBuffer other;
    int code;
  } cases[] = {
      {"issued with it", ca.crl({.revoked = listed}), ca.crl(), JEXKM_ERR_CERT_REVOKED},
      {"issued after it", ca.crl({.revoked = listed}), ca.crl({.fromDay = 0}), JEXKM_ERR_CERT_REVOKED},
      {"for end entities only", ca.crl({.revoked = listed}),
       ca.crl({.extensions = "issuingDistributionPoint=critical,@scope\n[scope]\nonlyuser=TRUE\n"}),
       JEXKM_ERR_CERT_REVOKED},
      {"current beside an expired one that lists it",
       ca.crl({.revoked = listed, .fromDay = -9, .untilDay = -2}), ca.crl(), JEXKM_OK},
  };
  for (const auto& [what, listing, other, code] : cases) {
    // A choice that simply kept the first or the last of two equals would pass in one order and
    // fail in the other.
    for (const bool listingFirst : {true, false}) {
      setCrls(listingFirst ? std::vector{listing, other} : std::vector{other, listing});
      // The suffix tells where the other CRL stands: with listingFirst, it is the other that comes
      // after.
      EXPECT_CODE(validate({leaf.der, ca.der}), code)
          << what << (listingFirst ? ", stored after the listing one" : ", stored before it");
    }
  }
}

// Beside a usable CRL, a forged one or one of the wrong scope is passed over without an error. If
// none is usable, the forgery shows in the verdict: two forged ones give a signature error, not a
// revocation, although one of them lists the subject.
TEST_F(Revocation, OnlyCrlsThatVerifyAndCoverTheCertificateDecideInEitherOrder) {
  const TestCert subject = ca.issue(leafSpec("Leaf").with("freshestCRL=URI:http://example.com/delta.crl"));
  const std::vector<long> listed = {subject.serial};
  // Takes the serial numbers too, because a CRL must be able to list a certificate outside its own
  // scope. With "onlyuser" and ca.serial the entry names a CA, which that scope leaves out, so it
  // has no effect.
  const auto scoped = [](const std::string& only, std::vector<long> revoked) {
    return CrlSpec{.revoked = std::move(revoked),
                   .extensions = "issuingDistributionPoint=critical,@scope\n[scope]\n" + only + "=TRUE\n"};
  };
  const TestCert forger = ca.impostor();
  const struct {
    const char* what;
    std::vector<JEXBuffer> crls;
    int code;
  } cases[] = {
      {"forged beside a genuine one of the same number", {ca.crl(), forger.crl()}, JEXKM_OK},
      {"forged one that lists it beside a genuine one",
       {ca.crl(), forger.crl({.revoked = listed})},
       JEXKM_OK},
      {"genuine one that lists it beside a forged one",
       {ca.crl({.revoked = listed}), forger.crl()},
       JEXKM_ERR_CERT_REVOKED},
      {"two forged ones",
       {forger.crl({.revoked = listed}), forger.crl()},
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"one for CAs only that lists it beside a full one",
       {ca.crl(scoped("onlyCA", listed)), ca.crl()},
       JEXKM_OK},
      {"one for end entities only that lists the CA beside a full one",
       {root.crl(scoped("onlyuser", {ca.serial})), root.crl()},
       JEXKM_OK},
      {"one for CAs only beside a forged one",
       {ca.crl(scoped("onlyCA", listed)), forger.crl()},
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"forged delta beside a genuine one of the same number",
       {ca.crl(), ca.crl({.number = 2, .deltaOf = 1}),
        forger.crl({.revoked = listed, .number = 2, .deltaOf = 1})},
       JEXKM_OK},
      {"genuine delta that lists it beside a forged one",
       {ca.crl(), ca.crl({.revoked = listed, .number = 2, .deltaOf = 1}),
        forger.crl({.number = 2, .deltaOf = 1})},
       JEXKM_ERR_CERT_REVOKED},
  };
  for (const auto& [what, crls, code] : cases) {
    for (const bool reversed : {false, true}) {
      // Reversing also puts the full CRL behind its deltas, so a delta has to find its base
      // wherever that is stored.
      setCrls(reversed ? std::vector(crls.rbegin(), crls.rend()) : crls);
      EXPECT_CODE(validate({subject.der, ca.der}), code) << what << (reversed ? ", reversed" : "");
    }
  }
}

// A relative name is completed with the name of the CRL's issuer: CN=CA and OU=Part give the full
// name CN=CA, OU=Part. That is why the fourth case matches although the two sides spell the point
// differently.
TEST_F(Revocation, ACrlForADistributionPointDecidesForTheCertificatesThatNameIt) {
  // The leading word of relative is the value that follows "relativename="; it refers to the
  // section defined in the rest of the same string.
  const std::string url = "URI:http://example.com/a.crl", relative = "relative\n[relative]\nOU=Part\n";
  const struct {
    const char* what;
    std::string point;  ///< Of the certificate.
    std::string scope;  ///< Of the CRL that lists it.
    int code;
  } cases[] = {
      {"the same address", "fullname=" + url, "fullname=" + url, JEXKM_ERR_CERT_REVOKED},
      {"another address", "fullname=" + url, "fullname=URI:http://example.com/b.crl", JEXKM_OK},
      {"the same relative name", "relativename=" + relative, "relativename=" + relative,
       JEXKM_ERR_CERT_REVOKED},
      {"the relative name spelt out", "fullname=dirName:full\n[full]\nCN=CA\nOU=Part\n",
       "relativename=" + relative, JEXKM_ERR_CERT_REVOKED},
      {"another relative name", "relativename=other\n[other]\nOU=Other\n", "relativename=" + relative,
       JEXKM_OK},
  };
  for (const auto& [what, point, scope, code] : cases) {
    // The point is fixed when the certificate is issued, so each case needs its own, and the
    // listing CRL can only be made afterwards, from its serial number.
    const TestCert subject =
        ca.issue(leafSpec("Leaf").with("crlDistributionPoints=point\n[point]\n" + point));
    const JEXBuffer listing =
        ca.crl({.revoked = {subject.serial},
                .extensions = "issuingDistributionPoint=critical,@scope\n[scope]\n" + scope + "\n"});
    for (const bool listingFirst : {true, false}) {
      // The plain CRL has no scope and covers the subject in every case. Where the points differ,
      // the verdict therefore rests on it and is JEXKM_OK, not JEXKM_ERR_DIST_PTS_DONT_MATCH.
      setCrls(listingFirst ? std::vector{listing, ca.crl()} : std::vector{ca.crl(), listing});
      EXPECT_CODE(validate({subject.der, ca.der}), code) << what << (listingFirst ? "" : ", reversed");
    }
  }
}

// With no point in the certificate to compare, the CRL's scope is held against the names of the
// certificate's issuer: its subject name CN=CA, or the address given as issuerAltName.
TEST_F(Revocation, ACertificateWithoutDistributionPointsHasItsIssuersName) {
  const std::string alternative = "URI:http://example.com/ca",
                    scope = "issuingDistributionPoint=critical,@scope\n";
  const struct {
    const char* what;
    std::string issuerAltName;  ///< Of the certificate.
    std::string point;          ///< That the CRL's scope names.
    int code;
  } cases[] = {
      {"the issuer's name", "", "fullname=dirName:issuer\n[issuer]\nCN=CA\n", JEXKM_ERR_CERT_REVOKED},
      {"its alternative name", alternative, "fullname=" + alternative, JEXKM_ERR_CERT_REVOKED},
      {"another name", alternative, "fullname=URI:http://example.com/other", JEXKM_OK},
  };
  // Beside an older CRL of no scope, which does not list it.
  for (const auto& [what, issuerAltName, point, code] : cases) {
    CertSpec spec = leafSpec("Leaf");
    // An empty entry leaves the extension out, so the first case can match by the issuer's subject
    // name alone.
    if (!issuerAltName.empty()) spec = spec.with("issuerAltName=" + issuerAltName);
    const TestCert subject = ca.issue(spec);
    const std::string extensions = scope + "[scope]\n" + point + "\n";
    const JEXBuffer listing = ca.crl({.revoked = {subject.serial}, .number = 2, .extensions = extensions});
    const JEXBuffer clean = ca.crl({.number = 2, .extensions = extensions});
    for (const bool listingFirst : {true, false}) {
      setCrls(listingFirst ? std::vector{listing, ca.crl()} : std::vector{ca.crl(), listing});
      EXPECT_CODE(validate({subject.der, ca.der}), code) << what << (listingFirst ? "" : ", reversed");
    }
    // Alone, one that covers it and lists nothing acquits it; one of another point leaves it without a CRL.
    setCrls({clean});
    // The table's code tells whether the scope matched. Revoked above means it did, so the CRL
    // without entries now gives JEXKM_OK; JEXKM_OK above came from the plain CRL, which is no
    // longer there.
    EXPECT_CODE(validate({subject.der, ca.der}), code == JEXKM_OK ? JEXKM_ERR_DIST_PTS_DONT_MATCH : JEXKM_OK)
        << what << ", not listed";
  }
}

TEST_F(Revocation, LeavesTheHostsErrorQueueAsItWas) {
  setCrls({root.crl(), ca.crl({.revoked = {leaf.serial}})});
  // Plays the part of an error that the host had in OpenSSL's queue before it asked for a
  // validation.
  ERR_raise(ERR_LIB_USER, 1);
  // One refusal and one success, since either path could leave errors behind or empty the queue.
  EXPECT_CODE(validate({leaf.der, ca.der}), JEXKM_ERR_CERT_REVOKED);
  EXPECT_OK(validate({ca.der}));
  // ERR_get_error removes the oldest entry. The first call must thus return the host's error, and
  // the second 0, which shows that validation added none.
  EXPECT_EQ(ERR_GET_LIB(ERR_get_error()), ERR_LIB_USER);
  EXPECT_EQ(ERR_get_error(), 0U);
}

// Both roots are called "Root", so the name alone cannot tell whose CRL this is. For the chain
// under the fixture's root it must count as no CRL at all, not as one with a bad signature, while
// it still revokes what the namesake issued.
TEST_F(Revocation, TheCrlOfOneRootDoesNotConcernItsNamesake) {
  const TestCert namesake = TestCert::selfSigned(caSpec("Root"));
  const TestCert revoked = namesake.issue(leafSpec("Revoked"));
  store(namesake.der, "namesake");
  setCrls({namesake.crl({.revoked = {revoked.serial}})});
  EXPECT_OK(validate({leaf.der, ca.der}));
  EXPECT_CODE(validate({revoked.der}), JEXKM_ERR_CERT_REVOKED);
}

// The signer bears the issuer's name "CA" but is a certificate of its own, sent along with the
// chain. Its CRL counts only if the signer passes validation itself and ends at the same root as
// the certificate judged.
TEST_F(Revocation, ASeparateCrlSignerMustBeValidUnderTheSameAnchor) {
  const CertSpec signerSpec = leafSpec("CA").with("keyUsage=critical,cRLSign");
  const TestCert otherRoot = TestCert::selfSigned(caSpec("Other root"));
  // Stored, so that the signer below it does lead to a known root; the case fails only because
  // that root is not the leaf's.
  store(otherRoot.der, "other root");
  const struct {
    const char* what;
    TestCert signer;
    int code;
  } cases[] = {
      {"valid", root.issue(signerSpec), JEXKM_OK},
      {"expired", root.issue(signerSpec.withDays(-9, -2)), JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"under another anchor", otherRoot.issue(signerSpec), JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"not for CRLs", root.issue(leafSpec("CA")), JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
  };
  for (const auto& [what, signer, code] : cases) {
    setCrls({signer.crl()});
    EXPECT_CODE(validate({leaf.der, ca.der, signer.der}), code) << what;
  }
}

TEST_F(Revocation, ARevokedCrlSignerCannotAcquitItself) {
  const CertSpec signerSpec = leafSpec("CA").with("keyUsage=critical,cRLSign");
  const TestCert honest = ca.issue(signerSpec), stolen = ca.issue(signerSpec);
  const Chain chain = {leaf.der, ca.der, honest.der, stolen.der};
  const JEXBuffer acquittal = stolen.crl({.number = 2});
  setCrls({honest.crl({.revoked = {leaf.serial}, .fromDay = -2}), acquittal});
  // The control: while the stolen signer is not revoked, its newer CRL outweighs the older one
  // that lists the leaf.
  EXPECT_OK(validate(chain));
  // Now the older CRL lists the stolen signer as well. The acquittal does not list it, but may not
  // be used to clear its own signer, so it drops out and the leaf's entry counts again.
  setCrls({honest.crl({.revoked = {leaf.serial, stolen.serial}, .fromDay = -2}), acquittal});
  EXPECT_CODE(validate(chain), JEXKM_ERR_CERT_REVOKED);
}

// The older CRL by ca itself is valid and silent about the leaf. The search must not end there,
// but go on to the newer one, whose signer is found in the store since the chain does not bring
// it.
TEST_F(Revocation, AnOlderCrlOfTheIssuerDoesNotOutweighItsSignersNewer) {
  const TestCert signer = root.issue(leafSpec("CA").with("keyUsage=critical,cRLSign"));
  store(signer.der, "signer");
  setCrls({ca.crl({.fromDay = -2}), signer.crl({.revoked = {leaf.serial}, .number = 2})});
  EXPECT_CODE(validate({leaf.der, ca.der}), JEXKM_ERR_CERT_REVOKED);
}

// The self-made CA's CRL carries the issuer's name, so each further certificate named "CA" is a
// possible signer to try. The short chain still passes; the one with 99 such certificates must be
// refused.
TEST_F(Revocation, TheSearchForACrlSignerIsBounded) {
  setCrls({ca.crl(), TestCert::selfSigned(caSpec("CA")).crl()});
  Chain chain = {leaf.der, ca.der};
  EXPECT_OK(validate(chain));
  while (chain.size() < 101) chain.push_back(leaf.issue(leafSpec("CA")).der);
  // Replaces the leaf by a CA with the same key, which then issues a new end entity. With that one
  // put in front, the chain has 102 certificates: End, Lower, ca and the 99 others.
  chain.front() = ca.issue(caSpec("Lower").withKey(leaf.key)).der;
  chain.insert(chain.begin(), TestCert{chain.front(), leaf.key, 0}.issue(leafSpec("End")).der);
  EXPECT_CODE(validate(chain), JEXKM_ERR_INVALID_CERT_CHAIN);
}

/// Answers every question with all its CRLs, or cannot be reached when it has none.
class RemoteSource : public JEXDataSource {
 public:
  explicit RemoteSource(std::vector<CrlRef> crls) : crls_(std::move(crls)) {}

  const char* getInstanceName() const override { return "RemoteSource"; }
  // Offers no certificates, so issuers have to come from the chain or the store.
  std::vector<CertRef> getCACertificates(ByteView) const override { return {}; }
  std::vector<CrlRef> getCRLs(ByteView) const override {
    // Counted before the throw, so a failed question counts too.
    ++questions;
    if (crls_.empty()) throw JEXException(DirectoryError::Unreachable);
    return crls_;
  }

  // Mutable because getCRLs is const.
  mutable int questions = 0;

 private:
  std::vector<CrlRef> crls_;
};

TEST_F(Revocation, AsksTheLatestInsertedSourceOnceForEachIssuer) {
  // Created before any source is inserted, so the sources must take effect on a handle that
  // already exists.
  const JEXKM_CERTVAL_HANDLE validator = createValidator();
  const auto insert = [&](std::vector<CrlRef> crls) {
    auto source = std::make_shared<RemoteSource>(std::move(crls));
    OpenDatabase(db).entry().ozmVALMgr->insertLDAPInfo(source);
    return source;
  };

  const auto unreachable = insert({});
  EXPECT_CODE(validateList(validator, {leaf.der, ca.der}), JEXKM_ERR_NO_AVAILABLE_CRL_DATASOURCE);
  // One, although the chain has two issuers: the first failure ends the validation.
  EXPECT_EQ(unreachable->questions, 1);

  const auto directory = insert({CrlRecord::fromDer(ca.crl({.revoked = {leaf.serial}}))});
  EXPECT_CODE(validateList(validator, {leaf.der, ca.der}), JEXKM_ERR_CERT_REVOKED);
  // One question for each issuer, "CA" for the leaf and "Root" for ca. The verdict also shows that
  // the unreachable source no longer decides.
  EXPECT_EQ(directory->questions, 2);
  EXPECT_OK(validateList(validator, {ca.der}));
}

TEST_F(Revocation, AHostileCertificateCannotFloodASourceWithQuestions) {
  // For a count of 2 the point reads CRLissuer=dirName:n0,dirName:n1, followed by the sections
  // [n0] with CN=n0 and [n1] with CN=n1.
  const auto withCrlIssuers = [](int count) {
    std::string issuers, names;
    for (int i = 0; i < count; ++i) {
      const std::string name = "n" + std::to_string(i);
      issuers += (i == 0 ? "dirName:" : ",dirName:") + name;
      names += "[" + name + "]\nCN=" + name + "\n";
    }
    return leafSpec("Hostile").with("crlDistributionPoints=point\n[point]\nCRLissuer=" + issuers + "\n" +
                                    names);
  };
  const JEXKM_CERTVAL_HANDLE validator = createValidator();
  const auto directory = std::make_shared<RemoteSource>(std::vector{CrlRecord::fromDer(root.crl())});
  OpenDatabase(db).entry().ozmVALMgr->insertLDAPInfo(directory);

  // The leaf is no CA, so what it issued must be refused before the CRL issuers it names are
  // looked up.
  EXPECT_CODE(validateList(validator, {leaf.issue(withCrlIssuers(3)).der, leaf.der, ca.der}),
              JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS);
  // Here the issuer is a proper CA, and the number of names alone is the reason to refuse: 50 are
  // too many to be read, whereas the 3 above did not lead to JEXKM_ERR_ASN.
  EXPECT_CODE(validateList(validator, {ca.issue(withCrlIssuers(50)).der, ca.der}), JEXKM_ERR_ASN);
  EXPECT_EQ(directory->questions, 0);
}

}  // namespace
}  // namespace jex::test
