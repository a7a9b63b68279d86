// What a large database costs. The heap is measured, since the allocator's own count is exact, and so shows a
// loss of a few bytes in each cycle long before the size of the process would.

#include <malloc.h>

#include "jexlyr/store/data_store.h"
#include "registry/open_database.h"
#include "support/items.h"

// A sanitizer brings its own allocator.
extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes();

namespace jex::test {
namespace {

constexpr size_t kCertificates = 10'000;

int64_t heapInUse() {
  if (__sanitizer_get_current_allocated_bytes)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<int64_t>(heap.uordblks + heap.hblkhd);
}

std::string labelOf(size_t number) { return "host" + std::to_string(number) + ".example.com"; }

class Memory : public WithLibrary {
 protected:
  static void create(const std::string& file) {
    const TestCert root = TestCert::selfSigned(caSpec("Root"));
    const TestKey key = TestKey::rsa();
    const JEXKM_DB_HANDLE db = createDatabase(file);
    EXPECT_OK(storeCa(db, "root", root));
    {
      const OpenDatabase open(db);
      JEXDataStore::Transaction all(open.store());
      for (size_t i = 0; i < kCertificates; ++i) {
        const TestCert leaf = root.issue(leafSpec(labelOf(i)).withKey(key));
        open.store().insertItem(JEXCertItem(CertRecord::fromDer(leaf.der), labelOf(i)));
      }
      all.commit();
    }
    JEXKM_CloseKeyDb(db);
  }

  static void lookUpAndValidateEach(JEXKM_DB_HANDLE db) {
    for (size_t i = 0; i < kCertificates; ++i) {
      keyItemOf(db, labelOf(i));
      bool valid = false;
      ASSERT_OK(JEXKM_ValidateCert(db, labelOf(i).c_str(), &valid));
    }
  }
};

TEST_F(Memory, TenThousandValidatedCertificatesFitIn48MegabytesAndDoNotGrow) {
  create("large.kdb");
  const int64_t closed = heapInUse();

  const JEXKM_DB_HANDLE db = openDatabase("large.kdb");
  lookUpAndValidateEach(db);
  const int64_t validated = heapInUse();
  lookUpAndValidateEach(db);
  const int64_t growth = heapInUse() - validated;

  RecordProperty("bytes", std::to_string(validated - closed));
  RecordProperty("growth", std::to_string(growth));
  EXPECT_GT(validated - closed, 5'000'000) << "the certificates alone are larger: the measure is blind";
  EXPECT_LE(validated - closed, 48'000'000);
  EXPECT_LT(growth, static_cast<int64_t>(kCertificates));  // Less than a byte in each cycle.
}

}  // namespace
}  // namespace jex::test
