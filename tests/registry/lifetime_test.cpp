/*
 * Checks how long registry entries and their stores live when databases are closed, attached and
 * detached, also from other threads. The stores are probes: they count themselves in a shared
 * Probe and call back when copied or destroyed, which lets a test act in the middle of an
 * operation. Where that act runs in another thread, a lock held too long shows as a test that
 * hangs.
 */
#include <thread>

#include "base/trace.h"
#include "registry/open_database.h"
#include "support/database.h"

namespace jex::test {
namespace {

/// What a test sees of its stores, and how it steers them.
struct Probe {
  std::atomic<int> alive = 0;
  // Empty lambdas, because calling an unset std::function throws.
  std::function<void()> onDuplicate = [] {};
  std::function<void()> onDestroy = [] {};
};

class ProbedStore final : public JEXDataStore {
 public:
  explicit ProbedStore(Probe& probe) : probe_(probe) { ++probe_.alive; }
  ~ProbedStore() override {
    probe_.onDestroy();
    --probe_.alive;
  }

  const char* getInstanceName() const override { return "ProbedStore"; }
  bool isReadOnly() const override { return true; }
  std::unique_ptr<JEXDataStore> duplicate() const override {
    // Comes first, so that a callback that throws leaves no copy behind.
    probe_.onDuplicate();
    return std::make_unique<ProbedStore>(probe_);
  }
  std::vector<JEXStoreItem> getItems(ItemKind, const ItemQuery&) const override { return {}; }
  bool insertItem(const JEXStoreItem&) override { return false; }
  bool updateItem(const JEXStoreItem&, const JEXStoreItem&) override { return false; }
  bool deleteItem(const JEXStoreItem&) override { return false; }
  void changePassword(const JEXPasswordEncryptor&, const JEXPasswordEncryptor&) override {}
  void beginTransaction() override {}
  void commitTransaction() override {}
  void rollbackTransaction() noexcept override {}

 private:
  Probe& probe_;
};

// Probe is the first base and so is destroyed last; stores released by the destructor of
// WithLibrary would still find it.
class Registry : public Probe, public WithLibrary {
 protected:
  JEXKM_DB_HANDLE add() {
    JEXKM_DB_HANDLE handle = 0;
    EXPECT_OK(DBList_add(EntryType::OtherStore, std::make_unique<ProbedStore>(*this), &handle));
    return handle;
  }

  static bool isOpen(JEXKM_DB_HANDLE handle) { return JEXKM_GetKeystoreType(handle) != JEXKM_KEYSTORE_NONE; }

  /// Never returns if the action needs a lock that this thread holds.
  static void inAnotherThread(const std::function<void()>& action) { std::thread(action).join(); }
};

// A handle is the low 32 bits of the address, or the next free value. Adding 0x5'0000'0000 keeps
// those bits, so the taken handle gives handle + 1; low bits of zero give 1, because 0 is no
// handle.
TEST_F(Registry, AHandleIsTheFirstFreeValueFromTheEntrysAddressOn) {
  DB_List list;
  const auto entry = makeShared<JEXKM_DBEntry>(0);
  list.addDBEntry(entry);
  EXPECT_EQ(entry->handle, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.get())));
  EXPECT_EQ(list.makeDbHandle(0x5'0000'0000U + entry->handle), entry->handle + 1);
  EXPECT_EQ(list.makeDbHandle(0x5'0000'0000U), 1U);
}

TEST_F(Registry, AFailedAttachLeavesBothAsTheyWere) {
  const JEXKM_DB_HANDLE primary = add(), former = add(), secondary = add(), other = add();
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(primary, former));
  const JEXDataStore* store = &OpenDatabase(primary).store();

  onDuplicate = [] { throw JEXDBException(DbError::Read); };
  // The attach fails while copying. The primary must keep its store and its claim on former, and
  // secondary must stay free for other.
  EXPECT_CODE(JEXKM_SetSecondaryKeyDb(primary, secondary), JEXKM_ERR_DATABASE_READ);
  onDuplicate = [] {};

  EXPECT_EQ(&OpenDatabase(primary).store(), store);
  EXPECT_CODE(JEXKM_SetSecondaryKeyDb(other, former), JEXKM_ERR_SECONDARY_KEYDB_TO_OTHER);
  EXPECT_OK(JEXKM_SetSecondaryKeyDb(other, secondary));
  EXPECT_OK(JEXKM_UnsetSecondaryKeyDb(primary));
}

TEST_F(Registry, DatabasesAttachedToEachOtherAreReleased) {
  for (const bool oneByOne : {true, false}) {
    const JEXKM_DB_HANDLE a = add(), b = add();
    // Attached both ways, the two could keep each other alive through shared ownership; the count
    // shows that neither single closes nor JEXKM_CleanAll leave such a circle.
    ASSERT_OK(JEXKM_SetSecondaryKeyDb(a, b));
    ASSERT_OK(JEXKM_SetSecondaryKeyDb(b, a));
    if (oneByOne) {
      JEXKM_CloseKeyDb(a);
      JEXKM_CloseKeyDb(b);
    } else {
      JEXKM_CleanAll();
    }
    EXPECT_FALSE(isOpen(a) || isOpen(b));
    EXPECT_EQ(alive, 0);
  }
}

TEST_F(Registry, APrimaryClosedDuringItsAttachClaimsNothing) {
  const JEXKM_DB_HANDLE a = add(), b = add(), c = add();
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(b, a));
  onDuplicate = [&] { inAnotherThread([&] { JEXKM_CloseKeyDb(a); }); };
  const auto keptAlive = DBList_getDBEntry(a);
  // The primary is closed while its attach copies a store. The attach still succeeds on the entry
  // kept alive, but must not claim b, or c would be refused.
  EXPECT_OK(JEXKM_SetSecondaryKeyDb(a, b));
  EXPECT_OK(JEXKM_SetSecondaryKeyDb(c, b));
}

TEST_F(Registry, ARunningOperationOutlivesTheCloseOfItsHandle) {
  const JEXKM_DB_HANDLE handle = add();
  {
    const OpenDatabase db(handle);
    const void* validator = db.entry().valHandle();
    EXPECT_EQ(&OpenDatabase::ofValidator(validator).entry(), &db.entry());

    // The close ends the handle at once, but the store stays until db leaves its scope.
    inAnotherThread([&] { EXPECT_OK(JEXKM_CloseKeyDb(handle)); });
    EXPECT_FALSE(isOpen(handle));
    EXPECT_FALSE(DBList_getDBEntryByValHandle(validator));
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST_F(Registry, ClosingOneDatabaseDoesNotStallTheOthers) {
  const JEXKM_DB_HANDLE slow = add(), other = add();
  onDestroy = [&] { inAnotherThread([&] { EXPECT_TRUE(isOpen(other)); }); };
  EXPECT_OK(JEXKM_CloseKeyDb(slow));
  // The store of other is still open and would call the lambda after its locals are gone.
  onDestroy = [] {};
}

TEST_F(Registry, ThreadsAttachInOppositeOrdersAndCloseAtWill) {
  for (int round = 0; round < 200; ++round) {
    const JEXKM_DB_HANDLE a = add(), b = add();
    const auto attachAndDetach = [](JEXKM_DB_HANDLE primary, JEXKM_DB_HANDLE secondary) {
      for (int i = 0; i < 20; ++i) {
        // Results are ignored, since the rival may have claimed or closed a handle first. Opposite
        // orders would deadlock if locks were taken in argument order.
        JEXKM_SetSecondaryKeyDb(primary, secondary);
        JEXKM_GetKeystoreType(secondary);
        JEXKM_UnsetSecondaryKeyDb(primary);
      }
      JEXKM_SetSecondaryKeyDb(primary, secondary);
      JEXKM_CloseKeyDb(secondary);
    };
    std::thread rival(attachAndDetach, b, a);
    attachAndDetach(a, b);
    rival.join();
    // Each thread closes its secondary, so together they close both.
    ASSERT_EQ(alive, 0);
  }
}

using Unload = WithLibrary;

TEST_F(Unload, CountsAndClosesTheDatabasesLeftOpen) {
  const auto leaveTwoOpen = [] {
    JEXTrace::s_defaultTracePtr->turnOnEnvWithFile("trace", TraceComponent::All, TraceLevel::Detail);
    storeItem(createDatabase("a.kdb"), newKeyCertItem("key"));
    storeItem(createDatabase("a.p12"), newKeyCertItem("key"));
    std::exit(0);
  };
  // The child process ends through std::exit, whose cleanup writes the count; the parent then
  // reads the trace file.
  EXPECT_EXIT(leaveTwoOpen(), testing::ExitedWithCode(0), "");
  EXPECT_THAT(readText("trace"), testing::HasSubstr("leaked file handles:2"));
}

}  // namespace
}  // namespace jex::test
