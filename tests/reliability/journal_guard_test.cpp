// A connection's VFS while memory runs out, as SQLite calls it when it gives up a transaction.
#include "jexlyr/store/kdb/journal_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/path_walk.h"
#include "fault.h"
#include "support/workspace.h"

namespace jex::sql {
namespace {

using test::Fault;

class FileGuardUnderFaults : public test::InWorkspace {};

/// SQLite deletes the journal of a transaction that it rolls back for want of memory, and looks for one
/// before it reads. A delete that fails for want of memory too leaves the journal, and SQLite then keeps
/// the pages of the transaction that it gave up as pages already journalled: the next commit of that
/// connection writes nothing and succeeds. Neither call may need memory, as the system's VFS needs none.
TEST_F(FileGuardUnderFaults, FindsAndDeletesAJournalWithoutMemory) {
  // Names longer than a string holds in itself.
  const std::string database = (std::filesystem::current_path() / "a-database-file.kdb").string();
  const std::string journal = database + "-journal";
  test::writeText(database, "");
  test::writeText(journal, "a journal");
  FileGuard guard;
  ASSERT_TRUE(guard.admit(walkPath(database, LinkRule::OwnersOnly)));
  sqlite3_vfs* const vfs = sqlite3_vfs_find(guard.vfsName());
  ASSERT_TRUE(vfs);

  int found = 0;
  int looked = SQLITE_ERROR;
  int deleted = SQLITE_ERROR;
  {
    const Fault fault({"every allocation from", Fault::Resource::Memory, true}, 1);
    looked = vfs->xAccess(vfs, journal.c_str(), SQLITE_ACCESS_EXISTS, &found);
    deleted = vfs->xDelete(vfs, journal.c_str(), 0);
  }
  EXPECT_EQ(looked, SQLITE_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(deleted, SQLITE_OK);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace jex::sql
