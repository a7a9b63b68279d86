// The process-wide choice of provider, for tests that make one.
#pragma once

#include "runtime/jexkmglobals.h"

namespace jex::test {

/// While it lives, a test may choose providers and switch FIPS mode: it puts back the factory and the kind
/// that the process had.
class KeptProvider {
 public:
  KeptProvider() = default;
  KeptProvider(const KeptProvider&) = delete;
  KeptProvider& operator=(const KeptProvider&) = delete;
  ~KeptProvider() { replaceFactory(factory_, kind_); }

 private:
  SharedFactory factory_ = processFactory();
  KMLYR_CryptoProviderKind kind_ = providerKind();
};

}  // namespace jex::test
