/*
 * Checks how a composite store spreads reads, changes and transactions over two child stores. The
 * fixture keeps its own handle on each child next to the composite, so a test can act through one
 * and look through the other. Composites can be nested, which gives three children in a fixed
 * order.
 */
#include "jexlyr/store/composite_store.h"
#include "store/files.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Transaction = JEXDataStore::Transaction;

class Composite : public InWorkspace {
 protected:
  std::unique_ptr<JEXDataStore> first = createStore("first.kdb");
  std::unique_ptr<JEXDataStore> second = createStore("second.kdb");
  // The composite gets duplicates, so `first` and `second` stay usable on their own. It must be
  // declared after them, as members are initialised in that order.
  JEXCompositeDataStore both{first->duplicate(), second->duplicate()};
};

TEST_F(Composite, TheFirstChildAnswersFirstAndTakesNewItems) {
  add(*second, newCert("only second"));
  add(*second, newCert("shared"));
  const JEXCertItem winner = newCert("shared");
  // The label is already taken in the second child, but the new item goes to the first, where it
  // is free. Both then appear in the list, and a lookup by label finds the first child's.
  add(both, winner);

  EXPECT_THAT(labelsOf(*first, ItemKind::Cert), ElementsAre("shared"));
  EXPECT_THAT(labelsOf(both, ItemKind::Cert), ElementsAre("shared", "only second", "shared"));
  EXPECT_EQ(describe(itemAt(both, "shared")), describe(winner));
  EXPECT_EQ(describe(itemAt(both, "only second")), describe(itemAt(*second, "only second")));
}

TEST_F(Composite, ChangesReachTheChildThatHoldsTheItemEvenWhenAllAreEqual) {
  const auto third = createStore("third.kdb");
  const JEXCertItem cert = newCert("cert");
  const JEXKeyCertReqItem request = newRequest("request");
  for (JEXDataStore* child : {first.get(), second.get(), third.get()}) {
    add(*child, cert);
    add(*child, request);
  }
  JEXCompositeDataStore nested(both.duplicate(), third->duplicate());

  // The list runs first, second, third, so at(1) belongs to the second child and at(2) to the
  // third. As the contents are equal, only the item's origin can steer the change.
  const auto certs = nested.getItems(ItemKind::Cert, ItemQuery::byLabel("cert"));
  EXPECT_TRUE(nested.updateItem(certs.at(1), relabelled(certs.at(1), "renamed")));
  EXPECT_TRUE(nested.deleteItem(certs.at(2)));
  EXPECT_TRUE(nested.receiveCertificate(nested.getItems(ItemKind::Request, ItemQuery::all()).at(1),
                                        newCertFor(request, "received")));

  EXPECT_THAT(describe(*first), ElementsAre(describe(cert), describe(request)));
  EXPECT_THAT(labelsOf(*second, ItemKind::Cert), ElementsAre("renamed"));
  EXPECT_THAT(labelsOf(*second, ItemKind::KeyCert), ElementsAre("received"));
  EXPECT_THAT(describe(*third), ElementsAre(describe(request)));
}

TEST_F(Composite, ATransactionTakesInTheSecondChildOnlyToChangeIt) {
  add(*second, newCert("theirs"));
  {
    // The second child is held by another transaction here. The one on `both` must get by with
    // reading "theirs" from it and writing "copy" to the first.
    const Transaction busy(*second);
    Transaction transaction(both);
    add(both, relabelled(itemAt(both, "theirs"), "copy"));
    transaction.commit();
  }

  for (const bool committed : {false, true}) {
    {
      Transaction outer(both);
      EXPECT_TRUE(both.deleteItem(itemAt(both, "copy")));
      // The second child is first changed inside the inner transaction. Its deletion must still
      // hang on the outer one: without outer.commit() both items return, with it none is left.
      Transaction inner(both);
      EXPECT_TRUE(both.deleteItem(itemAt(both, "theirs")));
      inner.commit();
      EXPECT_THAT(describe(both), IsEmpty());
      if (committed) outer.commit();
    }
    EXPECT_EQ(describe(*first).size() + describe(*second).size(), committed ? 0U : 2U);
  }
}

}  // namespace
}  // namespace jex::test
