/*
 * Copies certificates, keys, requests and CRLs between databases, files and buffers, and checks
 * what arrives. The fixture makes a chain of three certificates and writes it to files, from which
 * the tests build bundles with openssl and other tools. A typical test imports into `db` or
 * exports from a second database, then compares labels, key kinds and public keys; tests of
 * failures also check that the target has not changed. The Transfer tests run once for each kind
 * of database, whereas the PkitsMail test makes its own databases in memory.
 */
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "asn1/crl.h"
#include "asn1/x509.h"
#include "base/file.h"
#include "jexlyr/crypto/key.h"
#include "jexlyr/store/pkcs12/container.h"
#include "support/fifo.h"
#include "support/items.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// The result owns the list. A call such as `listOf({"leaf"}).get()` is good until the end of the
// full expression, so a list that is used later has to be kept in a variable.
RecordPtr<JEXKM_LabelList> listOf(const Labels& labels) {
  ListBuilder<JEXKM_LabelList> list;
  for (const auto& label : labels) list.append(copyText(label));
  return list.take();
}

class Transfer : public WithDatabase {
 protected:
  // The certificates have initialisers in the class, so they exist before this body runs and
  // writes them out.
  Transfer() {
    writePem("root.pem", root);
    writePem("ca.pem", ca);
    writePem("leaf.pem", leaf);
    writeBytes("leaf.key.der", leaf.key.privateKeyInfo());
    openssl("pkey -inform DER -in leaf.key.der -out leaf.key");
  }

  static void writePem(const std::string& name, const TestCert& certificate) {
    writeBytes("certificate.der", certificate.der);
    // Written by openssl so that the text is what openssl prints itself. Tests search its output
    // for these files word for word.
    openssl("x509 -inform DER -in certificate.der -out " + name);
  }

  /// Another database, holding the root and the leaf with its key.
  JEXKM_DB_HANDLE filledSource(const std::string& base = "source") {
    const JEXKM_DB_HANDLE source = createDatabase(fileNamed(base));
    // EXPECT instead of ASSERT, because ASSERT can return from void functions only and this one
    // returns a handle.
    EXPECT_OK(storeCa(source, "root", root));
    EXPECT_OK(storeCa(source, "ca", ca));
    EXPECT_OK(insertKey(source, "leaf", leaf));
    return source;
  }

  /// The one key of `db`, which must decrypt with that database's password and belong to its certificate.
  void expectOneUsableKey(const std::string& what) {
    const Labels keys = storedLabels(db, ItemKind::KeyCert);
    ASSERT_EQ(keys.size(), 1U) << what;
    const auto item = keyItemOf(db, keys[0]);
    const JEXKM_CertItem& certificate = *item->certList->item;
    // The public key is derived from the stored private key and compared with the one in the
    // certificate. A key that cannot be decrypted or is a stranger to its certificate fails here.
    EXPECT_EQ(publicKeyOf(item->epki), JEXBuffer(ByteView(certificate.subjectPublicKeyInfoDer,
                                                          certificate.subjectPublicKeyInfoDerLen)))
        << what;
  }

  // Deletes what labelsOf lists. Requests have a list of their own, requestLabelsOf, and are not
  // covered.
  void emptyTheDatabase() {
    for (const auto& label : labelsOf(db)) ASSERT_OK(JEXKM_DeleteKey(db, label.c_str()));
  }

  // The order of these members matters: each certificate is issued by the one declared before it.
  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestCert ca = root.issue(caSpec("CA"));
  const TestCert leaf = ca.issue(leafSpec("Leaf"));
};
ON_EACH_DATABASE_KIND(Transfer);

TEST_P(Transfer, FilesOfOtherToolsImportWithTheirKeysAndOnlyOnce) {
  const std::string bundle =
      "pkcs12 -export -inkey leaf.key -in leaf.pem -certfile ca.pem -passout pass:fixture ";
  // The same contents twice, under openssl's current algorithms and under its legacy ones.
  openssl(bundle + "-out modern.p12");
  openssl(bundle + "-legacy -out legacy.pfx");
  // The suffix is on the directory and the file itself has none, so a reader that took the last
  // dot of the whole path for the suffix would be misled.
  runCommand("mkdir x.pem && cp modern.p12 x.pem/plain");
  runCommand(
      "(cat ca.pem; openssl ec -in leaf.key -aes128 -passout pass:fixture; cat leaf.pem) > traditional.pem");
  // Encrypted PKCS#8 followed by the leaf and the root, without the CA between them. The bundle
  // before has its key in the traditional encrypted form, between two certificates.
  runCommand("(openssl pkcs8 -topk8 -in leaf.key -passout pass:fixture; cat leaf.pem root.pem) > pkcs8.arm");

  const std::string files[] = {"modern.p12",
                               "legacy.pfx",
                               "x.pem/plain",
                               "traditional.pem",
                               "pkcs8.arm",
                               dataFile("pkcs12/nss.p12"),
                               dataFile("pkcs12/gnutls.p12"),
                               dataFile("pkcs12/java.p12")};
  for (const auto& name : files) {
    EXPECT_CODE(JEXKM_ImportKeysFromPFXFile(db, name.c_str(), "wrong"), JEXKM_ERR_DATABASE_INVALID_PASSWORD)
        << name;
    EXPECT_THAT(labelsOf(db), IsEmpty()) << name;
    ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, name.c_str(), "fixture")) << name;
    expectOneUsableKey(name);

    // A second import of the same file must succeed and still leave the database file the same
    // byte for byte, so it writes nothing new.
    const JEXBuffer once = readBytes(file);
    EXPECT_OK(JEXKM_ImportKeysFromPFXFileEx(db, name.c_str(), "fixture", nullptr)) << name;
    EXPECT_TRUE(readBytes(file) == once) << name;
    emptyTheDatabase();
  }
}

TEST_P(Transfer, AJavaTrustedEntryKeepsItsAliasThroughImportAndExport) {
  // keytool stores the issuer as a link of the key's chain, named after its subject, before its trusted
  // entry.
  ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, dataFile("pkcs12/java.p12").c_str(), "fixture"));
  // The issuer is in the file twice but is stored once, under the alias of its trusted entry and
  // not under a name made from its subject.
  EXPECT_THAT(labelsOf(db), ElementsAre("ca", "leaf"));

  ASSERT_OK(JEXKM_ExportKeys(db, JEXKM_EXPORT_PKCS12, "out.p12", "fixture", nullptr));
  const auto protection = pkcs12::Protection::ofPassword(asBytes("fixture"), 1);
  std::vector<std::string> trustedEntries;  // As Java lists them.
  // Decodes the exported file directly, because the attribute that makes a certificate a trusted
  // entry for Java is looked for in the bag itself. The leaf has a key and must not carry it.
  for (const pkcs12::Bag& bag : pkcs12::decode(readBytes("out.p12"), protection, nullptr).bags) {
    if (bag.attributes.has(JEXASNOID::VALUE_JavaTrustedKeyUsage))
      trustedEntries.push_back(bag.attributes.friendlyName().value_or(""));
  }
  EXPECT_THAT(trustedEntries, ElementsAre("ca"));
}

TEST_P(Transfer, ABadFileGivesItsCodeAndChangesNothing) {
  openssl("pkcs12 -export -inkey leaf.key -in leaf.pem -passout pass:secret -out good.p12");
  runCommand(
      "head -c 400 good.p12 > cut.p12; cp leaf.pem text.p12; echo nothing > none.p7b; : > empty.p12; mkdir "
      "folder.p12");
  // An intact root comes first and a leaf that lacks its third line second. The root must not be
  // stored when the file turns out to be damaged.
  runCommand("(cat root.pem; sed 3d leaf.pem) > damaged.pem");
  // The key's PEM header gets a name that does not fit its content. Together with the next file,
  // which lacks the header line, it shows that a key which cannot be read is reported and not
  // skipped in favour of the good certificate.
  runCommand("(cat leaf.pem; sed 's/PRIVATE/OPENSSH PRIVATE/' leaf.key) > unknown-key.pem");
  runCommand("(cat leaf.pem; sed 1d leaf.key) > headless-key.pem");
  const std::pair<const char*, int> cases[] = {{"cut.p12", JEXKM_ERR_DATABASE_CORRUPTION},
                                               {"text.p12", JEXKM_ERR_DATABASE_INVALID_FILE_TYPE},
                                               {"empty.p12", JEXKM_ERR_DATABASE_INVALID_FILE_TYPE},
                                               {"none.p7b", JEXKM_ERR_INVALID_PKCS12_DATA},
                                               {"damaged.pem", JEXKM_ERR_ASN},
                                               {"unknown-key.pem", JEXKM_ERR_ASN},
                                               {"headless-key.pem", JEXKM_ERR_ASN},
                                               {"missing.p12", JEXKM_ERR_FILE_OPEN_NOT_EXIST},
                                               {"folder.p12", JEXKM_ERR_FILE_OPEN}};
  for (const auto& [name, code] : cases)
    EXPECT_CODE(JEXKM_ImportKeysFromPFXFile(db, name, "secret"), code) << name;
  // The same missing file gives another code without a password: the null pointer is noticed
  // before the file.
  EXPECT_CODE(JEXKM_ImportKeysFromPFXFile(db, "missing.p12", nullptr), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_THAT(labelsOf(db), IsEmpty());
}

TEST_P(Transfer, ExportsAreReadByOpensslAndComeBack) {
  const JEXKM_DB_HANDLE source = filledSource();
  ASSERT_OK(JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, "out", "other", listOf({"leaf"}).get()));
  // The file exists by now, so an export adds to it and needs its password.
  EXPECT_CODE(JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, "out", "wrong", nullptr),
              JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  // Asks for a key database, but "out" is already a PKCS#12 file and stays one, as openssl can
  // read it below.
  ASSERT_OK(JEXKM_ExportKeysEx(source, JEXKM_EXPORT_KEY_DATABASE, "out", "other", listOf({"root"}).get(), 0));
  EXPECT_EQ(modeOf("out"), 0600U);
  // The leaf of the first export and the root of the second are both there. The CA is absent,
  // because neither list named it.
  EXPECT_THAT(openssl("pkcs12 -in out -passin pass:other -noenc"),
              testing::AllOf(HasSubstr(readText("leaf.key")), HasSubstr(readText("leaf.pem")),
                             HasSubstr(readText("root.pem")), testing::Not(HasSubstr(readText("ca.pem")))));

  ASSERT_OK(JEXKM_ExportKeys(source, JEXKM_EXPORT_KEY_DATABASE, "out.kdb", "other", nullptr));
  // With the password stashed beside the file, the import below can do without one.
  ASSERT_OK(JEXKM_StashKeyDbPwd("out.kdb", "other"));
  ASSERT_OK(JEXKM_ImportKeys(db, "out.kdb", nullptr, nullptr));
  EXPECT_THAT(labelsOf(db), ElementsAre("root", "ca", "leaf"));
  expectOneUsableKey("from a key database");
  emptyTheDatabase();

  void* image = nullptr;
  uint32_t length = 0;
  // A null password protects the image with the empty password, with which openssl and the import
  // below open it.
  ASSERT_OK(JEXKM_ExportKeysToPFXData(source, &image, &length, nullptr, nullptr, nullptr));
  // Takes over the buffer that the library allocated, so it is released even if an assertion ends
  // the test.
  const CallerPtr<uint8_t> bytes(static_cast<uint8_t*>(image));
  writeBytes("image.p12", {bytes.get(), length});
  EXPECT_THAT(openssl("pkcs12 -in image.p12 -passin pass: -noenc"), HasSubstr(readText("leaf.key")));
  ASSERT_OK(JEXKM_ImportKeysFromPFXData(db, bytes.get(), length, "", nullptr));
  bool valid = false;
  // The leaf validates only if its CA and root have come through the buffer with it.
  EXPECT_OK(JEXKM_ValidateCert(db, "leaf", &valid));

  ASSERT_OK(JEXKM_ExportCert(db, "leaf", "out.der", JEXKM_CERT_FILE_DER));
  ASSERT_OK(JEXKM_ExportCert(db, "root", "out.pem", JEXKM_CERT_FILE_BASE64));
  EXPECT_EQ(readBytes("out.der"), leaf.der);
  EXPECT_EQ(readText("out.pem"), readText("root.pem"));
  // On Linux /dev/full opens normally and fails each write as if the disk were full, which
  // separates an error in writing from one in opening.
  EXPECT_CODE(JEXKM_ExportCert(db, "leaf", "/dev/full", JEXKM_CERT_FILE_BASE64), JEXKM_ERR_FILE_WRITE);
  EXPECT_CODE(JEXKM_ExportCert(db, "none", "out.der", JEXKM_CERT_FILE_DER), JEXKM_ERR_KEY_GET_BY_LABEL);
}

// A FIFO of ours at the name is written as any program writes it, waiting for its reader; one that nobody
// opens in a few seconds is refused.
TEST_P(Transfer, AnExportIntoOurFifoWaitsForItsReaderOnlyAWhile) {
  const JEXKM_DB_HANDLE source = filledSource();
  ASSERT_EQ(mkfifo("out.pem", 0600), 0);
  const auto exportLeaf = [&] { return JEXKM_ExportCert(source, "leaf", "out.pem", JEXKM_CERT_FILE_BASE64); };
  int code = JEXKM_OK;
  // Nobody has the FIFO open for reading, so the export must give up without help and say that it
  // could not open its target.
  EXPECT_TRUE(returnsUnaided("out.pem", [&] { code = exportLeaf(); }));
  EXPECT_CODE(code, JEXKM_ERR_FILE_OPEN_TO_WRITE);

  JEXBuffer exported;
  std::thread reader([&] {
    // Opening a FIFO blocks until the other side opens it too, so it does not matter whether this
    // thread or the export comes first. The text is compared after the join, when the reader is
    // done with the buffer.
    const FileDescriptor fifo(open("out.pem", O_RDONLY | O_CLOEXEC));
    static_cast<void>(fifo.readAll(exported));
  });
  EXPECT_OK(exportLeaf());
  reader.join();
  EXPECT_EQ(asText(exported), readText("leaf.pem"));
}

TEST_P(Transfer, AnExportWritesItsFileOnce) {
  const JEXKM_DB_HANDLE source = filledSource();
  // The target exists already, so the export has to replace a file and not just create one.
  JEXKM_CloseKeyDb(createDatabase("out.p12"));
  // Non-blocking, so that reading ends when the events run out instead of waiting for the next
  // one.
  const FileDescriptor watch(inotify_init1(IN_NONBLOCK));
  // Both halves of each rename, so that no two events are alike and merged.
  ASSERT_GE(inotify_add_watch(watch.get(), ".", IN_MOVE), 0);
  ASSERT_OK(JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, "out.p12", kPassword, nullptr));

  JEXBuffer events;
  static_cast<void>(watch.readAll(events));
  // Each event carries a file name. The first and the last mention of "out.p12" are the same one
  // only if a single rename touched it.
  const size_t first = asText(events).find("out.p12");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(first, asText(events).rfind("out.p12"));
}

TEST_P(Transfer, CollisionsAreSettledByKindAndNeverHidden) {
  const JEXKM_DB_HANDLE source = filledSource();
  const std::string sourceFile = fileNamed("source");
  // Gives `db` a "leaf" with a key and certificate of its own, so the source's "leaf" collides by
  // label alone.
  ASSERT_OK(insertKey(db, "leaf", TestCert::selfSigned(leafSpec("Other"))));
  EXPECT_CODE(JEXKM_ImportKeyDb(db, source, listOf({"leaf", "root"}).get(), nullptr),
              JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  // The colliding key is reported, yet the root from the same list has been copied. A certificate
  // that collides, as below, ends the copy instead.
  EXPECT_THAT(labelsOf(db), ElementsAre("root", "leaf"));

  // A certificate under a taken label ends the copy, also when the label is the new one.
  EXPECT_CODE(JEXKM_ImportKeyDb(db, source, listOf({"ca", "leaf"}).get(), "root"),
              JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  // The unknown label in the middle undoes the whole call: not even the leaf, which could have
  // been stored as "new", is there afterwards.
  EXPECT_CODE(JEXKM_ImportKeyDb(db, source, listOf({"leaf", "none", "ca"}).get(), "new"),
              JEXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_THAT(labelsOf(db), ElementsAre("root", "leaf"));
  EXPECT_OK(JEXKM_ImportKeyDb(db, source, listOf({"leaf"}).get(), "new"));
  EXPECT_THAT(labelsOf(db), ElementsAre("root", "leaf", "new"));

  // The root is stored already under "root". With the check on, wanting it as "anchor" is an
  // error.
  EXPECT_CODE(
      JEXKM_ImportKeysChkLabel(db, sourceFile.c_str(), kPassword, listOf({"root"}).get(), "anchor", 1),
      JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE);
  // Without the check the stored root takes the label "anchor", so it is still there once and
  // "root" is gone from the list below.
  EXPECT_OK(JEXKM_ImportKeysEx(db, sourceFile.c_str(), kPassword, listOf({"root", "ca"}).get(), "anchor"));
  reopen();
  EXPECT_THAT(labelsOf(db), ElementsAre("anchor", "ca", "leaf", "new"));

  // The collision is found before anything is written, so a read-only handle reports it and not
  // that it cannot write.
  reopen("ro");
  EXPECT_CODE(JEXKM_ImportKeyDb(db, source, listOf({"leaf"}).get(), "ca"),
              JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE);
}

TEST_P(Transfer, EveryKindOfItemIsDealtWith) {
  const JEXKM_DB_HANDLE source = createDatabase("source.kdb");
  const TestKey bareKey = TestKey::ec();
  ASSERT_OK(storeCa(source, "leaf", leaf));
  ASSERT_OK(storeCa(source, "root", root));
  ASSERT_OK(insertRequest(source, "theirs", TestKey::ec()));
  // Shares its label with the root certificate but has nothing to do with it.
  storeItem(source, JEXKeyItem(JEXKRYKey::fromPrivateKeyInfo(bareKey.privateKeyInfo()), "root"));
  storeItem(source, JEXCrlItem(decode<JEXASNCertificateList>(root.crl()), "crl"));

  // The request has the key of the leaf, whose certificate lies in the source without a key.
  ASSERT_OK(insertRequest(db, "ours", leaf.key));
  EXPECT_OK(JEXKM_ImportKeyDb(db, source, nullptr, nullptr));
  // The leaf has answered the request, so there is "ours" and no "leaf". The bare key found "root"
  // taken by the certificate and became "root (2)".
  EXPECT_THAT(labelsOf(db), ElementsAre("root", "ours", "root (2)", "crl"));
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "root (2)")->epki), bareKey.subjectPublicKeyInfo());
  // An import of everything passes over the source's request. It comes when it is named, and
  // naming it twice still copies it once.
  EXPECT_THAT(requestLabelsOf(db), IsEmpty());
  EXPECT_OK(JEXKM_ImportKeyDb(db, source, listOf({"theirs", "theirs"}).get(), nullptr));
  EXPECT_THAT(requestLabelsOf(db), ElementsAre("theirs"));

  // Pairs the source's bare key with the certificate of the CA. An import must refuse such a pair,
  // even though the source holds it.
  storeItem(source, JEXKeyCertItem(storedItems(source, ItemKind::Key)[0],
                                   JEXCertItem(CertRecord::fromDer(ca.der), "mismatch")));
  EXPECT_CODE(JEXKM_ImportKeyDb(db, source, listOf({"mismatch"}).get(), nullptr),
              JEXKM_ERR_VALIDATION_KEY_PAIR);
}

TEST_P(Transfer, AnImportNeverTurnsAStoredCertificatesTrustOn) {
  openssl("pkcs12 -export -nokeys -in root.pem -certfile leaf.pem -passout pass:fixture -out certs.p12");
  const JEXKM_DB_HANDLE source = createDatabase(fileNamed("source"));
  ASSERT_OK(storeCa(source, "anchor", root));
  ASSERT_OK(storeCa(source, "answer", leaf));
  const std::pair<const char*, std::function<int()>> imports[] = {
      {"PKCS#12 file", [&] { return JEXKM_ImportKeysFromPFXFile(db, "certs.p12", "fixture"); }},
      {"key database", [&] { return JEXKM_ImportKeyDb(db, source, nullptr, nullptr); }}};
  for (const auto& [how, import] : imports) {
    // Under other labels than the offered ones, the one certificate alone and the other with a request.
    ASSERT_OK(storeCa(db, "distrusted", root));
    ASSERT_OK(storeCa(db, "copy", leaf));
    // Waits for the certificate that is stored as "copy". The import offers that certificate
    // again, and the join must take over the distrust.
    ASSERT_OK(insertRequest(db, "pending", leaf.key));
    for (const char* label : {"distrusted", "copy"}) ASSERT_OK(JEXKM_SetTrustStatus(db, label, 0));

    ASSERT_OK(import()) << how;
    // Each offered certificate is already stored as distrusted. Importing it again must not be a
    // way to turn the trust back on, neither for the certificate on its own nor for the one that
    // now has a key.
    for (const auto& label : labelsOf(db)) EXPECT_FALSE(keyItemOf(db, label)->isTrusted) << how << label;
    EXPECT_THAT(storedLabels(db, ItemKind::KeyCert), ElementsAre("pending")) << how;
    emptyTheDatabase();
  }
}

TEST_P(Transfer, APendingRequestInAPkcs12FileComesWithItsKey) {
  const JEXKM_DB_HANDLE source = filledSource();
  const TestKey key = TestKey::ec();
  ASSERT_OK(insertRequest(source, "pending", key));
  ASSERT_OK(JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, "request.p12", "fixture",
                             listOf({"pending", "leaf"}).get()));

  const TestCert answer = ca.issue(leafSpec("Answer").withKey(key));

  // Two ways into a database for the same file: as a bundle to import, and as a database in its
  // own right. Both must bring the request.
  const struct {
    const char* how;
    int (*import)(JEXKM_DB_HANDLE target);
  } routes[] = {
      {"as a PKCS#12 file",
       [](JEXKM_DB_HANDLE target) { return JEXKM_ImportKeysFromPFXFile(target, "request.p12", "fixture"); }},
      {"as a database",
       [](JEXKM_DB_HANDLE target) { return JEXKM_ImportKeys(target, "request.p12", "fixture", nullptr); }},
  };
  for (const auto& [how, import] : routes) {
    const JEXKM_DB_HANDLE target = createDatabase(fileNamed(std::string("target ") + how));
    ASSERT_OK(import(target)) << how;
    EXPECT_THAT(requestLabelsOf(target), ElementsAre("pending")) << how;
    EXPECT_THAT(labelsOf(target), ElementsAre("leaf")) << how;
    // The answer can be received only where the request's private key has arrived. The line after
    // it confirms that it is the same key.
    ASSERT_OK(JEXKM_ReceiveCert(target, answer.der.data(), lengthOf(answer.der), 0)) << how;
    EXPECT_EQ(publicKeyOf(keyItemOf(target, "pending")->epki), key.subjectPublicKeyInfo()) << how;
  }
}

TEST_P(Transfer, AnExportOfAllOfAPkcs12FileTakesItsRequestsAlong) {
  const TestKey key = TestKey::ec();
  ASSERT_OK(storeCa(db, "root", root));
  ASSERT_OK(storeCa(db, "ca", ca));
  ASSERT_OK(insertKey(db, "leaf", leaf));
  ASSERT_OK(insertRequest(db, "pending", key));
  void* image = nullptr;
  uint32_t length = 0;
  // The first of three exports of the same database: into a buffer, into a key database and into a
  // PKCS#12 file. They share one password, so the loop below opens them alike.
  ASSERT_OK(JEXKM_ExportKeysToPFXData(db, &image, &length, kPassword, nullptr, nullptr));
  const CallerPtr<uint8_t> bytes(static_cast<uint8_t*>(image));
  writeBytes("image.p12", {bytes.get(), length});
  ASSERT_OK(JEXKM_ExportKeys(db, JEXKM_EXPORT_KEY_DATABASE, "all.kdb", kPassword, nullptr));
  ASSERT_OK(JEXKM_ExportKeys(db, JEXKM_EXPORT_PKCS12, "all", kPassword, nullptr));

  // A key database keeps its requests apart, and gives them only by name.
  const Labels requests = isLyr() ? Labels{} : Labels{"pending"};
  const TestCert answer = ca.issue(leafSpec("Answer").withKey(key));
  for (const char* name : {"image.p12", "all.kdb", "all"}) {
    const JEXKM_DB_HANDLE exported = openDatabase(name);
    EXPECT_THAT(labelsOf(exported), ElementsAre("root", "ca", "leaf")) << name;
    EXPECT_EQ(requestLabelsOf(exported), requests) << name;
    // Where the request came along, the copy must be able to complete it with the CA's answer.
    if (!requests.empty()) {
      EXPECT_OK(JEXKM_ReceiveCert(exported, answer.der.data(), lengthOf(answer.der), 0)) << name;
      EXPECT_EQ(publicKeyOf(keyItemOf(exported, "pending")->epki), key.subjectPublicKeyInfo()) << name;
    }
    JEXKM_CloseKeyDb(exported);
  }
}

TEST_P(Transfer, CrlsAreCopiedLikeOtherItems) {
  openssl("pkcs12 -export -name leaf -inkey leaf.key -in leaf.pem -passout pass:fixture -out plain.p12");
  const auto protection = pkcs12::Protection::ofPassword(asBytes("fixture"), 1);
  // Decodes the bundle that openssl wrote, adds the CRL as one more bag and encodes it again under
  // the same password.
  pkcs12::Container withCrl = pkcs12::decode(readBytes("plain.p12"), protection, nullptr);
  withCrl.bags.push_back({pkcs12::Bag::Type::Crl, root.crl()});
  writeBytes("crl.p12",
             pkcs12::encode({std::move(withCrl.bags), {}, protection.forWriting(protection.vault)}));

  ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, "crl.p12", "fixture"));
  // Succeeds again without storing the CRL twice, as the size check below shows.
  EXPECT_OK(JEXKM_ImportKeysFromPFXFile(db, "crl.p12", "fixture"));
  EXPECT_THAT(storedLabels(db, ItemKind::KeyCert), ElementsAre("leaf"));
  ASSERT_THAT(storedLabels(db, ItemKind::Crl), testing::SizeIs(1));
  for (const auto& [name, format] :
       {std::pair{"all.p12", JEXKM_EXPORT_PKCS12}, {"all.kdb", JEXKM_EXPORT_KEY_DATABASE}}) {
    ASSERT_OK(JEXKM_ExportKeys(db, format, name, kPassword, nullptr)) << name;
    const JEXKM_DB_HANDLE exported = openDatabase(name);
    EXPECT_THAT(storedLabels(exported, ItemKind::Crl), testing::SizeIs(1)) << name;
    JEXKM_CloseKeyDb(exported);
  }
}

TEST_P(Transfer, AFailedCopyLeavesItsTargetAsItWas) {
  const JEXKM_DB_HANDLE source = filledSource();
  ASSERT_OK(JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, "all.p12", kPassword, listOf({"root"}).get()));
  // The first label exists and the second does not, so the failure comes when a copy could already
  // have begun. Kept in a variable because the lambdas below use the pointer later.
  const auto failing = listOf({"leaf", "none"});
  const JEXBuffer before = readBytes("all.p12");
  void* image = nullptr;
  // Starts at 1 so that the check for 0 at the end proves that the failed export has set it.
  uint32_t length = 1;
  const std::pair<const char*, std::function<int()>> copies[] = {
      {"import", [&] { return JEXKM_ImportKeyDb(db, source, failing.get(), nullptr); }},
      {"export to a new PKCS#12 file",
       [&] { return JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, "new.p12", kPassword, failing.get()); }},
      {"export to a new key database",
       [&] {
         return JEXKM_ExportKeys(source, JEXKM_EXPORT_KEY_DATABASE, "new.kdb", kPassword, failing.get());
       }},
      {"export to a file",
       [&] { return JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, "all.p12", kPassword, failing.get()); }},
      {"export to a buffer", [&] {
         return JEXKM_ExportKeysToPFXData(source, &image, &length, kPassword, failing.get(), nullptr);
       }}};
  // Taken before the copies run. Neither the two new files nor a temporary one may be there
  // afterwards.
  const auto files = filesHere();
  for (const auto& [what, copy] : copies) EXPECT_CODE(copy(), JEXKM_ERR_KEY_GET_BY_LABEL) << what;
  EXPECT_THAT(labelsOf(db), IsEmpty());
  EXPECT_EQ(filesHere(), files);
  EXPECT_TRUE(readBytes("all.p12") == before);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(length, 0U);
}

TEST_P(Transfer, NoKeyHidesBehindAnotherItemsLabel) {
  const JEXKM_DB_HANDLE source = createDatabase("source.kdb"), secondary = createDatabase("secondary.kdb");
  // The source has a request and a key that are both called "bare", and its secondary has a
  // "server" besides the source's own. Each pair shares a label, but not a key.
  storeItem(source, newRequestItem("bare"));
  storeItem(source, JEXKeyItem(JEXKRYKey::fromPrivateKeyInfo(leaf.key.privateKeyInfo()), "bare"));
  storeItem(source, newKeyCertItem("server"));
  storeItem(secondary, newKeyCertItem("server"));
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(source, secondary));

  // The second "server" has no label left to be stored under, so the import reports it. The items
  // that could be copied are there all the same.
  EXPECT_CODE(JEXKM_ImportKeyDb(db, source, nullptr, nullptr), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_THAT(labelsOf(db), ElementsAre("server", "bare"));
  EXPECT_THAT(requestLabelsOf(db), IsEmpty());
}

TEST_P(Transfer, APkcs12KeyIsImportedWhateverItsNameOrElseReported) {
  using pkcs12::Bag;
  const auto import = [&](std::vector<Bag> bags) {
    const auto protection = pkcs12::Protection::ofPassword(asBytes(kPassword), 1);
    writeBytes("made.p12", pkcs12::encode({std::move(bags), {}, protection.forWriting(protection.vault)}));
    return JEXKM_ImportKeysFromPFXFile(db, "made.p12", kPassword);
  };
  const auto keyNamed = [](std::string_view name) {
    Bag bag{Bag::Type::Key, TestKey::ec().privateKeyInfo()};
    bag.attributes.setFriendlyName(name);
    return bag;
  };
  // The bag is marked as a key but holds a certificate. The good certificate before it must not be
  // stored either.
  EXPECT_CODE(import({{Bag::Type::Certificate, leaf.der}, {Bag::Type::Key, root.der}}), JEXKM_ERR_ASN);
  EXPECT_THAT(labelsOf(db), IsEmpty());
  // The third name is three characters long with a NUL in the middle. It is cut there and becomes
  // another "a", which is why the labels end with "a (3)".
  EXPECT_OK(import({keyNamed("a"), keyNamed("a"), keyNamed({"a\0b", 3})}));
  EXPECT_THAT(labelsOf(db), ElementsAre("a", "a (2)", "a (3)"));
}

TEST_P(Transfer, AKeyNamedAfterACertificateNotItsOwnIsCopiedUnderALabelOfItsOwn) {
  // certtool names both bags, whether the key belongs to the certificate or not.
  runCommand(
      "certtool --to-p12 --load-certificate root.pem --load-privkey leaf.key --p12-name x --password fixture "
      "--outder --outfile stranger.p12");
  ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, "stranger.p12", "fixture"));
  // The certificate keeps "x", and the key gets a number instead of being attached to a
  // certificate that is not its own.
  EXPECT_THAT(labelsOf(db), ElementsAre("x", "x (2)"));
  EXPECT_EQ(certificateOf(db, "x"), root.der);
  EXPECT_FALSE(keyItemOf(db, "x")->hasPrivateKey);
  EXPECT_EQ(publicKeyOf(keyItemOf(db, "x (2)")->epki), leaf.key.subjectPublicKeyInfo());

  // The second import recognises both items, so no "x (3)" appears.
  ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, "stranger.p12", "fixture"));
  EXPECT_THAT(labelsOf(db), ElementsAre("x", "x (2)"));
}

TEST_P(Transfer, AKeyThatSpellsItsCurveOutGoesWithItsCertificate) {
  // Writes the parameters of the curve into the key instead of the curve's object identifier.
  runCommand("openssl ecparam -name prime256v1 -param_enc explicit -genkey -noout -out spelt.key");
  openssl("req -x509 -new -key spelt.key -subj /CN=spelt -days 30 -out spelt.pem");
  openssl("pkcs12 -export -inkey spelt.key -in spelt.pem -name e -passout pass:fixture -out spelt.p12");
  // Makes sure that the key really spells its curve out; openssl prints "ASN1 OID" for a named
  // curve, and then the test would prove nothing.
  ASSERT_THAT(openssl("pkey -in spelt.key -noout -text"), testing::Not(HasSubstr("ASN1 OID")));

  // One label means that the key was matched with its certificate. Otherwise the key would show as
  // an item of its own.
  EXPECT_THAT(labelsOf(openDatabase("spelt.p12", "ro", "fixture")), ElementsAre("e"));
  ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, "spelt.p12", "fixture"));
  EXPECT_THAT(labelsOf(db), ElementsAre("e"));
  bool present = false;
  EXPECT_OK(JEXKM_IsPrivateKeyPresent(db, "e", &present));
  EXPECT_TRUE(present);
  ASSERT_OK(JEXKM_ExportKeys(db, JEXKM_EXPORT_PKCS12, "out.p12", "fixture", nullptr));
  // openssl prints the localKeyID of the key and of the certificate. A single line with the count
  // 2 means that both carry the same one.
  EXPECT_THAT(runCommand("openssl pkcs12 -in out.p12 -info -nodes -passin pass:fixture 2>/dev/null | grep "
                         "localKeyID | sort | uniq -c"),
              testing::MatchesRegex(" *2 +localKeyID: [0-9A-F ]+\n"));
}

TEST_P(Transfer, AKeyBagThatRepeatsAnotherIsNoSecondKey) {
  openssl("pkcs12 -export -name x -inkey leaf.key -in leaf.pem -passout pass:fixture -out once.p12");
  const auto protection = pkcs12::Protection::ofPassword(asBytes("fixture"), 1);
  pkcs12::Container twice = pkcs12::decode(readBytes("once.p12"), protection, nullptr);
  // Finds the encrypted key bag, of which a copy is then added. The iterator must not be used
  // after the push_back, which may move the bags elsewhere.
  const auto key = std::ranges::find_if(twice.bags, &pkcs12::Bag::isShrouded);
  ASSERT_NE(key, twice.bags.end());
  twice.bags.push_back(*key);
  writeBytes("twice.p12",
             pkcs12::encode({std::move(twice.bags), {}, protection.forWriting(protection.vault)}));

  ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, "twice.p12", "fixture"));
  EXPECT_THAT(labelsOf(db), ElementsAre("x"));
  // Opening for reading and opening for writing must both drop the repeated bag, and neither may
  // pass it on in an export.
  for (const char* mode : {"ro", "rw"}) {
    const JEXKM_DB_HANDLE source = openDatabase("twice.p12", mode, "fixture");
    EXPECT_THAT(labelsOf(source), ElementsAre("x")) << mode;
    const std::string name = fileNamed(std::string("exported from ") + mode);
    ASSERT_OK(JEXKM_ExportKeys(source, JEXKM_EXPORT_PKCS12, name.c_str(), kPassword, nullptr)) << mode;
    JEXKM_CloseKeyDb(source);
    const JEXKM_DB_HANDLE exported = openDatabase(name);
    EXPECT_THAT(labelsOf(exported), ElementsAre("x")) << mode;
    EXPECT_THAT(storedLabels(exported, ItemKind::KeyCert), ElementsAre("x")) << mode;
    JEXKM_CloseKeyDb(exported);
  }

  // A database in which such a bag became a second item gives it no more.
  const JEXKM_DB_HANDLE twins = createDatabase(fileNamed("twins")),
                        target = createDatabase(fileNamed("target"));
  const JEXKeyCertItem pair = newKeyCertItem("y");
  storeItem(twins, pair);
  // The same private key under the same label again, this time without its certificate, stored
  // directly as a second item.
  storeItem(twins, JEXKeyItem(pair.getPrivateKey(), "y"));
  ASSERT_OK(JEXKM_ImportKeyDb(target, twins, nullptr, nullptr));
  EXPECT_THAT(labelsOf(target), ElementsAre("y"));

  // Nor does the repeated bag come back once the key is deleted.
  const JEXKM_DB_HANDLE writable = openDatabase("twice.p12", "rw", "fixture");
  // Must remove both bags of the key, or the second one would surface as "x" when the file is
  // opened again.
  ASSERT_OK(JEXKM_DeleteKey(writable, "x"));
  JEXKM_CloseKeyDb(writable);
  EXPECT_THAT(labelsOf(openDatabase("twice.p12", "ro", "fixture")), IsEmpty());
}

TEST_P(Transfer, EveryImportRefusesAClearKeyThatDoesNotParse) {
  // Without encryption and MAC, so that the key's bytes can be found in the file and changed
  // without any check noticing.
  const std::string bundle =
      "pkcs12 -export -keypbe NONE -certpbe NONE -nomac -passout pass: -name leaf -inkey leaf.key "
      "-in leaf.pem -certfile ca.pem -out ";
  openssl(bundle + "intact.p12");
  openssl(bundle + "damaged.p12");
  openssl("pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out clear.key.der");
  const JEXBuffer key = readBytes("clear.key.der");
  JEXBuffer image = readBytes("damaged.p12");
  // Looks for the key in the image by its own DER encoding, which openssl has just written to a
  // separate file.
  const auto at = std::ranges::search(image, key).begin();
  ASSERT_NE(at, image.end());
  // The version becomes an OCTET STRING of the same length: the bag still parses, its key no longer.
  const size_t header = (key[1] & 0x80) != 0 ? 2 + (key[1] & 0x7f) : 2;
  // The header is two bytes if the second one is below 0x80; 0x81 there means one more length
  // byte, hence three. The assertion checks that an INTEGER tag follows before the byte is
  // overwritten.
  ASSERT_EQ(at[header], 0x02);
  at[header] = 0x04;
  writeBytes("damaged.p12", image);

  // Makes an import that opens the file in the given mode first and copies from the handle.
  const auto openedAs = [](const char* mode) {
    return [mode](JEXKM_DB_HANDLE target, const char* name) {
      const JEXKM_DB_HANDLE source = openDatabase(name, mode, "");
      const int code = JEXKM_ImportKeyDb(target, source, nullptr, nullptr);
      JEXKM_CloseKeyDb(source);
      return code;
    };
  };
  const JEXKM_DB_HANDLE primary = createDatabase(fileNamed("primary"));
  const std::pair<const char*, std::function<int(JEXKM_DB_HANDLE, const char*)>> imports[] = {
      {"PFX file", [](JEXKM_DB_HANDLE target,
                      const char* name) { return JEXKM_ImportKeysFromPFXFile(target, name, ""); }},
      {"key database",
       [](JEXKM_DB_HANDLE target, const char* name) { return JEXKM_ImportKeys(target, name, "", nullptr); }},
      {"key database by label",
       [](JEXKM_DB_HANDLE target, const char* name) {
         return JEXKM_ImportKeysChkLabel(target, name, "", listOf({"leaf"}).get(), nullptr, 0);
       }},
      {"read-only handle", openedAs("ro")},
      {"writable handle", openedAs("rw")},
      {"secondary of a handle", [primary](JEXKM_DB_HANDLE target, const char* name) {
         const JEXKM_DB_HANDLE secondary = openDatabase(name, "ro", "");
         EXPECT_OK(JEXKM_SetSecondaryKeyDb(primary, secondary));
         const int code = JEXKM_ImportKeyDb(target, primary, nullptr, nullptr);
         // Detached before it is closed, so that the primary, which serves the next call too, is
         // not left with a closed secondary.
         EXPECT_OK(JEXKM_UnsetSecondaryKeyDb(primary));
         JEXKM_CloseKeyDb(secondary);
         return code;
       }}};
  for (const auto& [how, import] : imports) {
    const JEXBuffer before = readBytes(file);
    // The bag that does not parse must be reported by each route, with nothing stored and the file
    // of `db` unchanged, although the certificates beside it are good.
    EXPECT_CODE(import(db, "damaged.p12"), JEXKM_ERR_ASN) << how;
    EXPECT_THAT(labelsOf(db), IsEmpty()) << how;
    EXPECT_TRUE(readBytes(file) == before) << how;
    // The same route with the intact bundle succeeds, so the refusal above is due to the key and
    // not to the route.
    ASSERT_OK(import(db, "intact.p12")) << how;
    EXPECT_EQ(storedLabels(db, ItemKind::KeyCert).size(), 1U) << how;
    emptyTheDatabase();
  }
}

TEST_P(Transfer, DatabasesImportIntoEachOtherAtOnce) {
  const JEXKM_DB_HANDLE other = filledSource();
  ASSERT_OK(storeCa(db, "own", TestCert::selfSigned(caSpec("Own"))));
  const auto importOften = [](JEXKM_DB_HANDLE target, JEXKM_DB_HANDLE source) {
    for (int round = 0; round < 200; ++round) EXPECT_OK(JEXKM_ImportKeyDb(target, source, nullptr, nullptr));
  };
  {
    // Two threads copy in opposite directions and a third copies `db` into itself. If an import
    // took the locks of its two databases in argument order, this could deadlock. The end of the
    // block joins them, so the checks below see the final state.
    const std::jthread there(importOften, other, db), back(importOften, db, other),
        itself(importOften, db, db);
  }
  EXPECT_THAT(labelsOf(db), UnorderedElementsAre("own", "root", "ca", "leaf"));
  EXPECT_THAT(labelsOf(other), UnorderedElementsAre("own", "root", "ca", "leaf"));
}

TEST_P(Transfer, Pkcs7FilesAreStoredFromTheRootDown) {
  // The certificates are packed as leaf, root, CA. The order expected below therefore comes from
  // the chain and not from the file.
  const std::string pack = "crl2pkcs7 -nocrl -certfile leaf.pem -certfile root.pem -certfile ca.pem ";
  openssl(pack + "-out text.p7b");
  openssl(pack + "-outform DER -out binary.p7c");
  for (const char* name : {"text.p7b", "binary.p7c"}) {
    ASSERT_OK(JEXKM_ImportKeysFromPFXFile(db, name, nullptr));
    // Unlike a repeated PKCS#12 import, a repeated PKCS#7 import is reported as a duplicate.
    EXPECT_CODE(JEXKM_ImportKeysFromPFXFile(db, name, nullptr), JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
    const Labels labels = labelsOf(db);
    ASSERT_THAT(labels, ElementsAre(HasSubstr("CN=Root"), HasSubstr("CN=CA"), HasSubstr("CN=Leaf")));
    EXPECT_TRUE(keyItemOf(db, labels.back())->isTrusted);
    emptyTheDatabase();
  }
}

using PkitsMail = WithLibrary;

TEST_F(PkitsMail, ImportsIfItsCertificatesAreOneChain) {
  // These have a CRL signer beside the chain, or names that do not link.
  const auto noChain = testing::ContainsRegex(
      "NameChaining(EE|Order)|IDPwithindirectCRLTest2[4-6]|SeparateCertificateandCRLKeys|cRLIssuerTest(2[7-9]"
      "|3[0-3])");
  size_t imported = 0;
  for (const auto& mail : std::filesystem::directory_iterator(vectorFile("x509/PKITS_data/smime"))) {
    JEXKM_DB_HANDLE db = 0;
    ASSERT_OK(JEXKM_CreateNewKeyDbData(kPassword, 0, &db));
    const int code = JEXKM_ImportKeysFromPFXFile(db, mail.path().c_str(), nullptr);
    // The file name decides the expected outcome: one that matches the pattern must be refused as
    // no chain, and the others must import.
    EXPECT_CODE(code, testing::Value(mail.path().string(), noChain) ? JEXKM_ERR_INVALID_CERT_CHAIN : JEXKM_OK)
        << mail;
    // Adds 1 for a mail that left at least one certificate. The total below keeps the test from
    // passing on an empty folder.
    imported += !labelsOf(db).empty();
    JEXKM_CloseKeyDb(db);
  }
  EXPECT_EQ(imported, 209U);
}

TEST_P(Transfer, Pkcs7ListsMustBeOneChain) {
  const auto extract = [](const std::string& command, JEXKM_CertItemList** list) {
    openssl(command + " -outform DER -out message");
    const JEXBuffer message = readBytes("message");
    return JEXKM_ExtractCertListFromPKCS7Data(message.data(), message.size(), list);
  };
  JEXKM_CertItemList* list = nullptr;
  // A message without any certificate.
  EXPECT_CODE(extract("crl2pkcs7 -nocrl", &list), JEXKM_ERR_ASN);
  // The CA between the two is missing, so they do not link.
  EXPECT_CODE(extract("crl2pkcs7 -nocrl -certfile leaf.pem -certfile root.pem", &list),
              JEXKM_ERR_INVALID_CERT_CHAIN);
  // A message that holds plain data instead of signed data, so there is no certificate to chain.
  EXPECT_CODE(extract("cms -data_create -in leaf.pem", &list), JEXKM_ERR_INVALID_CERT_CHAIN);
  // A chain may stop short of its root: the leaf and its CA are enough.
  ASSERT_OK(extract("crl2pkcs7 -nocrl -certfile leaf.pem -certfile ca.pem", &list));
  const RecordPtr<JEXKM_CertItemList> owner(list);

  OutBuffer built;
  ASSERT_OK(JEXKM_BuildPKCS7Data(list, &built.data, &built.length));
  writeBytes("built", built.bytes());
  EXPECT_THAT(openssl("pkcs7 -inform DER -in built -print_certs"),
              testing::AllOf(HasSubstr(readText("ca.pem")), HasSubstr(readText("leaf.pem"))));

  OutBuffer none;
  // The first element has no certificate, though a good list follows it. The build must refuse
  // this and not skip the element.
  const JEXKM_CertItemList withoutRecord{nullptr, list};
  EXPECT_CODE(JEXKM_BuildPKCS7Data(&withoutRecord, &none.data, &none.length), JEXKM_ERR_NULL_PARAMETER);
}

}  // namespace
}  // namespace jex::test
