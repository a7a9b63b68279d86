/*
 * Carries the checks, scratch files and databases on which the fuzzers rest. A failed requirement
 * aborts the process, which is how the fuzzing engine learns of it, while a refusal by the library
 * is an ordinary result that comes back as false. A database is opened from an image or a path and
 * then read label by label through the public C interface; a lone certificate is read in a similar
 * way. The scratch folder, the empty image and the authority are made once, on first use, and
 * shared by all later inputs of the process.
 */
#include "fuzz/support/harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "fuzz/support/sealing.h"
#include "jexlyr/crypto/digest.h"
#include "records/name_item.h"

namespace jex::fuzz {
namespace {

// Owns a folder on disk and removes it when destroyed. Copying is barred because two owners would
// remove the same folder.
class ScratchFolder {
 public:
  // mkdtemp replaces the six X in path_ itself, so path() gives the real name from here on.
  ScratchFolder() { require(mkdtemp(path_.data()) != nullptr); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { std::filesystem::remove_all(path_); }

  const std::string& path() const { return path_; }

 private:
  std::string path_ = std::filesystem::temp_directory_path() / "jexkm-fuzz-XXXXXX";
};

ByteView emptyImage() {
  static const JEXBuffer image = sealedKeyDatabase({});
  return image;
}

/// `extract` hands out an array of elements, whose bytes must all be there.
template <class Extract>
void readElements(Extract extract) {
  JEXKM_ItemAttribute* elements = nullptr;
  uint32_t count = 0;
  accepted(extract(&elements, &count));
  // Copying touches each byte, so a length that overstates its data shows up under a memory
  // checker. If extract left null and zero, the loop does nothing.
  JEXBuffer copy;
  for (const JEXKM_ItemAttribute& element : std::span(elements, count))
    copy.assign({element.data, element.length});
  JEXKM_FreeItemAttributes(elements, count);
}

}  // namespace

void require(bool holds, SourceLocation where) {
  if (holds) return;
  std::cerr << where.file << ':' << where.line << ": requirement failed\n";
  std::abort();
}

void requireOk(int code, SourceLocation where) {
  if (code != JEXKM_OK) std::cerr << JEXKM_strerror(code) << '\n';
  require(code == JEXKM_OK, where);
}

// Any code but the two excluded here is a fair answer to odd input, and only JEXKM_OK gives true.
bool accepted(int code, SourceLocation where) {
  require(code != JEXKM_ERR_MEMORY_ALLOCATE && code != JEXKM_ERR_NOT_INITIALIZED, where);
  return code == JEXKM_OK;
}

// Stops at the first value that cannot be read and keeps those before it. A caller that must know
// whether all was read has to compare the end of the last value with the end of the input, as the
// mutator does. The elements point into the given bytes, which must outlive them.
std::vector<AsnElement> valuesOf(ByteView bytes) {
  std::vector<AsnElement> values;
  JEXASNCBuffer reader(bytes);
  for (AsnElement value; reader.read(value) == AsnStatus::Ok;) values.push_back(value);
  return values;
}

// Looks from every offset for an OCTET STRING followed by INTEGERs, as a salt is followed by its
// counts, so nesting need not be tracked. With each count within kMaxIterations, a single 2048
// passes and 2049 is slow; 1024 and 8 multiply to 8192 and are slow too.
bool asksForSlowDerivation(ByteView bytes) {
  constexpr uint64_t kBearable = 2048;
  for (; !bytes.empty(); bytes = bytes.subspan(1)) {
    JEXASNCBuffer reader(bytes);
    AsnElement value;
    if (reader.read(value) != AsnStatus::Ok || value.tag != AsnTag::OctetString) continue;
    // scrypt has three counts, which multiply.
    for (uint64_t work = 1; reader.read(value) == AsnStatus::Ok && value.tag == AsnTag::Integer;) {
      uint64_t count = 0;
      for (const uint8_t digit : value.contents) count = count << 8 | digit;
      if (count > kMaxIterations) break;
      work *= count;
      if (work > kBearable) return true;
    }
  }
  return false;
}

std::string scratchFile(const std::string& name, ByteView content) {
  // Removed at a normal exit. std::abort runs no destructors, so after a failed requirement the
  // folder stays, with its last files.
  static const ScratchFolder folder;
  std::string path = folder.path() + '/' + name;
  std::filesystem::remove(path);  // Some file systems flush a file that is overwritten.
  // The flush is part of the checked expression: without it a write error could surface only when
  // the stream closes, after the check.
  require(static_cast<bool>(std::ofstream(path, std::ios::binary) << asText(content) << std::flush));
  return path;
}

Database::Database() : Database(emptyImage()) { require(isOpen()); }

Database::Database(ByteView image) {
  requireOk(JEXKM_Init());
  if (!accepted(JEXKM_OpenKeyDbData(image.data(), image.size(), kPassword, "rw", &handle_))) handle_ = 0;
}

Database::Database(const char* path) {
  requireOk(JEXKM_Init());
  if (!accepted(JEXKM_OpenKeyDb(path, kPassword, &handle_))) handle_ = 0;
}

JEXBuffer Database::image() const {
  const char* data = nullptr;
  uint32_t length = 0;
  requireOk(JEXKM_attribute_get_buffer(handle_, JEXKM_ATTR_DATABASE_IMAGE, &data, &length));
  return JEXBuffer(asBytes({data, length}));
}

std::vector<std::string> Database::labels() const {
  std::vector<std::string> labels;
  for (const auto list : {JEXKM_GetKeyDbLabelList, JEXKM_GetReqKeyDbLabelList}) {
    Out<JEXKM_LabelList> head;
    accepted(list(handle_, &head.record));
    for (const JEXKM_LabelList* node = head.record; node; node = node->next) labels.emplace_back(node->label);
  }
  return labels;
}

void Database::inspect(const char* label) const {
  Out<JEXKM_KeyItem> item;
  require(accepted(JEXKM_GetKeyItemByLabel(handle_, label, &item.record)) == (item.record != nullptr));
  Out<JEXKM_KeyItemList> chain;
  accepted(JEXKM_GetKeyItemListByLabel(handle_, label, &chain.record));
  Out<JEXKM_ReqKeyItem> request;
  accepted(JEXKM_GetReqKeyItemByLabel(handle_, label, &request.record));
  uint32_t size = 0;
  accepted(JEXKM_GetKeySize(handle_, label, &size));
  bool valid = false;
  const bool passed = accepted(JEXKM_ValidateCert(handle_, label, &valid));
  // The flag starts as false, so a refused call must leave it so, and a successful one must set
  // it.
  require(passed == valid);

  for (const auto extract : {JEXKM_ExtractCertItemAttributes, JEXKM_ExtractKeyItemAttributes}) {
    readElements([&](auto... out) { return extract(handle_, label, out...); });
  }
  for (const auto extract : {JEXKM_ExtractSecretKey, JEXKM_ExtractDSAParameters, JEXKM_ExtractDHParameters}) {
    OutBytes value;
    accepted(extract(handle_, label, &value.data, &value.length));
  }
  OutBytes renewal;
  accepted(
      JEXKM_ReCreateCertReqSig(handle_, label, JEXKM_SIG_BY_KEY, nullptr, &renewal.data, &renewal.length));
}

void Database::inspectAll() const {
  for (const std::string& label : labels()) inspect(label.c_str());
  Out<JEXKM_KeyItem> item;
  accepted(JEXKM_GetDefaultKeyItem(handle_, &item.record));
}

// One authority in memory serves all inputs, so a caller that changed it would influence every
// later one.
JEXKM_DB_HANDLE authority() {
  static const JEXKM_DB_HANDLE handle = [] {
    JEXKM_DB_HANDLE made = 0;
    requireOk(JEXKM_Init());
    requireOk(JEXKM_OpenKeyDbData(emptyImage().data(), emptyImage().size(), kPassword, "rw", &made));
    std::string name = "CN=Authority";
    JEXKM_DNItem subject{};
    subject.dnString = name.data();
    JEXKM_CertExtensionsItem extensions{};
    extensions.basicConstraintsCA = "true";
    requireOk(JEXKM_CreateSelfSignedCertWithExtensions(made, "authority", JEXKM_CERT_V3, 0, &subject, 365,
                                                       JEXKM_SIG_ECDSA_SHA256, &extensions, nullptr,
                                                       nullptr));
    // Callers such as somePublicKey ask for the default item, so one has to be set.
    requireOk(JEXKM_SetDefaultKeyByLabel(made, "authority"));
    return made;
  }();
  return handle;
}

bool inspectCertificate(ByteView der) {
  requireOk(JEXKM_Init());
  bool selfSigned = false;
  accepted(JEXKM_IsSelfSignedCert(der.data(), der.size(), &selfSigned));
  OutBytes signedPart;
  accepted(JEXKM_GetUnsignedCertFromCert(der.data(), der.size(), &signedPart.data, &signedPart.length));
  readElements(
      [&](auto... out) { return JEXKM_ExtractAttributesFromEncoding(der.data(), der.size(), out...); });

  Out<JEXKM_CertItem> item;
  const bool isCertificate = accepted(JEXKM_ExtractCertItem(der.data(), der.size(), &item.record));
  require(isCertificate == (item.record != nullptr));
  if (isCertificate) {
    std::ostringstream text;  // Reads each text to its end.
    KMLYR_DumpDNItem(text, *item->subject);
    KMLYR_DumpDNItem(text, *item->issuer);
  }
  return isCertificate;
}

}  // namespace jex::fuzz
