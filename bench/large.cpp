/*
 * Lays out the corpus as one long run of certificates and makes large key databases from it. An
 * index selects a leaf or, past the leaves, a filler, and certificate and label are chosen by the
 * same rule so that they stay paired. The large database is filled through the store in one
 * transaction, once in a run, and its path is handed out; a caller that changes it works on a
 * copy, which lives as long as its object.
 */
#include "bench/large.h"

#include <filesystem>

#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "jexlyr/store/open.h"

namespace jex::bench {

const JEXBuffer& certificateAt(size_t index) {
  return index < corpus::kLeafCount ? corpus::leaves().at(index)
                                    : corpus::fillers().at(index - corpus::kLeafCount);
}

std::string labelAt(size_t index) {
  return index < corpus::kLeafCount ? corpus::leafName(index)
                                    : corpus::fillerName(index - corpus::kLeafCount);
}

const std::string& largeDatabaseFile() {
  static const std::string file = [] {
    const Database database;  // It holds the root.
    const auto store =
        JEXUtility::openDataStore(JEXPasswordEncryptor(asBytes(kPassword)), database.file(), false);
    JEXDataStore::Transaction transaction(*store);
    // `count` starts at 1 for the root, so 99,999 certificates are inserted. The index runs ahead
    // of it: at 9,900 it jumps to 10,000, and it ends at 100,098.
    for (size_t index = 0, count = 1; count < kLargeCount; ++index) {
      if (index == kFirstHeldBack) index += kHeldBack;
      JEXCertItem item(CertRecord::fromDer(certificateAt(index)), labelAt(index));
      item.setTrusted(true);
      expect(store->insertItem(item));
      ++count;
    }
    transaction.commit();
    return std::string(database.file());  // Closing the handle leaves the file.
  }();
  return file;
}

CopiedDatabase::CopiedDatabase(const std::string& original) {
  static unsigned made = 0;
  file_ = scratchFile("copy-" + std::to_string(++made) + ".kdb");
  std::filesystem::copy_file(original, file_);
  expectOk(JEXKM_OpenKeyDb(file_.c_str(), kPassword, &handle_));
}

CopiedDatabase::~CopiedDatabase() {
  JEXKM_CloseKeyDb(handle_);
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

JEXBuffer chainOfLeaf(size_t index) {
  JEXBuffer chain;
  for (const JEXBuffer* certificate : {&corpus::leaves().at(index), &corpus::intermediate()}) {
    // The length goes before each certificate in three bytes, highest first: 1,000 becomes 00 03
    // E8.
    for (const int shift : {16, 8, 0}) chain.append(static_cast<uint8_t>(certificate->size() >> shift));
    chain.append(*certificate);
  }
  return chain;
}

}  // namespace jex::bench
