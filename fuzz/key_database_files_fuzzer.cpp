// A key database on disk whose companions, the ".rdb" of pending requests and the ".crl" of CRLs, have
// damaged bytes. The key file holds a CA, the companions a request and the CA's CRL. Each four bytes of the
// input change one of their bytes: the first byte names the file (its low bit) and whether the change cuts
// the file there instead (the next bit), the next two where (within the file), and the last what is added to
// the byte. Without changes, all three items must be there.

#include <filesystem>

#include "fuzz/support/harness.h"
#include "fuzz/support/sealing.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

constexpr size_t kChangeSize = 4;
constexpr uint8_t kCuts = 2;

JEXStoreItem itemOf(ItemKind kind, const char* label, int64_t recordId, const char* hex, KeyRef key = {}) {
  const JEXBuffer der = JEXUtility::hexStringToBinary(hex);
  JEXStoreItem::Parts parts;
  if (kind == ItemKind::Cert) {
    parts.certificate = CertRecord::fromDer(der);
  } else {
    parts.encoding = std::make_shared<const JEXBuffer>(der);
  }
  parts.key = std::move(key);
  JEXStoreItem item(kind, label, std::move(parts));
  item.setRecordId(recordId);
  item.setTrusted(kind == ItemKind::Cert);
  return item;
}

/// Of the key file, the requests and the CRLs. All is signed by knownKey(); the CA and the CRL hold from 2020
/// to 2120.
const std::array<JEXBuffer, 3>& images() {
  constexpr int64_t kNextRecordId = 4;
  static const std::array<JEXBuffer, 3> made = [] {
    const JEXStoreItem ca = itemOf(
        ItemKind::Cert, "ca", 1,
        "3082014a3081f1a003020102020101300a06082a8648ce3d040302300c310a300806035504030c01633020170d3230303130"
        "313030303030305a180f32313230303130313030303030305a300c310a300806035504030c01633059301306072a8648ce3d"
        "020106082a8648ce3d030107034200046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe3"
        "42e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5a3423040300f0603551d130101ff040530030101"
        "ff300e0603551d0f0101ff040403020106301d0603551d0e04160414b467a3999eb5efa671de0032f08a9c9e5efda0e1300a"
        "06082a8648ce3d040302034800304502207f820a0f3bcd5d09a1d688fee118ff8c6e8ea9d8cf563a0d1d06115a90f017b702"
        "2100ca1bcd8396e69dce0f1a63d02b4e448103c850dc9a796afff54d5574ccd70a13");
    const JEXStoreItem request = itemOf(
        ItemKind::Request, "request", 2,
        "3081c5306e020100300c310a300806035504030c01723059301306072a8648ce3d020106082a8648ce3d0301070342000"
        "46b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e16"
        "2bce33576b315ececbb6406837bf51f5a000300a06082a8648ce3d0403020347003044021f190213b955fefcb0ce9e9d9c"
        "21d428e79481f29f7370eb0c5e795eb14f08b5022100ed975ba66cf762f00d86947a1a4031fd0338c7e42ba2b6a966dce"
        "ae36fff88b3",
        StoredKey::underStorePassword(encryptedKey(knownPrivateKeyInfo())));
    const JEXStoreItem crl = itemOf(
        ItemKind::Crl, "crl", 3,
        "3081c6306e020101300a06082a8648ce3d040302300c310a300806035504030c0163170d3230303130313030303030305a18"
        "0f32313230303130313030303030305aa02f302d300a0603551d140403020101301f0603551d23041830168014b467a3999e"
        "b5efa671de0032f08a9c9e5efda0e1300a06082a8648ce3d0403020348003045022100d44aa95292c7b6c68fa532a855f1a5"
        "fc7242e2aa9331cad93625819d329249a6022046745087b5041d425580c630315a605ff583fbfdcbca34351902c72344c1e7"
        "3d");
    const std::array items = {&ca, &request, &crl};
    std::array<JEXBuffer, 3> files;
    for (size_t file = 0; file < files.size(); ++file)
      files[file] = sealedKeyDatabase({*items[file]}, kNextRecordId, 0, file);
    return files;
  }();
  return made;
}

/// The key file's path.
std::string written(const std::array<JEXBuffer, 3>& files) {
  constexpr const char* kNames[] = {"fuzz.kdb", "fuzz.rdb", "fuzz.crl"};
  std::string keyFile;
  for (size_t file = 0; file < files.size(); ++file) {
    const std::string path = scratchFile(kNames[file], files[file]);
    std::filesystem::remove(path + "-journal");  // Else it would be taken for a writer's, and rolled back.
    if (file == 0) keyFile = path;
  }
  return keyFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<JEXBuffer, 3> files = images();
  for (size_t i = 0; i + kChangeSize <= size; i += kChangeSize) {
    JEXBuffer& file = files[1 + (data[i] & 1)];
    if (file.empty()) continue;
    const size_t at = (data[i + 1] << 8 | data[i + 2]) % file.size();
    if (data[i] & kCuts) {
      file.resize(at);
    } else {
      file[at] = static_cast<uint8_t>(file[at] + data[i + 3]);
    }
  }

  const Database db(written(files).c_str());
  require(db.isOpen());  // The key file is sound.
  db.inspectAll();
  if (size < kChangeSize) {
    require(db.labels() == std::vector<std::string>{"ca", "crl", "request"});
    bool valid = false;
    requireOk(JEXKM_ValidateCert(db.handle(), "ca", &valid));
  }
  accepted(JEXKM_SetKeyLabel(db.handle(), "request", "renamed"));
  accepted(JEXKM_DeleteRequestKeyPair(db.handle(), "renamed"));
  return 0;
}
