// A SoftHSM token, as it joins the contract suite.
#include "jexlyr/token/slot_store.h"
#include "store/contract.h"
#include "support/token.h"

namespace jex::test {
namespace {

class TokenSite : public Site {
 public:
  TokenSite() { hsm_.addToken(); }

  std::unique_ptr<JEXDataStore> open(const char* text, bool readOnly) override {
    const JEXPKCS11Manager module(kSoftHsm);
    return std::make_unique<JEXSlotDataStore>(password(text),
                                              module.getSlotManager(module.getSlotList().at(0)), readOnly);
  }

  bool handsOutKeys() const override { return false; }

 private:
  SoftHsm hsm_;
};

INSTANTIATE_TEST_SUITE_P(Hardware, StoreContract,
                         testing::Values(StoreKind{"Token", [] { return std::make_unique<TokenSite>(); }}),
                         nameOfKind);

}  // namespace
}  // namespace jex::test
