// How validation managers are put together: the set-up that an open database keeps, and those for one call.
#pragma once

#include <memory>

#include "jexlyr/validation/manager.h"
#include "registry/jexkmdb.h"

namespace jex {

/// A database's validation set-up. It answers from the certificates, trust flags and CRLs that the store held
/// when it was made. The entry's lock guards it.
class OZMVALManager {
 public:
  /// `methodFlags` is a set of JEXKM_VALIDATE_ bits. With `allItems` every self-signed certificate is an
  /// anchor; without, untrusted certificates do not exist for it.
  OZMVALManager(const JEXDataStore& store, int methodFlags, bool allItems,
                const JEXKRYAlgorithmFactory& factory);

  /// Makes new validators, which ask `source` for CRLs first, in the place of any source inserted before.
  void insertLDAPInfo(SourceRef source);

  JEXVALManager& valManager() { return *valManager_; }

  /// Recorded for the caller; nothing depends on it.
  bool validationOption = false;

 private:
  void initVALManager(SourceSet extraSources);

  SourceSet trustSources_;
  SourceSet certSources_;
  SourceRef otherCertSource_;
  JEXVALMethod::Factory algFactory_;
  int methodFlags_;
  std::unique_ptr<JEXVALManager> valManager_;
};

/// The manager of the entry's set-up, after making the default one if there is none. Null when the entry has
/// no store, or that has no algorithm factory. The caller holds the entry's lock.
JEXVALManager* KMLYR_GetValMgr(JEXKM_DBEntry& entry);

// Managers that nobody caches. Their anchors are the trusted self-signed certificates of the database;
// without a database they accept self-signed certificates only. Each is null before JEXKM_Init().

std::unique_ptr<JEXVALManager> KMLYR_MakeJEXVALManager(const JEXDBManager* database);
/// These two consult no CRL. The caller holds the entry's lock.
std::unique_ptr<JEXVALManager> KMLYR_MakeJEXVALManager(const JEXKM_DBEntry& entry);
std::unique_ptr<JEXVALManager> KMLYR_MakeJEXVALManager(const DB_List::Item& item);

}  // namespace jex
