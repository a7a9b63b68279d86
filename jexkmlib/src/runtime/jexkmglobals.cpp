/*
 * Holds the process-wide factory in one mutex-guarded slot. Readers copy the shared pointer under
 * the lock and work on their copy after it. Initialization fills the slot only when it is empty,
 * whereas replaceFactory() overwrites it and is what changes the provider kind.
 */
#include "runtime/jexkmglobals.h"

#include <atomic>

#include "jexlyr/crypto/library.h"
#include "runtime/debug_log.h"
#include "runtime/frame.h"
#include "runtime/load_order.h"

namespace jex {
namespace {

/// Marks the unloading in the trace.
struct jexkmglobals {
  ~jexkmglobals() { const JEXTraceScope scope("jexkmglobals::dtor"); }
};

struct ProviderState {
  std::mutex mutex;  ///< Guards the factory, and keeps the kind in step with it.
  SharedFactory factory;
  std::atomic<KMLYR_CryptoProviderKind> kind = KMLYR_CryptoProviderKind::NeverChosen;
};

struct CompanionHold {
  JEXLYRGlobal global;
  JEXLYRLibraryStickon stickon{"dbfl"};
};

[[gnu::init_priority(LoadOrder::kCompanion)]] const CompanionHold companion;
[[gnu::init_priority(LoadOrder::kGlobalsMarker)]] const jexkmglobals marker;
[[gnu::init_priority(LoadOrder::kProvider)]] ProviderState provider;
// Constant-initialized, so it needs no place in the load order.
constinit NumberedMutex digestCreation;

void makeDefaultFactory() {
  const std::scoped_lock lock(provider.mutex);
  // Check and store share one lock, so two threads that initialize together make one factory. The
  // kind stays as it was.
  if (provider.factory) return;
  auto factory = std::make_shared<JEXKRYCompositeAlgorithmFactory>();
  factory->attachImpl(JEXKRYAttachInfo::SOFTWARE());
  debugLog("KMLYR_InitAlgorithmFactory 0100, AlgFactoryImpl is JEXKRYAttachInfo::SOFTWARE()");
  // Stored only after the provider is attached: no reader sees a factory without one, and a throw
  // leaves the slot empty.
  provider.factory = std::move(factory);
}

}  // namespace

SharedFactory processFactory() {
  const std::scoped_lock lock(provider.mutex);
  return provider.factory;
}

SharedFactory requireFactory() {
  SharedFactory factory = processFactory();
  if (!factory) throw JEXKM_ERR_NOT_INITIALIZED;
  return factory;
}

KMLYR_CryptoProviderKind providerKind() { return provider.kind; }

void replaceFactory(SharedFactory factory, KMLYR_CryptoProviderKind kind) {
  const std::scoped_lock lock(provider.mutex);
  // This may destroy the old factory with the lock held, so its destructor must not call back into
  // this slot.
  provider.factory = std::move(factory);
  provider.kind = kind;
}

int KMLYR_InitAlgorithmFactory() noexcept {
  return engineEntry("KMLYR_InitAlgorithmFactory()", [] {
    makeDefaultFactory();
    digestCreation.number();
    return JEXKM_OK;
  });
}

NumberedMutex& digestMutex() { return digestCreation; }

}  // namespace jex
