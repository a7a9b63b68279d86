/*
 * Saves and restores the bytes of the current folder, and describes it as text by which two states
 * can be compared. describeFolder takes the files in order of name and hands databases to
 * describeDatabase, which finds the password and lets describeItems list the content. Databases
 * that differ in their bytes but hold the same items thus read alike. Key rings go through a
 * temporary ring.kdb, so no file of that name may be there already.
 */
#include "folder.h"

#include "jexlyr/crypto/digest.h"
#include "jexlyr/crypto/utility.h"
#include "keydb/open.h"
#include "support/database.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;

std::string describe(const JEXStoreItem& item) {
  std::string text = std::string(item.getInstanceName()) + " '" + item.getLabelAsString() + "'";
  if (item.isTrusted()) text += " trusted";
  if (item.isDefault()) text += " default";
  if (item.getLabelAsString() != kGenerated) {
    // A PKCS#12 file does not keep the signature of a request.
    const ByteView content = item.is<JEXKeyCertReqItem>() ? item.subjectPublicKeyInfo() : item.encoding();
    // Eight hex digits, the first four bytes of the digest, keep the text short and still show a
    // changed item.
    text += " " + JEXUtility::binaryToHexString(sha256(content)).substr(0, 8);
  }
  if (item.parts().key) {
    const bool isPair = JEXKRYUtility::checkKeyPair({item.getPublicKey(), item.getPrivateKey()}, nullptr);
    text += isPair ? " with its key" : " with a wrong key";
  }
  return text;
}

// SQLite names a rollback journal after its database with -journal, and the one that spans several
// databases with -mj and more characters.
bool isJournal(std::string_view name) { return name.ends_with("-journal") || name.find("-mj") != name.npos; }

}  // namespace

Files readFolder() {
  Files files;
  for (const auto& file : fs::directory_iterator(".")) files[file.path().filename()] = readText(file.path());
  return files;
}

void restoreFolder(const Files& files) {
  const Files present = readFolder();
  for (const auto& [name, content] : present) {
    if (!files.contains(name)) fs::remove(name);
  }
  for (const auto& [name, content] : files) {
    if (present.contains(name) && present.at(name) == content) continue;
    // Removed first, so that a new file arises and whoever still holds the old one is not written
    // to.
    fs::remove(name);
    writeText(name, content);
  }
}

std::string describeItems(JEXKM_DB_HANDLE db) try {
  std::string text;
  for (const ItemKind kind : kItemKinds) {
    for (const JEXStoreItem& item : storedItems(db, kind)) text += "  " + describe(item) + "\n";
  }
  return text;
} catch (const JEXException& failure) {
  // A failure becomes part of the text, where the flows look for the word error.
  return "  error " + std::to_string(failure.getError().value()) + "\n";
}

std::string describeDatabase(const std::string& file) {
  const auto stashed = stashedPassword(file.c_str());
  for (const char* password : {kPassword, kNewPassword}) {
    TemporaryHandle db;
    if (JEXKM_OpenKeyDb(file.c_str(), password, db.out()) != JEXKM_OK) continue;
    const bool isStashed = stashed && sameBytes(stashed->getPassword(), asBytes(password));
    return std::string("  under '") + password + (isStashed ? "', stashed\n" : "'\n") +
           describeItems(db.get());
  }
  return "  does not open\n";
}

std::string describeFolder() {
  std::string text;
  for (const auto& [name, content] : readFolder()) {
    if (isJournal(name)) continue;
    text += name + "\n";
    // These are only read by the flows, so a digest of their bytes is enough.
    if (name.starts_with("source")) {
      text += "  " + JEXUtility::binaryToHexString(sha256(asBytes(content))).substr(0, 8) + "\n";
    } else if (name.ends_with(".kdb") || name.ends_with(".p12")) {
      text += describeDatabase(name);
    } else if (name.ends_with(".kyr")) {
      EXPECT_OK(JEXKM_Kyr2Kdb(name.c_str(), kRingPassword, "ring.kdb", kPassword));
      text += describeDatabase("ring.kdb");
      EXPECT_OK(JEXKM_RemoveKeyDb("ring.kdb"));
    }
  }
  return text;
}

}  // namespace jex::test
