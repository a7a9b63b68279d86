// The VFS of a connection, as the host's own SQLite sees it.
#include "jexlyr/store/kdb/journal_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace jex::sql {
namespace {

/// Two guards, of one copy of the library or of two, never share a VFS, and none is left in SQLite's list,
/// which the host shares, once its guard is gone: the host may look in that list after the library is
/// unloaded.
TEST(FileGuard, HasAVfsOfItsOwnOnlyForAsLongAsItLives) {
  sqlite3_vfs* const hostDefault = sqlite3_vfs_find(nullptr);
  std::string names[2];
  {
    const FileGuard first;
    const FileGuard second;
    names[0] = first.vfsName();
    names[1] = second.vfsName();
    EXPECT_NE(names[0], names[1]);
    for (const std::string& name : names) EXPECT_TRUE(sqlite3_vfs_find(name.c_str())) << name;
    EXPECT_EQ(sqlite3_vfs_find(nullptr), hostDefault);
  }
  for (const std::string& name : names) EXPECT_FALSE(sqlite3_vfs_find(name.c_str())) << name;
  EXPECT_EQ(sqlite3_vfs_find(nullptr), hostDefault);
}

}  // namespace
}  // namespace jex::sql
