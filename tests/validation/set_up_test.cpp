// Which set-up a database validates with, and the attributes that steer it.
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/validation/name_hash.h"
#include "registry/ozmval.h"
#include "support/hierarchy.h"
#include "support/provider.h"

namespace jex::test {
namespace {

using ChainValidator = WithHierarchy;
using Attributes = WithHierarchy;
using OneOffManager = WithHierarchy;

// A validator made by createValidator accepts a chain only when it ends in a trusted root, whereas
// the default set-up also takes roots that are merely stored. A database has one set-up at a time,
// so the steps before and after the store of "ca" run the same inputs against different rules.
TEST_F(ChainValidator, TakesOnlyTrustedRootsUntilAChangeDropsIt) {
  const TestCert distrusted = TestCert::selfSigned(caSpec("Distrusted"));
  const JEXBuffer below = distrusted.issue(leafSpec("Below")).der;
  store(distrusted.der, "distrusted", false);
  // No validator exists yet, so this runs on the default set-up, and the chain passes although its
  // root was stored with the trust flag false.
  EXPECT_OK(validate({below}));

  const JEXKM_CERTVAL_HANDLE validator = createValidator();
  // The list need not be in chain order: here the root stands between the leaf and its issuer.
  EXPECT_OK(validateList(validator, {leaf.der, root.der, ca.der}));
  // The two codes tell apart how far the search got. With the leaf alone no chain is completed;
  // once the list supplies the distrusted root, the chain is complete and fails on trust instead.
  EXPECT_CODE(validateList(validator, {below}), JEXKM_ERR_INVALID_CERT_CHAIN);
  EXPECT_CODE(validateList(validator, {below, distrusted.der}), JEXKM_ERR_CERT_ROOT_NOT_TRUSTED);
  EXPECT_CODE(validateList(validator, {distrusted.der}), JEXKM_ERR_CERT_ROOT_NOT_TRUSTED);
  // A refusal for lack of trust leaves the recorded status and message as they were, so only the
  // returned code shows it.
  EXPECT_EQ(lastStatus(), ValidationStatus::Valid);
  EXPECT_EQ(attribute(JEXKM_ATTR_VALIDATION_MESSAGE), "");
  EXPECT_CODE(validateLabel("distrusted"), JEXKM_ERR_CERT_ROOT_NOT_TRUSTED);

  // Storing a certificate changes the database and drops its set-up. The old handle is refused
  // until something makes a new one.
  store(ca.der, "ca");
  EXPECT_CODE(validateList(validator, {leaf.der}), JEXKM_ERR_NULL_PARAMETER);
  // This call makes the default set-up again, and from here on the old handle reaches that one.
  // What it refused above, it now accepts.
  EXPECT_OK(validateLabel("distrusted"));
  EXPECT_OK(validateList(validator, {below}));
  EXPECT_OK(validateList(validator, {distrusted.der}));
  // Even the default set-up needs a root that the database holds; a self-signed stranger is still
  // refused.
  EXPECT_CODE(validateList(validator, {TestCert::selfSigned(leafSpec("Stranger")).der}),
              JEXKM_ERR_CERT_ROOT_NOT_TRUSTED);
}

// Being stored as trusted does not make a certificate the end of a chain. An intermediate still
// needs its own issuer, and a root still needs a good signature of its own.
TEST_F(ChainValidator, ATrustedIntermediateIsNoAnchor) {
  // The issuer "Absent" is a temporary that is never stored, so no chain through "Orphan" can be
  // completed.
  const TestCert orphan = TestCert::selfSigned(caSpec("Absent")).issue(caSpec("Orphan"));
  const TestCert damaged = TestCert::selfSigned(caSpec("Damaged"));
  store(orphan.der, "orphan");
  // The stored copy has the damaged signature, while the leaf below is issued by the intact
  // original. The error therefore comes from the anchor, not from the leaf.
  store(withBrokenSignature(damaged.der), "damaged");
  const JEXKM_CERTVAL_HANDLE validator = createValidator();
  EXPECT_CODE(validateList(validator, {orphan.issue(leafSpec("Leaf")).der}), JEXKM_ERR_INVALID_CERT_CHAIN);
  EXPECT_CODE(validateList(validator, {damaged.issue(leafSpec("Leaf")).der}),
              JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
}

// Four self-signed anchors differ only in how they speak of being a CA. Saying nothing, or only
// keyCertSign, passes if the methods include JEXKM_VALIDATE_X509; a key usage without keyCertSign
// or an explicit CA:FALSE fails with each tested set of methods.
TEST_F(ChainValidator, TheMethodsDifferOverAnAnchorWithoutBasicConstraints) {
  // Stores the anchor under its common name and returns just the leaf, so validation has to find
  // the anchor in the database. All four calls come before the first createValidator, because a
  // store drops the set-up.
  const auto issuedBy = [&](const CertSpec& spec) {
    const TestCert anchor = TestCert::selfSigned(spec);
    store(anchor.der, spec.commonName);
    return anchor.issue({"Leaf"}).der;
  };
  const JEXBuffer ofBare = issuedBy({"Bare"});
  const JEXBuffer ofUsage = issuedBy({"Usage", "keyUsage=keyCertSign\n"});
  const JEXBuffer ofServer = issuedBy({"Server", "keyUsage=digitalSignature\n"});
  const JEXBuffer ofNonCa = issuedBy({"No CA", "basicConstraints=CA:FALSE\n"});
  constexpr int kNoCa = JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS;

  for (const int methods : {1, 2, 3, 0x101}) {
    const JEXKM_CERTVAL_HANDLE validator = createValidator(methods);
    // One lenient method is enough: the expectation depends on that single bit, whatever other
    // bits are set with it.
    const int lenient = methods & JEXKM_VALIDATE_X509 ? JEXKM_OK : kNoCa;
    EXPECT_CODE(validateList(validator, {ofBare}), lenient) << methods;
    EXPECT_CODE(validateList(validator, {ofUsage}), lenient) << methods;
    EXPECT_CODE(validateList(validator, {ofServer}), kNoCa) << methods;
    EXPECT_CODE(validateList(validator, {ofNonCa}), kNoCa) << methods;
  }
  // With no method chosen nothing can succeed, not even the trusted root itself.
  EXPECT_CODE(validateList(createValidator(0), {root.der}), JEXKM_ERR_VALIDATION);

  const KeptProvider kept;
  ASSERT_OK(JEXKM_SetFIPSOn(1));
  // The set-up made with no methods is still in place and would answer the next call. Dropping it
  // after the switch to FIPS mode makes validate create a default one under that mode.
  OpenDatabase(db).dropValidationSetUp();
  EXPECT_CODE(validate({ofBare}), kNoCa) << "the default set-up in FIPS mode";
}

// With FIPS mode off, the default set-up accepts the bare anchor and goes on to the leaf. The code
// must be that of the leaf's unknown critical extension, not the basic constraints error that a
// strict method gives for the anchor.
TEST_F(ChainValidator, ReportsWhatTheLenientMethodFound) {
  const KeptProvider kept;
  ASSERT_OK(JEXKM_SetFIPSOn(0));
  const TestCert bare = TestCert::selfSigned({"Bare"});
  store(bare.der, "bare");
  EXPECT_CODE(validate({bare.issue({"Leaf", "1.2.3.4=critical,DER:05:00\n"}).der}),
              JEXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION);
}

// A handle stands for the database's set-up, not for an object of its own. Every copy of it stops
// working when the validator is freed or the database is closed.
TEST_F(ChainValidator, ItsHandleLastsAsLongAsTheDatabase) {
  JEXKM_CERTVAL_HANDLE validator = createValidator();
  JEXKM_CERTVAL_HANDLE copy = createValidator();
  EXPECT_EQ(validator, copy);
  // A node whose item is null, which is refused rather than skipped.
  const JEXKM_CertItemList withoutRecord = {};
  bool valid = true;
  EXPECT_CODE(JEXKM_ValidateCertChainList(validator, &withoutRecord, &valid), JEXKM_ERR_NULL_PARAMETER);
  // A CRL in place of a certificate is an encoding error, although the other entry is good.
  EXPECT_CODE(validateList(validator, {ca.der, root.crl()}), JEXKM_ERR_ASN);

  // Freeing sets the caller's variable to null, which is why the second call is harmless. It
  // cannot reach `copy`, which keeps its value but no longer has a set-up behind it.
  JEXKM_FreeCertChainValidator(&validator);
  EXPECT_EQ(validator, nullptr);
  JEXKM_FreeCertChainValidator(&validator);
  JEXKM_FreeCertChainValidator(nullptr);
  EXPECT_CODE(validateList(copy, {ca.der}), JEXKM_ERR_NULL_PARAMETER);

  // Makes a set-up again, so that the refusal after closing is due to the close and not to the
  // earlier free.
  createValidator();
  ASSERT_OK(JEXKM_CloseKeyDb(db));
  EXPECT_CODE(validateList(copy, {ca.der}), JEXKM_ERR_NULL_PARAMETER);
  // Once the database is closed, freeing leaves the variable untouched. The failed creation below
  // does set it to null.
  JEXKM_FreeCertChainValidator(&copy);
  EXPECT_NE(copy, nullptr);
  EXPECT_CODE(JEXKM_CreateCertChainValidator(db, JEXKM_VALIDATE_PKIX, &copy), JEXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(copy, nullptr);
  // The missing result pointer is reported ahead of the closed database.
  EXPECT_CODE(JEXKM_CreateCertChainValidator(db, JEXKM_VALIDATE_PKIX, nullptr), JEXKM_ERR_NULL_PARAMETER);
}

TEST(CertItemList, GrowsAtItsEndAndOwnsItsRecords) {
  JEXKM_CertItemList* list = nullptr;
  std::vector<JEXKM_CertItem*> appended;
  for (int i = 0; i < 3; ++i) {
    // The record comes from the library's own allocator because the list takes it over and frees
    // it.
    appended.push_back(static_cast<JEXKM_CertItem*>(JEXKM_Calloc(1, sizeof(JEXKM_CertItem))));
    // The first append starts from a null list and creates it; later ones go behind the last node.
    ASSERT_OK(JEXKM_AppendCertItem(&list, appended.back()));
  }
  EXPECT_CODE(JEXKM_AppendCertItem(&list, nullptr), JEXKM_ERR_NULL_PARAMETER);
  // This record is already in the list. The refused call does not take it, so it is still freed
  // just once.
  EXPECT_CODE(JEXKM_AppendCertItem(nullptr, appended.back()), JEXKM_ERR_NULL_PARAMETER);

  std::vector<JEXKM_CertItem*> listed;
  for (const JEXKM_CertItemList* node = list; node; node = node->next) listed.push_back(node->item);
  // Compares pointers: the list holds the very records that were handed over, in order, and the
  // refused null left no node.
  EXPECT_EQ(listed, appended);
  // Frees the nodes and their records, so the test must not free `appended` itself.
  JEXKM_FreeCertItemList(list);
}

// The attribute names a stored certificate by its label, and that certificate's policies become
// the ones a chain must satisfy. The setting belongs to the set-up and is lost with it.
TEST_F(Attributes, TheInitialPolicyChangesAVerdict) {
  const auto policy = [](const std::string& id) { return "certificatePolicies=1.3.6.1.4.1.32473." + id; };
  const TestCert issuer = root.issue(caSpec("Issuer").with("certificatePolicies=anyPolicy"));
  const Chain gold = {issuer.issue(leafSpec("Gold").with(policy("1"))).der, issuer.der};
  const Chain silver = {issuer.issue(leafSpec("Silver").with(policy("2"))).der, issuer.der};
  // Both certificates are stored before the attribute is set, since a later store would drop the
  // set-up and the policy with it.
  store(gold.front(), "gold");
  // The bytes 30 00 are an empty SEQUENCE, a policies extension that lists no policy.
  store(issuer.issue(leafSpec("Broken").with("certificatePolicies=DER:30:00")).der, "broken");
  EXPECT_OK(validate(silver));

  // The length cuts the text: 4 of "golden" gives the label "gold". A length of 0 means the text
  // up to its terminating null, as in the calls below.
  ASSERT_OK(JEXKM_attribute_set_buffer(db, JEXKM_ATTR_INITIAL_POLICY, "golden", 4));
  // An unknown label is answered with OK but changes nothing, and neither does the refused
  // "broken". The next two verdicts show that the policy of "gold" is still in force.
  EXPECT_OK(JEXKM_attribute_set_buffer(db, JEXKM_ATTR_INITIAL_POLICY, "nobody", 0));
  EXPECT_CODE(JEXKM_attribute_set_buffer(db, JEXKM_ATTR_INITIAL_POLICY, "broken", 0),
              JEXKM_ERR_BAD_ACCEPTABLE_POLICIES);
  EXPECT_OK(validate(gold));
  EXPECT_CODE(validate(silver), JEXKM_ERR_CERT_POLICIES_NOT_ACCEPTABLE);
  EXPECT_CODE(validate({leaf.der, ca.der}), JEXKM_ERR_CERT_POLICIES_NOT_ACCEPTABLE);

  // A new validator replaces the set-up, so "silver" passes again until the policy is set once
  // more.
  const JEXKM_CERTVAL_HANDLE validator = createValidator();
  EXPECT_OK(validateList(validator, silver)) << "the policy went with the old set-up";
  ASSERT_OK(JEXKM_attribute_set_buffer(db, JEXKM_ATTR_INITIAL_POLICY, "gold", 0));
  EXPECT_CODE(validateList(validator, silver), JEXKM_ERR_CERT_POLICIES_NOT_ACCEPTABLE);
}

TEST_F(Attributes, TellWhatTheLatestValidationFound) {
  // Valid from nine days ago until two days ago, so the chain fails at the CA. The attributes
  // below must name that CA and not the leaf.
  const TestCert expired = root.issue(caSpec("Old CA").withDays(-9, -2));
  EXPECT_CODE(validate({expired.issue(leafSpec("Leaf")).der, expired.der}),
              JEXKM_ERR_VALIDATION_KEY_VALIDITY);
  EXPECT_EQ(lastStatus(), ValidationStatus::Expired);
  EXPECT_EQ(attribute(JEXKM_ATTR_VALIDATION_TEXT), "CN=Old CA");
  EXPECT_EQ(attribute(JEXKM_ATTR_VALIDATION_MESSAGE), "CN=Old CA: certificate has expired");

  // A success clears the earlier findings, but differently: the text becomes absent, the message
  // an empty string.
  EXPECT_OK(validate({ca.der}));
  EXPECT_EQ(lastStatus(), ValidationStatus::Valid);
  EXPECT_EQ(attribute(JEXKM_ATTR_VALIDATION_TEXT), std::nullopt);
  EXPECT_EQ(attribute(JEXKM_ATTR_VALIDATION_MESSAGE), "");
}

TEST_F(Attributes, GiveTheVersionAndTheImageOfADatabaseInMemory) {
  EXPECT_THAT(attribute(JEXKM_ATTR_FILE_VERSION).value(), testing::MatchesRegex("[1-9][0-9]*(\\.[0-9]+){3}"));
  EXPECT_EQ(attribute(JEXKM_ATTR_DATABASE_IMAGE), std::nullopt);

  ASSERT_OK(JEXKM_CreateNewKeyDbData(kPassword, 0, &db));
  store(root.der, "root");
  // The image is copied into a string before `db` is overwritten by the reopened database.
  const std::string image = attribute(JEXKM_ATTR_DATABASE_IMAGE).value();
  ASSERT_OK(JEXKM_OpenKeyDbData(asBytes(image).data(), image.size(), kPassword, "ro", &db));
  // Only the leaf and its issuer are given, so the root must have come out of the image.
  EXPECT_OK(validate({leaf.der, ca.der}));
}

// The calls differ in their error code, in whether they touch their results on failure, and in
// whether they create a set-up. The order matters: the first reads need a database that has no
// set-up yet.
TEST_F(Attributes, EachCallHasItsOwnAnswerToAnUnknownId) {
  const char* data = "untouched";
  uint32_t length = 1;
  int value = 1;
  EXPECT_CODE(JEXKM_attribute_get_buffer(0, JEXKM_ATTR_FILE_VERSION, &data, &length),
              JEXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(length, 1U);
  EXPECT_CODE(JEXKM_attribute_get_buffer(db, JEXKM_ATTR_VALIDATION_TEXT, &data, &length),
              JEXKM_ERR_INVALID_DB_HANDLE)
      << "no set-up yet";
  EXPECT_EQ(data, nullptr);

  // The id is refused, yet the call has created the set-up, and so the same read that failed above
  // now succeeds.
  EXPECT_CODE(JEXKM_attribute_set_buffer(db, 271, nullptr, 0), JEXKM_ERR_UNKNOWN);
  EXPECT_OK(JEXKM_attribute_get_buffer(db, JEXKM_ATTR_VALIDATION_TEXT, &data, &length)) << "that made one";
  EXPECT_CODE(JEXKM_attribute_set_buffer(db, JEXKM_ATTR_INITIAL_POLICY, nullptr, 0),
              JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(JEXKM_attribute_get_buffer(db, 271, &data, &length), JEXKM_ERR_PARAMETER);
  EXPECT_CODE(JEXKM_attribute_set_enum(db, 4001, 1), JEXKM_ERR_PARAMETER);
  EXPECT_OK(JEXKM_attribute_set_enum(db, JEXKM_ATTR_VALIDATION_OPTION, 1));
  EXPECT_CODE(JEXKM_attribute_get_numeric_value(db, 312, &value), JEXKM_ERR_PARAMETER);
  // The failed read has overwritten the 1 with 0.
  EXPECT_EQ(value, 0);
  // These two calls succeed even for database 0 and id 0, and the enum read gives 2.
  EXPECT_OK(JEXKM_attribute_set_numeric_value(0, 0, 0));
  EXPECT_OK(JEXKM_attribute_get_enum(0, 0, &value));
  EXPECT_EQ(value, 2);
}

TEST_F(OneOffManager, GivesTheChainFromATrustedRootDown) {
  const TestCert distrusted = TestCert::selfSigned(caSpec("Distrusted"));
  store(distrusted.der, "distrusted", false);
  // The intermediate is stored without trust. It may still link the leaf to the trusted root.
  store(ca.der, "ca", false);
  const OpenDatabase open(db);
  const CertRef below = CertRecord::fromDer(distrusted.issue(leafSpec("Below")).der);

  // Runs the same checks on a manager made from the list item and on one made from the database
  // object.
  for (const auto& manager :
       {KMLYR_MakeJEXVALManager(open.item()), KMLYR_MakeJEXVALManager(open.entry().keyDb.get())}) {
    Chain chain;
    for (const CertRef& link : manager->getChain(CertRecord::fromDer(leaf.der)).certificates)
      chain.emplace_back(link->der());
    EXPECT_THAT(chain, testing::ElementsAre(root.der, ca.der, leaf.der));
    EXPECT_EQ(manager->validate(below), ValidationStatus::RootNotTrusted);
  }

  // Without a database there is no trust to consult. A self-signed certificate passes by itself,
  // but a leaf whose root was only handed along does not.
  const auto sourceless = KMLYR_MakeJEXVALManager(DB_List::Item());
  const CertRef distrustedRecord = CertRecord::fromDer(distrusted.der);
  EXPECT_EQ(sourceless->validate(distrustedRecord), ValidationStatus::Valid);
  EXPECT_EQ(sourceless->validate(below, {&distrustedRecord, 1}), ValidationStatus::RootNotTrusted);
}

TEST_F(OneOffManager, ServesAStoreWithoutAFactory) {
  OpenDatabase(db).store().setAlgorithmFactory(nullptr);
  EXPECT_OK(validate({leaf.der, ca.der}));
  // The signature is still verified without a factory in the store; a broken one does not slip
  // through as valid.
  EXPECT_CODE(validate({withBrokenSignature(leaf.der), ca.der}), JEXKM_ERR_VALIDATION_KEY_SIGNATURE);
  JEXKM_CERTVAL_HANDLE validator = nullptr;
  EXPECT_CODE(JEXKM_CreateCertChainValidator(db, JEXKM_VALIDATE_PKIX, &validator), JEXKM_ERR_NOT_INITIALIZED);
}

// Names are compared by their characters, ignoring string type, letter case and trailing blanks,
// but not accents.
TEST(NameHash, IsTheSameForEveryEncodingOfAName) {
  const auto hashOf = [](const char* value) {
    const JEXBuffer text = JEXUtility::hexStringToBinary(value);
    JEXBuffer name = JEXUtility::hexStringToBinary("3000310030000603550403");
    // Fills the three nested length octets, each counting what follows it. For the 6 octets of the
    // UTF-8 value the total is 17, which gives 15, 13 and 11.
    for (const size_t at : {1, 3, 5}) name[at] = static_cast<uint8_t>(name.size() + text.size() - at - 1);
    name.append(text);
    return hashName(name);
  };
  const NameHash utf8 = hashOf("0c0441c3a942");  // "AéB"
  EXPECT_EQ(hashOf("140561e9622020"), utf8) << "Teletex, lower case, with blanks";
  EXPECT_EQ(hashOf("1e06004100e90042"), utf8) << "BMP";
  EXPECT_EQ(hashOf("1c0c00000041000000e900000042"), utf8) << "universal";
  // C3 A8 is "è" where the others have "é".
  EXPECT_NE(hashOf("0c0441c3a842"), utf8);
}

}  // namespace
}  // namespace jex::test
