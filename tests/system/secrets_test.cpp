// No password and no clear key may be written anywhere: not to the trace, not to the debug log, not to any
// file.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>

#include "asn1/reader.h"
#include "base/base64.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/scope_exit.h"
#include "support/items.h"
#include "support/token.h"
#include "system/written_bytes.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Runs the library's main flows with tracing and debug logging on, then searches what was written,
// and separately the process memory, for secrets in clear. In the file search, the fixture
// registers each password and private number with a collector, which turns it into several text
// forms. The flows run in a fixed order, since later ones use the records and files of earlier
// ones, and the search follows at the end. In the memory search, a masked private number is looked
// for after signing, while the database is still open. Both searches are also pointed at places
// that do hold a key, so that a search that finds nothing means something.
constexpr const char* kNewPassword = "battery staple, anew";
constexpr const char* kExportPassword = "Tr0ub4dor for the journey";
constexpr const char* kWrongPassword = "a near miss tells much";
constexpr const char* kRingPassword = "an old ring, a new lock";
// Exactly 32 characters. The length is passed on as size(), so no terminating zero counts as part
// of the key.
constexpr std::string_view kSecretKey = "thirty-two bytes of a secret key";

/// Hands `use` the PrivateKeyInfo that the item of `label` gives out, and then releases it, which wipes it.
template <class Use>
void withPrivateKeyOf(JEXKM_DB_HANDLE db, const char* label, Use use) {
  JEXKM_ItemAttribute* elements = nullptr;
  uint32_t count = 0;
  ASSERT_OK(JEXKM_ExtractKeyItemAttributes(db, label, &elements, &count));
  // Set up before the search for the element, so the attributes are released even when the
  // assertion below returns early.
  const ScopeExit release([&] { JEXKM_FreeItemAttributes(elements, count); });
  const std::span all(elements, count);
  const auto key = std::ranges::find(all, JEXKM_ELEMENT_PRIVATE_KEY, &JEXKM_ItemAttribute::id);
  // A fatal assertion returns from this function alone: `use` is then never called, and the caller
  // carries on.
  ASSERT_NE(key, all.end());
  // The view points into the attributes, so `use` must copy what it wants to keep before it
  // returns.
  use(ByteView(key->data, key->length));
}

std::string base64Of(std::string_view bytes) {
  return std::string(asText(JEXKRYUtility::encodeData_BASE64(asBytes(bytes))));
}

/// Without what a dump or an armour puts between the characters, and in small letters.
std::string squeezed(std::string_view text) {
  std::string result;
  // The character must be unsigned, because std::isspace and std::tolower are undefined for
  // negative values other than EOF.
  for (const unsigned char c : text) {
    // Patterns and searched text both pass through here, so "63:6F 72" and "636f72" compare equal.
    // Base64 loses its case too, which can add a chance match but cannot hide a real one.
    if (!std::isspace(c) && c != ':') result += static_cast<char>(std::tolower(c));
  }
  return result;
}

// Collects secrets as named search patterns and reports the names of those that occur in a text. A
// secret must not be empty, and its first 12 bytes should be telling enough not to turn up in
// ordinary output.
class Secrets {
 public:
  /// Its first bytes are looked for, so that a part of it is found too.
  void add(const std::string& name, std::string_view secret) {
    constexpr size_t kTelling = 12;
    const std::string_view start = secret.substr(0, kTelling);
    std::string traced, wide;
    for (const char c : start) {
      // Control bytes are matched as '?' as well. The cast keeps bytes from 0x80 up from counting
      // as negative, and so as control bytes, where char is signed.
      traced += static_cast<unsigned char>(c) < ' ' ? '?' : c;
      // For "co" this gives 'c' 0 'o' 0, and without the last zero 'c' 0 'o'. That also occurs in
      // the big-endian 0 'c' 0 'o'.
      wide += {c, '\0'};
    }
    wide.pop_back();  // What is left is part of either byte order.

    forms_[name + " as it is"] = squeezed(start);
    // Plain text comes through unchanged and needs no second pattern.
    if (traced != start) forms_[name + " as traced"] = squeezed(traced);
    forms_[name + " in hexadecimal"] = squeezed(JEXUtility::binaryToHexString(asBytes(start)));
    forms_[name + " in UTF-16"] = squeezed(wide);
    // Base64 encodes groups of three bytes, so the characters depend on where the secret starts
    // within a group. After two other bytes, as in "xxcorrect horse", the groups are "xxc", "orr",
    // "ect" and so on, and the pattern that skips one byte fits. After one byte it is the pattern
    // that skips two.
    for (size_t skipped = 0; skipped < 3; ++skipped) {
      // Nine bytes make twelve characters with no padding, so the pattern also fits in the middle
      // of a longer encoding. Skipping two still stays within the 12 bytes of the start: 2 + 9 =
      // 11.
      forms_[name + " in Base64, " + std::to_string(skipped)] = squeezed(base64Of(start.substr(skipped, 9)));
    }
  }

  /// The private numbers of an RSAPrivateKey or an ECPrivateKey.
  void addKey(const std::string& name, ByteView privateKey) {
    JEXASNCBuffer fields = JEXASNCBuffer(privateKey).enter();
    fields.take_integer();
    // The field after the version tells the two apart: an ECPrivateKey has its scalar there as an
    // OCTET STRING, an RSAPrivateKey has the modulus as an INTEGER.
    if (const auto scalar = fields.take_if(AsnTag::OctetString)) return add(name, asText(scalar->contents));
    fields.take();  // modulus
    fields.take();  // publicExponent
    // What remains are the private exponent, the primes, the CRT exponents and the coefficient,
    // named "#0", "#1" and so on.
    for (int i = 0; !fields.at_end(); ++i) {
      // DER puts a zero byte before a number whose top bit is set, and a dump of the bare number
      // may lack it. Skipping the first byte gives a pattern that fits with or without it.
      add(name + " #" + std::to_string(i), asText(fields.take().contents.subspan(1)));
    }
  }

  // A PrivateKeyInfo wraps the key in an OCTET STRING behind a version and an algorithm; the inner
  // structure is what addKey reads.
  void addKeyInfo(const std::string& name, ByteView privateKeyInfo) {
    JEXASNCBuffer fields = JEXASNCBuffer(privateKeyInfo).enter();
    fields.take_integer();
    fields.take();  // privateKeyAlgorithm
    addKey(name, fields.take_contents(AsnTag::OctetString));
  }

  // The names come back in the order of the map, which is sorted, and not in the order of their
  // places in the text.
  std::vector<std::string> foundIn(std::string_view bytes) const {
    const std::string text = squeezed(bytes);
    std::vector<std::string> found;
    for (const auto& [name, form] : forms_) {
      if (text.find(form) != text.npos) found.push_back(name);
    }
    return found;
  }

 private:
  // From the name with its form to the squeezed pattern. Adding a second secret under the same
  // name replaces the patterns of the first.
  std::map<std::string, std::string> forms_;
};

TEST(SecretSearch, FindsEachForm) {
  Secrets secrets;
  secrets.add("it", kPassword);
  const std::pair<std::string, const char*> cases[] = {
      {"password=correct horse;", "it as it is"},
      {"63 6F 72 72 65 63 74 20\n68 6F 72 73 65", "it in hexadecimal"},
      {"Y29ycmVj\ndCBob3JzZQ==", "it in Base64, 0"},
      {"eHhjb3JyZWN0IGhvcnNl", "it in Base64, 1"},
      {"eGNvcnJlY3QgaG9yc2U=", "it in Base64, 2"},
      {{"\0c\0o\0r\0r\0e\0c\0t\0 \0h\0o\0r\0s\0e", 26}, "it in UTF-16"},
  };
  // Each text must match its one form and no other, so this also checks that the forms do not
  // overlap.
  for (const auto& [text, form] : cases) EXPECT_THAT(secrets.foundIn(text), ElementsAre(form));
}

/// The main flows, with their failures. Each adds the secrets that it brings about.
class Secrecy : public WithLibrary, public testing::WithParamInterface<DatabaseKind> {
 protected:
  // The members are initialized before this body runs, so the certificates and `secrets` are ready
  // here. The PEM file with its clear key is written here too, before the test creates its
  // WrittenBytes.
  Secrecy() {
    for (const char* password : {kPassword, kNewPassword, kExportPassword, kWrongPassword, kRingPassword}) {
      secrets.add(password, password);
    }
    secrets.add("the secret key", kSecretKey);
    secrets.addKeyInfo("the CA's key", ca.key.privateKeyInfo());
    secrets.addKeyInfo("the key of the PEM file", foreign.key.privateKeyInfo());

    JEXBuffer bundle = JEXUtility::pemdump(foreign.der, "CERTIFICATE");
    bundle.append(JEXUtility::pemdump(foreign.key.privateKeyInfo(), "PRIVATE KEY"));
    writeBytes(kGivenFile, bundle);
    hsm.addToken();
  }

  // The patterns are copies, so they outlive the release of the key. The item must exist in `db`
  // at the time of the call.
  void noteKeyOf(const char* label) {
    withPrivateKeyOf(db, label, [&](ByteView key) { secrets.addKey(label, key); });
  }

  void insertTheCa() {
    const JEXBuffer clear = ca.key.privateKeyInfo();
    // The wrong password goes first: its item can be neither decrypted with kPassword nor
    // inserted. The second round must then succeed under the same label, "ca".
    for (const char* password : {kWrongPassword, kPassword}) {
      JEXKM_EPKIItem* made = nullptr;
      ASSERT_OK(JEXKM_GetEPKIItemFromPrivateKey(clear.data(), clear.size(), password, &made));
      const RecordPtr<JEXKM_EPKIItem> key(made);
      // Compares pointers, which works because the loop takes its values from these same
      // constants.
      const int expected = password == kPassword ? JEXKM_OK : JEXKM_ERR_DATABASE_INVALID_PASSWORD;
      JEXKM_PrivKeyInfoItem* decrypted = nullptr;
      EXPECT_CODE(JEXKM_GetPrivKeyInfoItemFromEPKIItem(made, kPassword, &decrypted), expected);
      JEXKM_FreePrivKeyInfoItem(decrypted);
      EXPECT_CODE(JEXKM_InsertKey(db, "ca", ca.der.size(), ca.der.data(), key->derLen, key->der, true, true),
                  expected);
    }
    // A clear key where it does not belong must not be quoted in the complaint.
    EXPECT_CODE(JEXKM_StoreCACert(db, clear.data(), clear.size(), "mistake"), JEXKM_ERR_ASN);
  }

  // Needs the "ca" item from insertTheCa, which issues and revokes the "leaf" certificate. The key
  // made for the request and the certificate received for it end up under the one label.
  void makeAndIssue() {
    std::string name = "Subject";
    JEXKM_DNItem subject{};
    subject.commonName = name.data();
    EXPECT_OK(JEXKM_CreateSelfSignedCertSigExt(db, "rsa", false, JEXKM_CERT_V3, 1024, &subject, 1,
                                               JEXKM_SIG_RSA_SHA256, nullptr, 0, "rsa.arm", true));
    OutBuffer<> request, issued, renewal, crl;
    EXPECT_OK(JEXKM_CreateNewCertReqSigExt(db, "leaf", 0, &subject, JEXKM_SIG_ECDSA_SHA256, nullptr, 0,
                                           "leaf.csr", &request.data, &request.length));
    EXPECT_OK(JEXKM_IssueCertSig(db, request.data, request.length, "ca", JEXKM_CERT_V3, nullptr, 1,
                                 JEXKM_SIG_BY_KEY, "leaf.der", false, &issued.data, &issued.length));
    EXPECT_OK(JEXKM_ReceiveCert(db, issued.data, issued.length, false));
    bool valid = false;
    EXPECT_OK(JEXKM_ValidateCert(db, "leaf", &valid));
    EXPECT_OK(
        JEXKM_ReCreateCertReqSig(db, "leaf", JEXKM_SIG_BY_KEY, nullptr, &renewal.data, &renewal.length));
    EXPECT_OK(JEXKM_RevokeCert(db, nullptr, 0, "ca", 2, "leaf", 4, nullptr, 0, 1, JEXKM_SIG_BY_KEY, nullptr,
                               nullptr, 0, nullptr, 0, false, &crl.data, &crl.length));
    // Noting the keys after their use is early enough, because the search runs when the flows are
    // over.
    noteKeyOf("rsa");
    noteKeyOf("leaf");
  }

  void keepASecret() {
    OutBuffer<> secret;
    EXPECT_OK(JEXKM_InsertSecretKey(db, "secret", asBytes(kSecretKey).data(), kSecretKey.size()));
    EXPECT_OK(JEXKM_ExtractSecretKey(db, "secret", &secret.data, &secret.length));
    noteKeyOf("secret");
  }

  // Needs the "leaf" item, and leaves export.kdb behind for convertKeyRings.
  void importAndExport() {
    EXPECT_OK(JEXKM_ImportKeysFromPFXFile(db, kGivenFile, kExportPassword));
    EXPECT_OK(JEXKM_ExportCert(db, "leaf", "leaf.arm", JEXKM_CERT_FILE_BASE64));
    // Each export is first refused with a wrong password and then read back into the database it
    // came from, so the import meets records that are already there.
    for (const char* target : {"export.kdb", "export.p12"}) {
      EXPECT_OK(JEXKM_ExportKeys(db, JEXKM_EXPORT_KEY_DATABASE, target, kExportPassword, nullptr));
      EXPECT_CODE(JEXKM_ImportKeys(db, target, kWrongPassword, nullptr), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
      EXPECT_OK(JEXKM_ImportKeys(db, target, kExportPassword, nullptr));
    }

    void* image = nullptr;
    uint32_t size = 0;
    JEXKM_DB_HANDLE inMemory = 0;
    EXPECT_OK(JEXKM_ExportKeysToPFXData(db, &image, &size, kExportPassword, nullptr, nullptr));
    // Takes over the exported image, so it is freed on return; both calls below read it before
    // that.
    const CallerPtr<uint8_t> bytes(static_cast<uint8_t*>(image));
    EXPECT_OK(JEXKM_CreateNewKeyDbData(kNewPassword, false, &inMemory));
    EXPECT_OK(JEXKM_ImportKeysFromPFXData(inMemory, bytes.get(), size, kExportPassword, nullptr));
    EXPECT_OK(JEXKM_OpenKeyDbData(bytes.get(), size, kExportPassword, "ro", &inMemory));
  }

  /// Through the database that the export made, which is of the kind that key rings convert.
  static void convertKeyRings() {
    EXPECT_CODE(JEXKM_Kdb2Kyr("export.kdb", kWrongPassword, "keys.kyr", kRingPassword),
                JEXKM_ERR_DATABASE_INVALID_PASSWORD);
    EXPECT_OK(JEXKM_Kdb2Kyr("export.kdb", kExportPassword, "keys.kyr", kRingPassword));
    // A key ring reports a wrong password with another code than a key database does.
    EXPECT_CODE(JEXKM_Kyr2Kdb("keys.kyr", kWrongPassword, "ring.kdb", kNewPassword),
                JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
    EXPECT_OK(JEXKM_Kyr2Kdb("keys.kyr", kRingPassword, "ring.kdb", kNewPassword));
    const JEXKM_DB_HANDLE converted = openDatabase("ring.kdb", "ro", kNewPassword);
    EXPECT_OK(JEXKM_CloseKeyDb(converted));
  }

  void useAToken() {
    const JEXKM_KeyStoreDescriptor wrongPin = tokenDescriptor(kWrongPassword);
    JEXKM_DB_HANDLE token = 0;
    // Accepts whichever error comes back; what matters here is that the rejected PIN goes through
    // the library and its trace.
    EXPECT_NE(JEXKM_OpenKeyDbX(&wrongPin, &token), JEXKM_OK);
    token = openToken();
    EXPECT_OK(JEXKM_ImportKeysFromPFXFile(token, kGivenFile, nullptr));
    EXPECT_OK(JEXKM_CloseKeyDb(token));
    JEXKM_KeyStoreDescriptor change = tokenDescriptor();
    change.newPassword = kNewPassword;
    EXPECT_OK(JEXKM_ChangeKeyDbPwdX(&change));
  }

  // Comes last among the flows, because it changes the password of the main database and deletes
  // "leaf", which the others rely on.
  void handlePasswords() {
    long expiry = 0;
    EXPECT_CODE(JEXKM_CheckPasswordStrength(kPassword), JEXKM_ERR_PASSWORD_STRENGTH_FAILED);
    EXPECT_OK(JEXKM_StashKeyDbPwd(file.c_str(), kPassword));
    EXPECT_CODE(JEXKM_ChangeKeyDbPwd(file.c_str(), kWrongPassword, kNewPassword, 0),
                JEXKM_ERR_DATABASE_INVALID_PASSWORD);
    EXPECT_OK(JEXKM_ChangeKeyDbPwd(file.c_str(), kPassword, kNewPassword, 0));
    EXPECT_OK(JEXKM_GetKeyDbPwdExpireTime(file.c_str(), kNewPassword, &expiry));
    EXPECT_OK(JEXKM_DeleteKey(openDatabase(file, "rw", nullptr), "leaf"));

    // 21 characters with 20 asked for: the last stays zero and ends the text that is added below.
    std::array<char, 21> generated{};
    EXPECT_OK(JEXKM_GenerateRandomData(generated.size() - 1, generated.data()));
    secrets.add("a generated password", generated.data());
  }

  static constexpr const char* kGivenFile = "given.pem";

  const std::string file = std::string("keys") + GetParam().extension;
  const TestCert ca = TestCert::selfSigned(caSpec("CA"));
  const TestCert foreign = TestCert::selfSigned(leafSpec("Foreign"));
  SoftHsm hsm;
  Secrets secrets;
  JEXKM_DB_HANDLE db = 0;
};
ON_EACH_DATABASE_KIND(Secrecy);

TEST_P(Secrecy, NothingThatTheMainFlowsWriteHoldsAPasswordOrAClearKey) {
  const WrittenBytes written;
  ASSERT_OK(JEXKM_StartTrace(nullptr, "trace.log", JEXKM_TRACE_LEVEL_ALL, 0));
  ASSERT_OK(JEXKM_StartTrace("quirkyMarblePhonyBoxes", "ozmcdbg.log", JEXKM_TRACE_LEVEL_DEBUG,
                             JEXKM_TRACE_KEY_MANAGEMENT));
  // Created after both traces have started, so that the creation, which takes the password, is
  // covered too.
  db = createDatabase(file);
  insertTheCa();
  makeAndIssue();
  keepASecret();
  importAndExport();
  convertKeyRings();
  useAToken();
  handlePasswords();
  // Shuts the library down while tracing is still on, so its closing work belongs to what is
  // searched.
  JEXKM_CleanAll();
  JEXKM_StopTrace();

  EXPECT_THAT(secrets.foundIn(written.all()), IsEmpty());
  // For what went through the C library's streams, and to name the culprit.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    // The given file holds a clear key on purpose and would fail the check; it serves as the
    // counter-check at the end.
    if (!entry.is_regular_file() || entry.path().filename() == kGivenFile) continue;
    EXPECT_THAT(secrets.foundIn(readText(entry.path())), IsEmpty()) << entry.path();
  }

  // The search has had something to search, and finds a key where there is one.
  constexpr std::string_view kJournalMagic = "\xD9\xD5\x05\xF9\x20\xA1\x63\xD7";
  EXPECT_NE(written.all().find(kJournalMagic), std::string::npos);
  EXPECT_NE(written.all().find("JEXKM_ChangeKeyDbPwd"), std::string::npos);
  EXPECT_THAT(readText("ozmcdbg.log"), HasSubstr("KMLYR_"));
  // Exactly one entry: the key sits at one position in the encoded structure, so one of the three
  // Base64 alignments fits. The line breaks of the PEM text are squeezed out first.
  EXPECT_THAT(secrets.foundIn(readText(kGivenFile)),
              ElementsAre(HasSubstr("the key of the PEM file in Base64")));
}

/// A secret that the test keeps only masked, so that a search of the memory finds no copy of its own. It is
/// unmasked only on the stack, which the search leaves out, and what the search reads it wipes.
class Masked {
 public:
  explicit Masked(ByteView secret) {
    // A longer secret fails the test and is cut, because the buffers and the overlap of the reads
    // are sized for kLongest bytes.
    EXPECT_LE(secret.size(), kLongest);
    for (const uint8_t byte : secret.first(std::min(secret.size(), kLongest)))
      masked_.push_back(byte ^ kMask);
  }

  /// In the writable memory of the process, as it is or as a little-endian number holds it. The stack is
  /// left out: what a returned call left there is no key that anything keeps.
  bool isInMemory() const {
    const FileDescriptor memory(open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
    if (!memory) {
      ADD_FAILURE() << "the memory cannot be read";
      // Reports the secret as present, so that a check for its absence cannot pass without a
      // search.
      return true;
    }
    std::array<uint8_t, kLongest> clear{}, reversed{};
    std::vector<uint8_t> chunk(kChunk + kLongest);
    // Declared after the buffers and therefore run before they are destroyed. Without the wipe, a
    // search that finds the key would leave a copy in the freed chunk, and a later search could
    // find that one.
    const ScopeExit forget([&] {
      for (auto& bytes :
           {std::span<uint8_t>(clear), std::span<uint8_t>(reversed), std::span<uint8_t>(chunk)}) {
        jex_memset(bytes.data(), 0, bytes.size());
      }
    });
    const size_t size = masked_.size();
    // Fills both orders at once: the bytes 01 02 03 give 01 02 03 in `clear` and 03 02 01 in
    // `reversed`.
    for (size_t i = 0; i < size; ++i) reversed[size - 1 - i] = clear[i] = masked_[i] ^ kMask;

    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      uintptr_t start = 0, end = 0;
      char permissions[5] = {};
      if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3) continue;
      // Looks at mappings that are both readable and writable, which takes in the heap and
      // writable data but not code or constants.
      if (std::string_view(permissions).substr(0, 2) != "rw" || line.ends_with("[stack]")) continue;
      if (end - start > kLargestRegion) continue;  // A sanitizer's shadow, which holds no bytes of the heap.
      for (const ByteView needle : {ByteView(clear).first(size), ByteView(reversed).first(size)}) {
        if (holds(memory.get(), start, end, needle, chunk)) return true;
      }
    }
    return false;
  }

 private:
  static constexpr uint8_t kMask = 0x5A;
  static constexpr size_t kLongest = 64;
  static constexpr size_t kChunk = size_t{1} << 20;
  static constexpr uintptr_t kLargestRegion = uintptr_t{1} << 30;

  /// `chunk` overlaps each next read by more than a needle.
  static bool holds(int memory, uintptr_t start, uintptr_t end, ByteView needle,
                    std::vector<uint8_t>& chunk) {
    // Steps by 1 MiB but reads up to 64 bytes more. A 32-byte needle that starts on the last byte
    // of a step runs 31 bytes into the next, and so still lies whole within one read.
    for (uintptr_t at = start; at < end; at += kChunk) {
      const ssize_t read =
          pread(memory, chunk.data(), std::min<uintptr_t>(chunk.size(), end - at), static_cast<off_t>(at));
      // A region that cannot be read counts as holding nothing, and the search goes on with the
      // next one.
      if (read <= 0) return false;
      if (memmem(chunk.data(), read, needle.data(), needle.size())) return true;
    }
    return false;
  }

  std::vector<uint8_t> masked_;
};

/// With the key of `label`, which is then no longer needed.
void signWith(JEXKM_DB_HANDLE db, const char* label) {
  OutBuffer<> request;
  EXPECT_OK(
      JEXKM_ReCreateCertReqSig(db, label, JEXKM_SIG_ECDSA_SHA256, nullptr, &request.data, &request.length));
}

// Keys that the library makes itself, tried with each kind of database. The masked number is taken
// once, when the key is made, and then looked for after each round of use.
class ClearKeys : public WithDatabase {
 protected:
  /// The private number of the key of a new certificate, which the database made.
  Masked newKey(const char* label) const {
    JEXKM_DNItem subject{};
    subject.commonName = const_cast<char*>(label);
    EXPECT_OK(JEXKM_CreateSelfSignedCertSigExt(db, label, false, JEXKM_CERT_V3, 256, &subject, 1,
                                               JEXKM_SIG_ECDSA_SHA256, nullptr, 0, "made.der", false));
    // Stays empty if the key cannot be extracted. An empty needle matches at once, so the later
    // checks for absence fail instead of passing on nothing.
    Masked scalar{ByteView()};
    // The search inside runs before the attributes are released, while their clear copy of the key
    // still exists.
    withPrivateKeyOf(db, label, [&](ByteView key) {
      JEXASNCBuffer fields = JEXASNCBuffer(key).enter();
      fields.take_integer();
      scalar = Masked(fields.take_contents(AsnTag::OctetString));
      EXPECT_TRUE(scalar.isInMemory());  // The search finds a key where there is one.
    });
    return scalar;
  }

  void sign(const char* label) const { signWith(db, label); }
};
ON_EACH_DATABASE_KIND(ClearKeys);

TEST_P(ClearKeys, AreGoneFromMemoryOnceAUseIsOver) {
  const Masked scalar = newKey("Key");
  sign("Key");
  // The database is still open here, so this covers what an open handle keeps and not just what
  // closing it clears.
  EXPECT_FALSE(scalar.isInMemory()) << "as made";
  for (const char* mode : {"rw", "ro"}) {
    reopen(mode);
    // Two signatures cover the first use after opening as well as a repeated one.
    sign("Key");
    sign("Key");
    EXPECT_FALSE(scalar.isInMemory()) << mode;
  }
}

// Keys made by the openssl program in a process of its own, so that a clear copy in this process
// comes from reading the database or from the test itself.
class ForeignClearKeys : public WithLibrary {
 protected:
  /// The private number of the P-256 key in a PEM file, which goes no further than the stack unmasked.
  static Masked scalarOf(const std::string& file) {
    constexpr size_t kScalarSize = 32;
    // The text spells the key in hexadecimal digits, which the search for its raw bytes does not
    // match.
    const std::string text = openssl("ec -noout -text -in " + file);
    // Limits the scan to the private part. The label "priv:" has no hexadecimal digit in it, so
    // scanning can start at the label itself.
    const size_t start = text.find("priv:"), end = text.find("pub:");
    std::array<uint8_t, 2 * kScalarSize> bytes{};
    size_t size = 0;
    // Takes two digits at a time and skips colons, blanks and line breaks between them: "0a:ff"
    // gives 0x0A and 0xFF.
    for (size_t at = text.find_first_of("0123456789abcdef", start); at < end && size < bytes.size();
         at = text.find_first_of("0123456789abcdef", at + 2)) {
      bytes[size++] = static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16));
    }
    // The dump may put a 00 before the number. Of 33 bytes, the last 32 are then the scalar.
    const Masked scalar(ByteView(bytes).first(size).last(kScalarSize));
    jex_memset(bytes.data(), 0, bytes.size());
    return scalar;
  }
};

TEST_F(ForeignClearKeys, AreGoneFromMemoryOnceAUseIsOver) {
  openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out cert.pem -subj "
      "/CN=Foreign -days 30");
  // The password contains a blank, so the argument is quoted to stay in one piece.
  openssl(
      "pkcs12 -export -in cert.pem -inkey key.pem -name foreign -iter 20000 -out foreign.p12 -passout "
      "'pass:" +
      std::string(kPassword) + "'");
  const Masked scalar = scalarOf("key.pem");
  for (const char* mode : {"rw", "ro"}) {
    const JEXKM_DB_HANDLE db = openDatabase("foreign.p12", mode);
    // Shows that the database really holds the key that scalarOf read, and that the search can
    // find it while it is given out.
    withPrivateKeyOf(db, "foreign", [&](ByteView) { EXPECT_TRUE(scalar.isInMemory()) << mode; });
    signWith(db, "foreign");
    signWith(db, "foreign");
    // Checked before the database is closed, so a clear key kept with the open handle would be
    // found.
    EXPECT_FALSE(scalar.isInMemory()) << mode;
    EXPECT_OK(JEXKM_CloseKeyDb(db));
  }
}

}  // namespace
}  // namespace jex::test
