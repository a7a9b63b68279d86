// The process-wide algorithm factory, and which provider it has. Safe from any thread: an operation keeps the
// factory that it was given, also while another thread replaces it.
#pragma once

#include <memory>

#include "jexlyr/crypto/factory.h"
#include "runtime/jexkmmutex.h"

namespace jex {

using SharedFactory = std::shared_ptr<const JEXKRYAlgorithmFactory>;

/// Null until JEXKM_Init() or a choice of provider has made one.
SharedFactory processFactory();

/// Throws JEXKM_ERR_NOT_INITIALIZED in place of answering null.
SharedFactory requireFactory();

enum class KMLYR_CryptoProviderKind { NeverChosen = 0, NoxFips = 1, Nox = 2, Bsafe = 3, Software = 4 };

/// The provider that a caller last chose with success; JEXKM_Init()'s default is no choice.
KMLYR_CryptoProviderKind providerKind();

inline bool isFipsMode() { return providerKind() == KMLYR_CryptoProviderKind::NoxFips; }

/// Makes `factory` the process-wide one, which JEXKM_Init() then leaves in place.
void replaceFactory(SharedFactory factory, KMLYR_CryptoProviderKind kind);

/// Gives the process a factory with the software provider, unless it has one, and makes the digest mutex.
int KMLYR_InitAlgorithmFactory() noexcept;

/// Held while a digest object is made on the process-wide factory.
NumberedMutex& digestMutex();

}  // namespace jex
