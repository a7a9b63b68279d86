// What the stores that wrap others answer for them.
#include "jexlyr/store/composite_store.h"
#include "store/pkcs12/stores.h"

namespace jex::test {
namespace {

class StoreWrappers : public InWorkspace {
 protected:
  StoreWrappers() {
    writeBags("intact.p12", {certBag(a, "a"), keyBag(a.key, "a")});
    // A NULL where the key's PrivateKeyInfo belongs: the bag parses, its key does not.
    constexpr uint8_t kNull[] = {0x05, 0x00};
    writeBags("unreadable.p12", {certBag(a, "a"), Bag{Bag::Type::Key, JEXBuffer(ByteView(kNull))}});
  }

  static Store both(Store first, Store second) {
    return std::make_unique<JEXCompositeDataStore>(std::move(first), std::move(second));
  }

  const TestCert a = TestCert::selfSigned(leafSpec("A"));
};

TEST_F(StoreWrappers, TellAKeyThatGaveNoItemWhereverItLies) {
  const struct {
    const char* what;
    Store store;
    bool unreadable;
  } cases[] = {
      {"intact store", openStore("intact.p12"), false},
      {"store", openStore("unreadable.p12"), true},
      {"read-only view", openView("unreadable.p12"), true},
      {"first child", both(openStore("unreadable.p12"), openStore("intact.p12")), true},
      {"second child", both(openStore("intact.p12"), openView("unreadable.p12")), true},
      {"nested child",
       both(openStore("intact.p12"), both(openView("intact.p12"), openStore("unreadable.p12"))), true},
      {"intact children", both(openStore("intact.p12"), openView("intact.p12")), false},
  };
  for (const auto& [what, store, unreadable] : cases)
    EXPECT_EQ(store->holdsUnreadableKey(), unreadable) << what;
}

}  // namespace
}  // namespace jex::test
