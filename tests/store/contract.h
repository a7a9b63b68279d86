// The suite that every store passes. A kind of store joins it with a Site of its own:
//
//   INSTANTIATE_TEST_SUITE_P(Mine, StoreContract, testing::Values(StoreKind{"Name", makeSite}), nameOfKind);
#pragma once

#include <functional>
#include <memory>

#include "store/samples.h"

namespace jex::test {

/// One new, empty database under kPassword, made in the test's folder.
class Site {
 public:
  virtual ~Site() = default;

  virtual std::unique_ptr<JEXDataStore> open(const char* text, bool readOnly) = 0;
  virtual bool holds(ItemKind /*kind*/) const { return true; }
  /// False for a store whose keys never leave it.
  virtual bool handsOutKeys() const { return true; }
};

struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<Site>()> makeSite;
};

inline void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }
inline std::string nameOfKind(const testing::TestParamInfo<StoreKind>& info) { return info.param.name; }

class StoreContract : public InWorkspace, public testing::WithParamInterface<StoreKind> {
 protected:
  /// Closes the store and opens it again, so that what follows sees only what was written.
  JEXDataStore& reopened(const char* text = kPassword, bool readOnly = false);
  /// Those that the site holds.
  std::vector<ItemKind> kinds() const;
  void addOneOfEachKind();

  std::unique_ptr<Site> site = GetParam().makeSite();
  std::unique_ptr<JEXDataStore> store = site->open(kPassword, false);
};

}  // namespace jex::test
