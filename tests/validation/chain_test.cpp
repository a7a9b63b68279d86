/*
 * Runs certificate chain validation end to end against a fixture database and checks the exact
 * result code. Each test issues certificates from the fixture's root, ca and leaf or from its own
 * self-signed ones, and sometimes alters their DER. It then validates them as a supplied chain or
 * by the label of a stored item. Whatever store and setCrls put into the database affects every
 * later call in the same test, so the order of stores and checks is part of what is tested. Checks
 * of lastStatus likewise depend on which call last recorded a status.
 */
#include <thread>

#include "asn1/parameters.h"
#include "asn1/utility.h"
#include "asn1/x509.h"
#include "jexlyr/crypto/utility.h"
#include "support/hierarchy.h"

namespace jex::test {
namespace {

using ChainValidation = WithHierarchy;

/// The certificate after `change`, with its old signature.
template <class Change>
JEXBuffer changed(ByteView der, Change change) {
  // Decodes, lets the callback edit the structure, and encodes again. Nothing here signs, so an
  // edit to tbsCertificate leaves a signature that no longer covers the content unless the
  // callback signs again itself, as the Dilithium test does.
  JEXASNx509Certificate certificate;
  JEXASNUtility::setDEREncoding(der, certificate);
  change(certificate);
  return JEXASNUtility::getDEREncoding(certificate);
}

// X.509 names the signature algorithm twice, outside and inside the signed part, and the two must
// agree. Both are set so that a refusal cannot come from a mere mismatch between them.
JEXBuffer withDiffieHellmanSignature(ByteView der) {
  return changed(der, [](JEXASNx509Certificate& certificate) {
    const JEXASNAlgorithmID algorithm(JEXASNOID::VALUE_DiffieHellman);
    certificate.signatureAlgorithm.assign(algorithm);
    certificate.tbsCertificate.signature.assign(algorithm);
  });
}

// Replaces the first occurrence only. The text in from must occur, or std::string::replace throws,
// and to must have the same length, because the DER length bytes around it are not adjusted.
JEXBuffer withReplaced(ByteView der, std::string_view from, std::string_view to) {
  std::string bytes(asText(der));
  return JEXBuffer(asBytes(bytes.replace(bytes.find(from), from.size(), to)));
}

TEST_F(ChainValidation, AcceptsAChainHoweverItsLinksArrive) {
  const TestCert stranger = TestCert::selfSigned(caSpec("Stranger"));
  EXPECT_OK(validate({leaf.der, ca.der}));
  EXPECT_OK(validate({leaf.der, root.der, stranger.der, ca.der, ca.der}));
  EXPECT_OK(validate({root.der}));
  // Leaf alone fails although ca was supplied in the calls before. This has to run before ca is
  // stored below, after which the same call succeeds.
  EXPECT_CODE(validate({leaf.der}), JEXKM_ERR_INVALID_CERT_CHAIN) << "an earlier chain leaves nothing behind";
  EXPECT_CODE(validate({leaf.der, withBrokenSignature(ca.der)}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  store(ca.der, "ca", false);
  EXPECT_OK(validate({leaf.der}));
}

TEST_F(ChainValidation, RefusesEachBrokenChainWithItsOwnCode) {
  const auto under = [&](const CertSpec& spec) {
    const TestCert issuer = root.issue(spec);
    return Chain{issuer.issue(leafSpec("Leaf").with("subjectAltName=DNS:www.example.com")).der, issuer.der};
  };
  const auto leafWith = [&](const CertSpec& spec) { return Chain{ca.issue(spec).der, ca.der}; };
  // A leaf under this root and the root on its own are refused with different codes, so both
  // appear in the table.
  const TestCert ownRoot = TestCert::selfSigned(caSpec("Own root"));
  // Bears the name of the trusted root without being it, so an anchor matched by name alone would
  // wrongly let its leaf through.
  const TestCert mimic = TestCert::selfSigned(caSpec("Root"));
  // A path length of 0 allows end entities below this CA but no further CA. The tooDeep
  // certificate is a CA below it, so any leaf of tooDeep breaks the limit.
  const TestCert lastCa = root.issue(caSpec("Last CA").with("basicConstraints=critical,CA:TRUE,pathlen:0"));
  const TestCert tooDeep = lastCa.issue(caSpec("Too deep"));
  const std::string unknownCritical = "1.2.3.4=critical,DER:05:00";
  const CertSpec explicitCurve = caSpec("Explicit").withKey(TestKey::ecWithExplicitCurve());
  const JEXBuffer twice =
      withReplaced(ca.issue(leafSpec("Leaf").with("1.2.3.4=DER:05:00\n1.2.3.5=DER:05:00")).der,
                   "\x06\x03\x2a\x03\x05", "\x06\x03\x2a\x03\x04");

  // In the cases with an unused, foreign or empty third link, leaf and ca already form a good
  // chain. They expect an error all the same, because every supplied link has to decode, whether
  // or not the path needs it.
  const struct {
    const char* what;
    Chain chain;
    int code;
  } cases[] = {
      {"missing issuer", {leaf.der}, JEXKM_ERR_INVALID_CERT_CHAIN},
      {"root supplied in the chain",
       {ownRoot.issue(leafSpec("Leaf")).der, ownRoot.der},
       JEXKM_ERR_CERT_ROOT_NOT_TRUSTED},
      {"supplied root with the anchor's name",
       {mimic.issue(leafSpec("Leaf")).der, mimic.der},
       JEXKM_ERR_CERT_ROOT_NOT_TRUSTED},
      {"self-signed and not stored", {ownRoot.der}, JEXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED},
      {"end entity as issuer",
       {leaf.issue(leafSpec("Below")).der, leaf.der, ca.der},
       JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
      {"issuer without basic constraints", under({"Bare", "subjectKeyIdentifier=hash\n"}),
       JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
      {"issuer that may not sign certificates", under(caSpec("CA").with("keyUsage=cRLSign")),
       JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
      {"path too long",
       {tooDeep.issue(leafSpec("Leaf")).der, tooDeep.der, lastCa.der},
       JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
      {"expired leaf", leafWith(leafSpec("Leaf").withDays(-10, -1)), JEXKM_ERR_VALIDATION_KEY_VALIDITY},
      {"future leaf", leafWith(leafSpec("Leaf").withDays(1, 10)), JEXKM_ERR_VALIDATION_KEY_VALIDITY},
      {"expired issuer", under(caSpec("CA").withDays(-10, -1)), JEXKM_ERR_VALIDATION_KEY_VALIDITY},
      {"changed subject",
       {withReplaced(leaf.der, "Leaf", "Bank"), ca.der},
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"changed signature of the issuer",
       {leaf.der, withBrokenSignature(ca.der)},
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"changed root", {withBrokenSignature(ownRoot.der)}, JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"signed with another key",
       {ca.impostor().issue(leafSpec("Leaf")).der, ca.der},
       JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
      {"unknown critical extension", leafWith(leafSpec("Leaf").with(unknownCritical)),
       JEXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION},
      {"the same in the issuer", under(caSpec("CA").with(unknownCritical)),
       JEXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION},
      {"one extension twice", {twice, ca.der}, JEXKM_ERR_VALIDATION_DUPLICATE_EXTENSIONS},
      {"malformed extension", leafWith(leafSpec("Leaf").with("subjectAltName=DER:05:00")), JEXKM_ERR_ASN},
      {"name not permitted", under(caSpec("CA").with("nameConstraints=critical,permitted;DNS:example.org")),
       JEXKM_ERR_NAME_NOT_PERMITTED},
      {"name excluded", under(caSpec("CA").with("nameConstraints=critical,excluded;DNS:example.com")),
       JEXKM_ERR_NAME_EXCLUDED},
      {"leaf with a spelt-out curve", leafWith(explicitCurve), JEXKM_ERR_ASN},
      {"unused link with a spelt-out curve",
       {leaf.der, ca.der, root.issue(explicitCurve).der},
       JEXKM_ERR_ASN},
      {"link that is no certificate", {leaf.der, ca.der, ca.crl()}, JEXKM_ERR_ASN},
      {"empty link", {leaf.der, ca.der, {}}, JEXKM_ERR_ASN},
  };
  for (const auto& [what, chain, code] : cases) EXPECT_CODE(validate(chain), code) << what;
}

// Being stored does not exempt an issuer from the checks. Only the leaf is supplied, so its issuer
// can come from nowhere but the database.
TEST_F(ChainValidation, ChecksTheAnchorsDatesAndCurve) {
  const TestCert expired = TestCert::selfSigned(caSpec("Expired").withDays(-10, -1));
  const TestCert spelt = root.issue(caSpec("Explicit").withKey(TestKey::ecWithExplicitCurve()));
  store(expired.der, "expired");
  store(spelt.der, "explicit");
  EXPECT_CODE(validate({expired.issue(leafSpec("Leaf")).der}), JEXKM_ERR_VALIDATION_KEY_VALIDITY);
  EXPECT_CODE(validate({spelt.issue(leafSpec("Leaf")).der}), JEXKM_ERR_ASN);
}

TEST_F(ChainValidation, ChecksSignaturesThatLibcryptoDoesNotKnow) {
  JEXASNDilithiumParms parameters;
  parameters.set_value(0);
  const JEXKRYKeyPair keys = JEXKRYUtility::generateKeyPair_Dilithium(parameters);
  // Keeps names and extensions but swaps in the Dilithium key and signs with it. One key pair
  // serves every converted certificate, which is why the converted leaf verifies under the
  // converted anchor.
  const auto converted = [&](const TestCert& original) {
    return changed(original.der, [&](JEXASNx509Certificate& certificate) {
      keys.getPublicKey().getAsn(certificate.tbsCertificate.subjectPublicKeyInfo);
      JEXKRYUtility::selectDefaultSigAlg(keys.getPrivateKey(), certificate.signatureAlgorithm);
      // Has to precede signData, since the inner algorithm field is among the bytes being signed.
      certificate.tbsCertificate.signature.assign(certificate.signatureAlgorithm);
      JEXKRYUtility::signData(keys.getPrivateKey(), certificate.signatureAlgorithm,
                              JEXASNUtility::getDEREncoding(certificate.tbsCertificate),
                              certificate.signatureValue);
    });
  };
  const TestCert anchor = TestCert::selfSigned(caSpec("Dilithium"));
  const JEXBuffer below = converted(anchor.issue(leafSpec("Leaf")));
  store(converted(anchor), "anchor");
  EXPECT_OK(validate({below}));
  EXPECT_CODE(validate({withReplaced(below, "Leaf", "Bank")}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
}

TEST_F(ChainValidation, FindsTheRightOneOfTwoCasWithOneName) {
  // Without key identifiers only the signature tells them apart.
  const CertSpec twin = {"Twin", "basicConstraints=critical,CA:TRUE\n"};
  const TestCert first = root.issue(twin);
  const TestCert second = root.issue(twin);
  store(first.der, "first");
  store(second.der, "second");
  store(first.issue({"Of the first"}).der, "leaf");
  // The second round meets whatever the first one left behind and must give the same answer.
  for (int round = 0; round < 2; ++round) EXPECT_OK(validateLabel("leaf"));
  // Together with the leaf of the first, this covers both orders: whichever twin is tried first,
  // one of the two leaves needs the other.
  EXPECT_OK(validate({second.issue({"Of the second"}).der}));
  // The impostor shares the name but neither key, so both candidates fail and the signature code
  // remains.
  EXPECT_CODE(validate({second.impostor().issue({"Of neither"}).der}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
}

TEST_F(ChainValidation, BacksOutOfPathsThatFail) {
  // Same name and key as ca, so the leaf's signature verifies under each certificate made from
  // this spec. Only dates and issuer tell the paths apart.
  const CertSpec sameCa = caSpec("CA").withKey(ca.key);
  const TestCert stranger = TestCert::selfSigned(caSpec("Stranger"));
  store(root.issue(sameCa.withDays(-10, -1)).der, "expired");
  // Three certificates fit as the leaf's issuer: an expired one in the database, one below an
  // untrusted root, and the good one supplied last. Failing on either of the first two must not
  // end the search.
  EXPECT_OK(validate({leaf.der, stranger.issue(sameCa).der, stranger.der, ca.der}));

  setCrls({ca.crl({.revoked = {leaf.serial}})});
  EXPECT_CODE(validate({leaf.der, ca.der}), JEXKM_ERR_CERT_REVOKED) << "says more than the expired path";
}

TEST_F(ChainValidation, EndsOnCertificatesThatSignEachOther) {
  std::vector<TestCert> ring;
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"})
    ring.push_back(TestCert::selfSigned(caSpec(name)));
  // Makes a certificate with the name and key of subject, signed by issuer. The name is computed
  // as 'A' + subject, so the list above has to stay in alphabetical order without gaps.
  const auto cross = [&](size_t issuer, size_t subject) {
    return ring[issuer].issue(caSpec({static_cast<char>('A' + subject)}).withKey(ring[subject].key)).der;
  };
  const JEXBuffer bottom = ring[0].issue(leafSpec("Leaf")).der;
  // The leaf is signed by A, A by B, and B by A again, so following issuers goes round without
  // reaching an anchor.
  EXPECT_CODE(validate({bottom, cross(1, 0), cross(0, 1)}), JEXKM_ERR_INVALID_CERT_CHAIN);
  // A second certificate for B, signed by root, opens a way out: leaf, A, B, root.
  EXPECT_OK(validate({bottom, cross(1, 0), cross(0, 1), root.issue(caSpec("B").withKey(ring[1].key)).der}));

  // Here there are more paths than could ever be tried.
  Chain mesh = {bottom};
  // Counts through all 64 pairs with i / 8 as issuer and i % 8 as subject; i = 10 gives C signed
  // by B. Skipping the 8 equal pairs leaves 56 links, so each name has 7 possible issuers.
  for (size_t i = 0; i < ring.size() * ring.size(); ++i) {
    if (i / ring.size() != i % ring.size()) mesh.push_back(cross(i / ring.size(), i % ring.size()));
  }
  EXPECT_CODE(validate(mesh), JEXKM_ERR_INVALID_CERT_CHAIN);
}

TEST_F(ChainValidation, RemembersASignatureOnlyForTheKeyThatMadeIt) {
  // Without key identifiers, the replacement stored later still matches the leaf's issuer by name,
  // and only the signature can show that it is the wrong one.
  const CertSpec bare = {"Bare CA", "basicConstraints=critical,CA:TRUE\n"};
  const TestCert issuer = root.issue(bare);
  store(issuer.der, "issuer");
  store(issuer.issue({"Leaf"}).der, "leaf");
  // An assertion, because the rest proves something only if this signature has already been
  // verified once.
  ASSERT_OK(validateLabel("leaf"));

  const OpenDatabase open(db);
  ASSERT_TRUE(open.store().deleteItem(*JEXUtility::findItem(open.store(), "issuer")));
  store(root.issue(bare).der, "namesake");
  EXPECT_CODE(validateLabel("leaf"), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
}

TEST_F(ChainValidation, TakesASelfSignedEndEntityOnlyIfThatVeryOneIsStored) {
  const TestCert server = TestCert::selfSigned(leafSpec("Server"));
  const TestCert keyed = TestCert::selfSigned(leafSpec("With key"));
  store(server.der, "server", false);
  storeWithKey(keyed.der, keyed.key, "keyed");
  EXPECT_OK(validate({server.der}));
  EXPECT_OK(validate({keyed.der}));

  // Same name and serial number as the stored certificate but another key, so comparing issuer and
  // serial would not be enough to tell them apart.
  const TestCert forged = TestCert::selfSigned(leafSpec("Server").withSerial(server.serial));
  EXPECT_CODE(validate({forged.der}), JEXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED);
  EXPECT_EQ(lastStatus(), ValidationStatus::Valid);
}

TEST_F(ChainValidation, TheDiffieHellmanIdentifierIsNoSubstituteForASignature) {
  const JEXBuffer forged = withDiffieHellmanSignature(leaf.der);
  const JEXBuffer agreement = withDiffieHellmanSignature(ca.issue(leafSpec("DH").withKey(TestKey::dh())).der);
  EXPECT_CODE(validate({forged, ca.der}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  EXPECT_CODE(validate({leaf.der, withDiffieHellmanSignature(ca.der)}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  EXPECT_CODE(validate({agreement, ca.der}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);

  // Storing does not help the altered leaf, whereas the certificate with a Diffie-Hellman key is
  // accepted from here on, by label and as a chain of one link.
  store(forged, "forged");
  store(agreement, "agreement");
  EXPECT_CODE(validate({forged, ca.der}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  EXPECT_CODE(validateLabel("forged"), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  EXPECT_OK(validateLabel("agreement"));
  EXPECT_OK(validate({agreement}));
  EXPECT_EQ(lastStatus(), ValidationStatus::BadSignature) << "an unsigned certificate leaves it alone";
  // 0c 02 is the tag and length of a two-character UTF8String, which ties the match to the name.
  // The literals are split because D is a hex digit and would otherwise become part of the \x02
  // escape. Once renamed, the certificate is no longer the stored one and is refused.
  EXPECT_CODE(validate({withReplaced(agreement,
                                     "\x0c\x02"
                                     "DH",
                                     "\x0c\x02"
                                     "XY")}),
              JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  // A validator given an explicit list refuses the certificate even though it is stored.
  EXPECT_CODE(validateList(createValidator(), {agreement, ca.der}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
}

TEST_F(ChainValidation, RefusesBadArgumentsAndBadFraming) {
  JEXBuffer chain = framed({leaf.der, ca.der});
  const auto size = static_cast<uint32_t>(chain.size());
  // Leaves two real bytes past the framed data, so the case with size + 2 reads inside the buffer.
  // It must come before the table takes chain.data(), since resizing may move the storage.
  chain.resize(size + 2);
  const struct {
    JEXKM_DB_HANDLE handle;
    const uint8_t* chain;
    uint32_t length;
    int code;
  } cases[] = {
      {0, nullptr, 0, JEXKM_ERR_INVALID_DB_HANDLE},
      {db + 1, chain.data(), size, JEXKM_ERR_INVALID_DB_HANDLE},
      {db, nullptr, size, JEXKM_ERR_NULL_PARAMETER},
      {db, chain.data(), 0, JEXKM_ERR_NULL_PARAMETER},
      {db, chain.data(), size - 1, JEXKM_ERR_NULL_PARAMETER},
      {db, chain.data(), size + 2, JEXKM_ERR_NULL_PARAMETER},
  };
  for (const auto& [handle, data, length, code] : cases) {
    // Starts as true so that the check below proves the call itself wrote false.
    bool valid = true;
    EXPECT_CODE(JEXKM_ValidateCertChain(handle, data, length, &valid), code) << length;
    EXPECT_FALSE(valid);
  }
  // Handle 0 and a null result together give the null code, while the first table row gives the
  // handle code despite its null chain. The result pointer is therefore checked first, then the
  // handle, then the buffer.
  EXPECT_CODE(JEXKM_ValidateCertChain(0, chain.data(), size, nullptr), JEXKM_ERR_NULL_PARAMETER);
}

TEST_F(ChainValidation, ValidatesAStoredCertificateAndItsKey) {
  storeWithKey(leaf.der, leaf.key, "leaf");
  storeWithKey(ca.issue(leafSpec("Other")).der, TestKey::ec(), "wrong key");
  setCrls({root.crl()});
  EXPECT_CODE(validateLabel("leaf"), JEXKM_ERR_INVALID_CERT_CHAIN);
  store(ca.der, "ca");
  EXPECT_CODE(validateLabel("wrong key"), JEXKM_ERR_VALIDATION_KEY_PAIR);
  // Still the status from the first call on leaf: the key mismatch in between records none.
  // Validating leaf again before this line would change it.
  EXPECT_EQ(lastStatus(), ValidationStatus::NoChain);
  EXPECT_OK(validateLabel("leaf"));
  EXPECT_CODE(validateLabel("0"), JEXKM_ERR_KEY_GET_BY_LABEL) << "the label of a CRL";

  // Unlike JEXKM_ValidateCertChain above, this call leaves the result untouched when it refuses
  // its arguments, so valid stays true. Both null arguments yield the handle code.
  bool valid = true;
  EXPECT_CODE(JEXKM_ValidateCert(db, nullptr, &valid), JEXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_CODE(JEXKM_ValidateCert(db, "leaf", nullptr), JEXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_TRUE(valid);
}

TEST_F(ChainValidation, WhatAThreadDecodedServesTheThreadsAfterIt) {
  // The stored root stays decoded, with a pointer into the libcrypto context of the thread that decoded it.
  const Chain forged = {withBrokenSignature(leaf.der), ca.der};
  // Joined at once, so the thread that decoded the root has ended before any other thread uses it.
  std::thread([&] { EXPECT_OK(validate({leaf.der, ca.der})); }).join();
  for (int round = 0; round < 3; ++round) {
    // The vector is destroyed at the end of each round and joins its four threads, so the next
    // round again starts after their contexts are gone.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        EXPECT_OK(validate({leaf.der, ca.der}));
        EXPECT_CODE(validate(forged), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
      });
    }
  }
}

TEST_F(ChainValidation, ThreadsMayShareAHandleWhileItsSetUpComesAndGoes) {
  setCrls({root.crl(), ca.crl()});
  const Chain forged = {withBrokenSignature(leaf.der), ca.der};
  // Four kinds of call, each repeated 200 times on its own thread against one handle. The policy
  // call sets the same value every time, so the results expected from the others hold in any
  // interleaving.
  const std::function<void()> calls[] = {
      [&] {
        EXPECT_OK(validate({leaf.der, ca.der}));
      },
      [&] { EXPECT_CODE(validate(forged), JEXKM_ERR_VALIDATION_KEY_SIGNATURE); },
      [&] { EXPECT_OK(JEXKM_attribute_set_buffer(db, JEXKM_ATTR_INITIAL_POLICY, "root", 0)); },
      [&] {
        JEXKM_CERTVAL_HANDLE validator = createValidator();
        EXPECT_OK(validateList(validator, {leaf.der, ca.der}));
        JEXKM_FreeCertChainValidator(&validator);
      },
  };
  // Declared after calls and forged, and therefore destroyed first: the threads are joined while
  // everything they refer to still exists.
  std::vector<std::jthread> threads;
  for (const auto& call : calls) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) call();
    });
  }
}

}  // namespace
}  // namespace jex::test
