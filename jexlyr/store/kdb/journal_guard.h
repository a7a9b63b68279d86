// Journals and write-ahead logs that SQLite would roll into a database, judged before it reads them.
#pragma once

namespace jex::sql {

/// The name of a VFS that is the system's, except that it reads and writes every rollback journal and
/// write-ahead log through a descriptor of its own, and only one that is a regular file of ours, of root's
/// or of the database file's owner. Another user may leave a real journal of their own beside a database
/// in a folder that we share, and the next reader would roll it in. Such a file, and a write-ahead log's
/// index of another user, make the open fail with SQLITE_PERM; the file stays where it is.
const char* guardedVfs();

}  // namespace jex::sql
