#include "registry/ozmval.h"

#include "base/trace.h"
#include "jexkm/errors.h"
#include "jexkm/validation.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

using Sources = JEXVALMethod::Sources;

std::unique_ptr<JEXVALManager> managerOf(JEXVALMethod first, JEXVALMethod second) {
  return std::make_unique<JEXVALManager>(
      std::vector{JEXValidator::create(std::move(first)), JEXValidator::create(std::move(second))});
}

/// The manager over a store, or over nothing.
std::unique_ptr<JEXVALManager> storeManager(const JEXDataStore* store) {
  const SharedFactory factory = processFactory();
  if (!factory) return nullptr;
  Sources sources;
  if (store) {
    sources.trust.insert(std::make_shared<JEXTrustPoints>(*store));
    sources.certificates.insert(std::make_shared<JEXP12DataSource>(*store));
  }
  return managerOf(JEXVALMethod::X509(sources, factory), JEXVALMethod::PKIX(sources, factory));
}

}  // namespace

OZMVALManager::OZMVALManager(const JEXDataStore& store, int methodFlags, bool allItems,
                             const JEXKRYAlgorithmFactory& factory)
    : algFactory_(factory.clone()), methodFlags_(methodFlags) {
  using Take = StoreSnapshot::Take;
  auto certificates = StoreSnapshot::splitCertificates(store, allItems ? Take::All : Take::TrustedOnly);
  const auto selfSignedSource = std::make_shared<JEXMemoryDataSource>(std::move(certificates.selfIssued));
  (allItems ? certSources_ : trustSources_).insert(selfSignedSource);

  otherCertSource_ =
      std::make_shared<JEXMemoryDataSource>(std::move(certificates.others), StoreSnapshot::crls(store));
  certSources_.insert(otherCertSource_);
  initVALManager({});
}

void OZMVALManager::insertLDAPInfo(SourceRef source) { initVALManager({std::move(source)}); }

void OZMVALManager::initVALManager(SourceSet extraSources) {
  extraSources.insert(otherCertSource_);
  const Sources sources{trustSources_, certSources_, std::move(extraSources)};

  std::vector<JEXValidator> validators;
  if (methodFlags_ & JEXKM_VALIDATE_PKIX) {
    validators.push_back(JEXValidator::create(JEXVALMethod::PKIX(sources, algFactory_)));
  }
  if (methodFlags_ & JEXKM_VALIDATE_X509) {
    validators.push_back(JEXValidator::create(JEXVALMethod::X509(sources, algFactory_)));
  }
  valManager_ = std::make_unique<JEXVALManager>(std::move(validators));
}

JEXVALManager* KMLYR_GetValMgr(JEXKM_DBEntry& entry) {
  const JEXTraceScope scope("KMLYR_GetValMgr()");
  if (!entry.jexDataStore) return nullptr;
  const JEXKRYAlgorithmFactory* factory = entry.jexDataStore->getAlgorithmFactory();
  if (!factory) return nullptr;

  if (!entry.ozmVALMgr) {
    const int methods = isFipsMode() ? JEXKM_VALIDATE_PKIX : JEXKM_VALIDATE_PKIX | JEXKM_VALIDATE_X509;
    entry.set_ozmVALMgr(std::make_unique<OZMVALManager>(*entry.jexDataStore, methods, true, *factory));
  }
  return &entry.ozmVALMgr->valManager();
}

std::unique_ptr<JEXVALManager> KMLYR_MakeJEXVALManager(const JEXDBManager* database) {
  const JEXTraceScope scope("KMLYR_MakeJEXVALManager(JEXDBManager*)");
  const SharedFactory factory = processFactory();
  if (!factory) return nullptr;
  Sources sources;
  if (database) {
    const SourceRef content = std::make_shared<JEXDBDataSource>(*database);
    sources = {{std::make_shared<JEXDBTrustPoints>(*database)}, {content}, {content}};
  }
  return managerOf(JEXVALMethod::PKIX(sources, factory), JEXVALMethod::X509(sources, factory));
}

std::unique_ptr<JEXVALManager> KMLYR_MakeJEXVALManager(const JEXKM_DBEntry& entry) {
  const JEXTraceScope scope("KMLYR_MakeJEXVALManager(JEXKM_DBEntry)");
  if (!entry.jexDataStore) throw int{JEXKM_ERR_INVALID_DB_HANDLE};
  return storeManager(entry.jexDataStore.get());
}

std::unique_ptr<JEXVALManager> KMLYR_MakeJEXVALManager(const DB_List::Item& item) {
  const JEXTraceScope scope("KMLYR_MakeJEXVALManager(DB_List::Item)");
  return item ? KMLYR_MakeJEXVALManager(*item) : storeManager(nullptr);
}

}  // namespace jex
