// Fails the n-th allocation, or the n-th write, sync or rename, of each main flow. By default n moves in
// strides; with JEXKM_TEST_EVERY_FAULT in the environment it takes every value. Leaks are for the sanitizer
// to find.

#include "fault.h"
#include "folder.h"
#include "jexlyr/crypto/pbe.h"
#include "keydb/open.h"
#include "support/hierarchy.h"
#include "support/items.h"

namespace jex::test {
namespace {

using Resource = Fault::Resource;

constexpr size_t kRoundsByDefault = 25;

// Each resource comes twice. A single failure shows whether a flow copes once the resource is
// back, a lasting one whether it also gets out cleanly when its cleaning up fails. The names
// complete the sentence in checkRound and serve as the keys of the recorded properties.
constexpr Fault::Kind kFaults[] = {
    {"only allocation", Resource::Memory, false},
    {"every allocation from", Resource::Memory, true},
    {"only write, sync or rename", Resource::Disk, false},
    {"every write, sync or rename from", Resource::Disk, true},
};

JEXBuffer encrypted(const TestKey& key) {
  return encryptPrivateKey(JEXASNOID::Type::PBES2, key.privateKeyInfo(), asBytes(kPassword), nullptr);
}

/// A database with a stash and an item of each sort, files to import, and the arguments of the flows. They
/// are made beforehand, since a flow must allocate nothing of its own.
struct Scene {
  // The members below are initialised before this body runs, so the certificates and encrypted
  // keys already exist here.
  explicit Scene(const std::string& extension)
      : file("keys" + extension), newFile("new" + extension), sourceFile("source" + extension) {
    db = createDatabase(file);
    EXPECT_OK(JEXKM_StashKeyDbPwd(file.c_str(), kPassword));
    EXPECT_OK(storeCa(db, "root", root));
    EXPECT_OK(insert(db, "server", server, encrypted(server.key)));
    // The request waits for its certificate: the Receive flow later supplies the one issued for
    // this same key.
    const JEXBuffer request = requestFor(awaited.key), key = encrypted(awaited.key);
    EXPECT_OK(JEXKM_InsertReqKey(db, "pending", request.size(), request.data(), key.size(), key.data()));
    // The list names the serial of the CA certificate in revokedChain, which is what makes that
    // chain fail.
    const auto crl = std::make_shared<const JEXBuffer>(root.crl({.revoked = {revoked.serial}}));
    storeItem(db, {ItemKind::Crl, "crl", {nullptr, crl, nullptr}});
    JEXKM_CloseKeyDb(db);
    // Only the flow from a key ring reads source.kyr, and it runs for this kind of database alone.
    if (extension == ".kdb") {
      EXPECT_OK(JEXKM_Kdb2Kyr(file.c_str(), kPassword, "source.kyr", kRingPassword));
    }

    const JEXKM_DB_HANDLE source = createDatabase(sourceFile);
    EXPECT_OK(storeCa(source, "other root", otherRoot));
    // This is the certificate whose request is pending in the first database, so an import meets
    // both.
    EXPECT_OK(storeCa(source, "awaited", awaited));
    const TestCert guest = otherRoot.issue(leafSpec("Guest"));
    EXPECT_OK(insert(source, "guest", guest, encrypted(guest.key)));
    JEXKM_CloseKeyDb(source);

    writeBytes("tool.in", client.der);
    writeBytes("tool.out", client.key.privateKeyInfo());
    // One PEM file with the certificate first and its unencrypted key after it. tool.in and
    // tool.out are only scratch names for the conversions.
    writeText("source.pem",
              openssl("x509 -inform DER -in tool.in") + openssl("pkey -inform DER -in tool.out"));
    writeBytes("tool.in", guest.der);
    writeBytes("tool.out", otherRoot.der);
    openssl("x509 -inform DER -in tool.in -out guest.pem");
    openssl("x509 -inform DER -in tool.out -out other.pem");
    // With -nocrl the PKCS #7 file carries the two certificates and no revocation list.
    openssl("crl2pkcs7 -nocrl -certfile guest.pem -certfile other.pem -out source.p7b");
    // The fixture takes its snapshot of the folder after this constructor, so scratch files left
    // here would be restored and described in every round.
    for (const char* name : {"guest.pem", "other.pem"}) std::filesystem::remove(name);
    for (const char* name : {"tool.in", "tool.out"}) std::filesystem::remove(name);
  }

  static int insert(JEXKM_DB_HANDLE into, const char* label, const TestCert& certificate, ByteView key) {
    return JEXKM_InsertKey(into, label, certificate.der.size(), certificate.der.data(), key.size(),
                           key.data(),
                           /*trusted=*/1, /*isDefault=*/1);
  }

  // The verdict counts before the code. A chain called valid gives JEXKM_OK even if the call also
  // reports an error, and the flag starts as true. So a forged chain that slips through for want
  // of memory shows as JEXKM_OK, which checkRound accepts neither as the flow's code nor as the
  // cause of a failure.
  int validate(ByteView chain) const {
    bool valid = true;
    const int code = JEXKM_ValidateCertChain(db, chain.data(), chain.size(), &valid);
    return valid ? JEXKM_OK : code;
  }

  // The leaf comes first and its issuer second. The root is left out, since the database holds it.
  JEXBuffer chainUnder(const CertSpec& issuerSpec, const CertSpec& spec = leafSpec("Leaf")) const {
    const TestCert issuer = root.issue(issuerSpec);
    return framed({issuer.issue(spec).der, issuer.der});
  }

  const std::string file, newFile, sourceFile;
  JEXKM_DB_HANDLE db = 0;  ///< Open on `file`, anew in each round.

  // The order of these members matters, as each is made from ones above it: the root before all
  // that it issues, a certificate before its encrypted key is made, and both before the chains.
  // chainUnder reads the root as well.
  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestCert otherRoot = TestCert::selfSigned(caSpec("Other Root"));
  const TestCert server = root.issue(leafSpec("Server"));
  // The same key and the same kind of subject as the stored server certificate, so that it can
  // take that one's place.
  const TestCert renewed = root.issue(leafSpec("Server").withKey(server.key));
  const TestCert awaited = root.issue(leafSpec("Request"));
  const TestCert client = root.issue(leafSpec("Client"));
  const TestCert revoked = root.issue(caSpec("Revoked"));
  const JEXBuffer clientKey = encrypted(client.key);
  const TestCert rsaClient = root.issue(leafSpec("RSA Client").withKey(TestKey::rsa()));
  const JEXBuffer rsaClientKey = encrypted(rsaClient.key);

  const JEXBuffer soundChain = chainUnder(caSpec("CA"));
  const JEXBuffer forgedChain = framed({root.impostor().issue(leafSpec("Leaf")).der});
  const JEXBuffer revokedChain = framed({revoked.issue(leafSpec("Leaf")).der, revoked.der});
  // The issuer is made from a leaf's specification, so the chain has to fail on its basic
  // constraints although the signatures are genuine.
  const JEXBuffer chainUnderLeaf = chainUnder(leafSpec("No CA"));
  // The issuer excludes exactly the DNS name that the leaf carries.
  const JEXBuffer chainWithExcludedName =
      chainUnder(caSpec("CA").with("nameConstraints=excluded;DNS:a.example"),
                 leafSpec("Leaf").with("subjectAltName=DNS:a.example"));
  // The 0 demands an acceptable policy at once, with no further certificate let through before.
  const JEXBuffer chainWithoutPolicy =
      chainUnder(caSpec("CA").with("policyConstraints=requireExplicitPolicy:0"));
};

// Builds the list on the stack and from its end, since each node points to the next: root, then
// server, then pending. The labels are arrays because the list takes pointers to characters that
// are not const.
int exportAll(const Scene& s) {
  char rootLabel[] = "root", serverLabel[] = "server", pendingLabel[] = "pending";
  JEXKM_LabelList pending{.label = pendingLabel, .next = nullptr};
  JEXKM_LabelList server{.label = serverLabel, .next = &pending};
  JEXKM_LabelList all{.label = rootLabel, .next = &server};
  return JEXKM_ExportKeys(s.db, JEXKM_EXPORT_KEY_DATABASE, s.newFile.c_str(), kNewPassword, &all);
}

// The flow is a plain function pointer, so calling it allocates nothing that would be counted.
struct Flow {
  const char* name;
  int (*run)(const Scene&);
  int code = JEXKM_OK;  ///< When nothing fails.
  bool lyrOnly = false;
};

int createNew(const Scene& s, bool withCAs) {
  TemporaryHandle db;
  return JEXKM_CreateNewKeyDbEx(s.newFile.c_str(), kPassword, /*expireTime=*/4'000'000'000,
                                JEXKM_KEYSTORE_DEFAULT, withCAs, 0, db.out());
}

// The key pair is new in every run. The label kGenerated tells the description to leave the
// content out, or no two runs would compare equal.
int createRequest(const Scene& s) {
  char name[] = "Generated";
  JEXKM_DNItem subject{};
  subject.commonName = name;
  OutBuffer request;
  return JEXKM_CreateNewCertReqWithExtensions(s.db, kGenerated, 256, &subject, JEXKM_SIG_ECDSA_SHA256,
                                              nullptr, &request.data, &request.length);
}

int openAndFetch(const Scene& s) {
  TemporaryHandle db;
  // No password is given, so the stash has to supply it. A failure here returns before there is a
  // list to free.
  if (const int code = JEXKM_OpenKeyDbMode(s.file.c_str(), nullptr, "ro", db.out())) return code;
  JEXKM_KeyItemList* chain = nullptr;
  const int code = JEXKM_GetKeyItemListByLabel(db.get(), "server", &chain);
  JEXKM_FreeKeyItemList(chain);
  return code;
}

// clang-format off
const Flow kFlows[] = {
    {"Create", [](const Scene& s) { return createNew(s, false); }},
    {"CreateWithCAs", [](const Scene& s) { return createNew(s, true); }},
    {"OpenByStashAndFetch", openAndFetch},
    {"StoreCA", [](const Scene& s) { return storeCa(s.db, "other root", s.otherRoot); }},
    {"InsertKey", [](const Scene& s) { return s.insert(s.db, "client", s.client, s.clientKey); }},
    {"CreateRequest", createRequest},
    {"Receive", [](const Scene& s) { return JEXKM_ReceiveCert(s.db, s.awaited.der.data(), s.awaited.der.size(), 1); }},
    {"Renew", [](const Scene& s) { return JEXKM_RenewCert(s.db, s.renewed.der.data(), s.renewed.der.size()); }},
    {"Delete", [](const Scene& s) { return JEXKM_DeleteKey(s.db, "server"); }},
    {"ChangePassword", [](const Scene& s) { return JEXKM_ChangeKeyDbPwd(s.file.c_str(), nullptr, kNewPassword, 0); }},
    {"Import", [](const Scene& s) { return JEXKM_ImportKeys(s.db, s.sourceFile.c_str(), kPassword, nullptr); }},
    {"InsertRsaKey", [](const Scene& s) { return s.insert(s.db, "rsa client", s.rsaClient, s.rsaClientKey); }},
    {"ImportPem", [](const Scene& s) { return JEXKM_ImportKeysFromPFXFile(s.db, "source.pem", nullptr); }},
    {"ImportPkcs7", [](const Scene& s) { return JEXKM_ImportKeysFromPFXFile(s.db, "source.p7b", nullptr); }},
    {"Export", exportAll},
    {"ToKeyRing", [](const Scene&) { return JEXKM_Kdb2Kyr("keys.kdb", kPassword, "new.kyr", kRingPassword); }, JEXKM_OK, true},
    {"FromKeyRing", [](const Scene&) { return JEXKM_Kyr2Kdb("source.kyr", kRingPassword, "new.kdb", kPassword); }, JEXKM_OK, true},

    {"SoundChain", [](const Scene& s) { return s.validate(s.soundChain); }},
    {"ForgedChain", [](const Scene& s) { return s.validate(s.forgedChain); }, JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
    {"RevokedChain", [](const Scene& s) { return s.validate(s.revokedChain); }, JEXKM_ERR_CERT_REVOKED},
    {"ChainUnderLeaf", [](const Scene& s) { return s.validate(s.chainUnderLeaf); }, JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS, true},
    {"ChainWithExcludedName", [](const Scene& s) { return s.validate(s.chainWithExcludedName); }, JEXKM_ERR_NAME_EXCLUDED, true},
    {"ChainWithoutPolicy", [](const Scene& s) { return s.validate(s.chainWithoutPolicy); }, JEXKM_ERR_CERT_POLICIES_NOT_ACCEPTABLE, true},
};
// clang-format on

struct Case {
  Flow flow;
  DatabaseKind kind;
};

// Pairs each flow with each kind of database, except that a flow marked lyrOnly gets only the
// kinds of type JEXKM_KEYSTORE_LYR.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Flow& flow : kFlows) {
    for (const DatabaseKind& kind : kDatabaseKinds) {
      if (!flow.lyrOnly || kind.type == JEXKM_KEYSTORE_LYR) cases.push_back({flow, kind});
    }
  }
  return cases;
}

// Exhausted memory has one acceptable code. A disk failure has three, since it may hit the
// creation of a database, a later write to it, or another file.
bool namesTheCause(int code, Resource resource) {
  if (resource == Resource::Memory) return code == JEXKM_ERR_MEMORY_ALLOCATE;
  return code == JEXKM_ERR_DATABASE_WRITE || code == JEXKM_ERR_DATABASE_CREATE ||
         code == JEXKM_ERR_FILE_WRITE;
}

// The iterator's own descriptor is counted too. That does no harm, because the test only compares
// two counts taken in the same way.
size_t openDescriptors() { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); }

class UnderFaults : public WithLibrary, public testing::WithParamInterface<Case> {
 protected:
  struct Outcome {
    Code code;
    size_t uses;
  };

  // The fault lives just as long as this call, so the checks that follow are neither counted nor
  // struck. The count is read before the fault ends.
  Outcome run(Fault::Kind kind, size_t n) const {
    const Fault fault(kind, n);
    const int code = flow.run(scene);
    return {{code}, fault.uses()};
  }

  void startRound() {
    // The handle is closed before the files are replaced and opened again after, as a connection
    // kept open would still refer to a removed file.
    JEXKM_CloseKeyDb(scene.db);
    restoreFolder(files);
    scene.db = openDatabase(scene.file);
  }

  // Equal bytes settle the matter without opening any database. Different bytes prove nothing yet,
  // since a journal left behind changes them but not the description, so only then is the folder
  // described.
  std::string state() const { return readFolder() == files ? before : describeFolder(); }

  /// The one failure that leaves a change behind, and has a code to say so.
  bool onlyTheStashLags(Code code) const {
    const std::string_view name = flow.name;
    if (name != "ChangePassword" || code.value != JEXKM_ERR_FILE_WRITE) return false;
    // The database has its new password here and just the stash is old. Writing the stash again
    // brings the folder to the state after a full success, which checkRound then compares.
    EXPECT_OK(JEXKM_StashKeyDbPwd(scene.file.c_str(), kNewPassword));
    return true;
  }

  void checkRound(Fault::Kind kind, size_t n, const std::string& after) {
    startRound();
    const Code code = run(kind, n).code;
    SCOPED_TRACE(testing::Message() << "failing " << kind.name << " number " << n << " gave " << code);

    // An injected failure need not fail the flow. If the expected code comes back all the same,
    // the round counts as a success and must show the full result.
    const bool failed = code.value != flow.code && !onlyTheStashLags(code);
    if (failed) {
      EXPECT_TRUE(namesTheCause(code.value, kind.resource));
      ASSERT_EQ(state(), before);
      // The files were compared above. This asks the connection that went through the failure,
      // which could still hold changes of its own.
      ASSERT_EQ(describeItems(scene.db), itemsBefore);
    }
    // A failure must leave nothing in the way of a second attempt, nor a wrong verdict in a cache.
    if (failed || after == before) {
      // A failed flow must now succeed. A flow that changes nothing, such as a validation, is
      // repeated even after success, so that a wrong verdict kept in a cache shows. A flow that
      // succeeded and did change something is not repeated, as it would meet its own result.
      ASSERT_CODE(flow.run(scene), flow.code);
    }
    ASSERT_EQ(state(), after);
  }

  const Flow flow = GetParam().flow;
  // Has to be declared before the two members below, which read the folder that it fills.
  Scene scene{GetParam().kind.extension};
  const Files files = readFolder();
  const std::string before = describeFolder();
  std::string itemsBefore;
};

TEST_P(UnderFaults, IsDoneWholeOrFailsWithoutTrace) {
  startRound();
  // Needs the open database, so it cannot be set together with the members above.
  itemsBefore = describeItems(scene.db);
  ASSERT_CODE(flow.run(scene), flow.code);
  const std::string after = describeFolder();
  // Two equally broken states would compare equal. These words are what the describing functions
  // write when a database, its items or a key cannot be used, so the comparison rests on sound
  // states.
  ASSERT_THAT(before + after, testing::Not(testing::ContainsRegex("does not open|error|wrong key")));
  // Undoes the run without faults, so that the descriptors are counted in the same state as at the
  // end: restored, with one database open.
  startRound();
  const size_t descriptors = openDescriptors();

  for (const Fault::Kind& kind : kFaults) {
    startRound();
    // With n 0 nothing fails, and the run tells how many uses there are to strike.
    const size_t uses = run(kind, 0).uses;
    // With 100 uses the stride is 100 / 25 + 1 = 5, so n takes 1, 6, 11 and so on up to 96, which
    // is 20 rounds. With fewer than 25 uses it is 1 and none is skipped. There are never more than
    // 25 rounds.
    const size_t stride = std::getenv("JEXKM_TEST_EVERY_FAULT") ? 1 : uses / kRoundsByDefault + 1;
    RecordProperty(kind.name, static_cast<int>(uses));
    // A failed assertion leaves only its own round. The next one starts from restored files.
    for (size_t n = 1; n <= uses; n += stride) checkRound(kind, n, after);
  }
  startRound();
  EXPECT_EQ(openDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(, UnderFaults, testing::ValuesIn(allCases()), [](const auto& each) {
  // The names must consist of letters, digits and underscores, so those of the flows have no
  // spaces.
  return std::string(each.param.flow.name) + "_" + each.param.kind.name;
});

}  // namespace
}  // namespace jex::test
