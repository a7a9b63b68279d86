#include "registry/open_database.h"

#include "jexkm/errors.h"
#include "registry/ozmval.h"

namespace jex {
namespace {

JEXMutex& mutexOf(const DB_List::Item& item) {
  if (!item) throw JEXKM_ERR_INVALID_DB_HANDLE;
  return item->mutex;
}

}  // namespace

OpenDatabase::OpenDatabase(const DB_List::Item& item) : item_(item), lock_(mutexOf(item)) {
  if (!item_->jexDataStore) throw JEXKM_ERR_INVALID_DB_HANDLE;
}

OpenDatabase OpenDatabase::ofValidator(const void* valHandle) {
  const auto item = DBList_getDBEntryByValHandle(valHandle);
  if (!item) throw JEXKM_ERR_NULL_PARAMETER;
  return OpenDatabase(item);
}

void OpenDatabase::dropValidationSetUp() const noexcept { item_.get()->set_ozmVALMgr(nullptr); }

OpenDatabasePair::OpenDatabasePair(const DB_List::Item& first, const DB_List::Item& second)
    : OpenDatabasePair(first, second, std::scoped_lock(mutexOf(first), mutexOf(second))) {}

}  // namespace jex
