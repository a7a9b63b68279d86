// Opening a database of either kind, which is told from its content. Unknown content is
// DbError::InvalidFileType, a wrong password DbError::InvalidPassword, damage DbError::Corruption.
#pragma once

#include <memory>

#include "base/shared_ptr.h"
#include "jexlyr/store/connect_info.h"
#include "jexlyr/store/data_store.h"

namespace jex::JEXUtility {

/// An existing file, as a JEXDBDataStore or a JEXP12DataStore; never null.
std::unique_ptr<JEXDataStore> openDataStore(const JEXDBConnectInfo::FILE& info);
std::unique_ptr<JEXDataStore> openDataStore(const JEXPasswordEncryptor& password, const JEXString& fileName,
                                            bool readOnly);

/// The database whose image is `text`, which every committed change replaces. An empty text, unless
/// read-only, becomes a new PKCS#12 image, normal or `strong`. Read it back with StoreImage::copyOf().
std::unique_ptr<JEXDataStore> openDataStoreString(const JEXPasswordEncryptor& password,
                                                  const JEXSharedPtr<JEXString>& text, bool readOnly,
                                                  bool strong = false);

}  // namespace jex::JEXUtility
