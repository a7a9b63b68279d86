/*
 * Holds every kind of store to the same behaviour: what it keeps, finds, refuses, changes, rolls
 * back and encrypts. The fixture opens a store through its site, and the tests compare text
 * descriptions of the items before and after each step. Many then call reopened() and compare
 * again, which tells what reached the database from what only the handle knew. Item kinds that a
 * site does not hold are left out, and the two tests on key encryption return early where keys
 * never leave the store.
 */
#include "store/contract.h"

#include "asn1/pkcs8.h"
#include "jexlyr/crypto/key_info.h"

namespace jex::test {

using testing::ElementsAre;
using testing::IsEmpty;
using Transaction = JEXDataStore::Transaction;

JEXDataStore& StoreContract::reopened(const char* text, bool readOnly) {
  // The old handle must be gone before the new one opens, so that nothing it remembers can answer
  // for the file. If open throws, `store` stays null, and a later call can still open it.
  store.reset();
  store = site->open(text, readOnly);
  return *store;
}

std::vector<ItemKind> StoreContract::kinds() const {
  std::vector<ItemKind> held;
  std::ranges::copy_if(kItemKinds, std::back_inserter(held),
                       [&](ItemKind kind) { return site->holds(kind); });
  return held;
}

void StoreContract::addOneOfEachKind() {
  // The label carries the number of the kind, so tests can name an item directly: "item 1" is the
  // certificate.
  for (const ItemKind kind : kinds())
    add(*store, newItem(kind, "item " + std::to_string(static_cast<int>(kind))));
}

TEST_P(StoreContract, KeepsEveryKindWithItsLabelAndFlagsInTheOrderOfInsertion) {
  std::vector<std::string> expected;
  Transaction transaction(*store);
  for (const ItemKind kind : kinds()) {
    // Counts through the four combinations for the four labels: 0 neither, 1 trusted, 2 default, 3
    // both. Bit 0 is read before the increment in the setDefault call.
    unsigned flags = 0;
    for (const char* label : {"zebra", "Zebra", "'); DROP TABLE items; -- ", "clé 鍵 🔑"}) {
      // Four items are added per kind, so size() / 4 is the same for one kind and grows with the
      // next. This gives "zebra0", then "zebra1", and no label repeats across kinds.
      JEXStoreItem item = newItem(kind, label + std::to_string(expected.size() / 4));
      if (item.parts().certificate) {
        item.setTrusted(flags & 1);
        item.setDefault(flags++ & 2);
      }
      add(*store, item);
      // If keys stay inside the store, the item read back cannot be expected to match the one
      // handed in, so the stored form is the measure.
      expected.push_back(describe(site->handsOutKeys() ? item : itemAt(*store, item.getLabelAsString())));
    }
  }
  transaction.commit();

  EXPECT_EQ(describe(*store), expected);
  EXPECT_EQ(describe(reopened()), expected);
}

/// The EC key of `subjectPublicKeyInfo`, whose point is uncompressed, with its point compressed; or the
/// other point with the same x.
JEXBuffer compressed(ByteView subjectPublicKeyInfo, bool otherPoint = false) {
  const KeyInfo key = KeyInfo::ofPublic(subjectPublicKeyInfo);
  // An uncompressed point is one format byte, then x and y of equal length. With 65 bytes, size is
  // 32, and the first 33 bytes hold the format byte and x.
  const size_t size = (key.key.size() - 1) / 2;
  JEXBuffer point(ByteView(key.key).first(1 + size));
  // The format byte of a compressed point is 2 for an even y and 3 for an odd one. Flipping that
  // bit names the other point with this x.
  point[0] = 2 + ((key.key[key.key.size() - 1] & 1) ^ (otherPoint ? 1 : 0));
  return encodePublicKeyInfo(JEXKRYKey::Algorithm::EC, key.identifier.parameters, point);
}

TEST_P(StoreContract, FindsItemsByEachIndex) {
  const JEXKeyCertItem own = newKeyCert("own");
  const JEXCertItem wanted = newCertFor(own, "wanted");
  add(*store, newCert("other"));
  add(*store, own);
  add(*store, wanted);
  add(*store, newCertFor(own, "renewed"));
  // The lookups must work from what the file holds, not from what the adding handle remembers.
  reopened();

  const CertRecord& cert = *wanted.certificate();
  // Queries view their keys.
  const JEXBuffer compressedKey = compressed(cert.subjectPublicKeyInfo());
  const JEXBuffer otherPoint = compressed(cert.subjectPublicKeyInfo(), true);
  // Held in a variable because the query only views the key, which would otherwise vanish with the
  // temporary item.
  const CertRef stranger = newCert("").certificate();
  // Labels match by exact case, and a query finds only items of the kind asked for. byPublicKey
  // compares the encoding, so the compressed form finds nothing, while bySameKey looks through the
  // encoding to the point. Sharing x alone is not enough. The pair of issuer and serial must match
  // as a whole: a right serial with a wrong name finds nothing.
  const struct {
    ItemKind kind;
    ItemQuery query;
    std::vector<std::string> labels;
  } cases[] = {
      {ItemKind::Cert, ItemQuery::byLabel("wanted"), {"wanted"}},
      {ItemKind::KeyCert, ItemQuery::byLabel("wanted"), {}},
      {ItemKind::KeyCert, ItemQuery::byLabel("own"), {"own"}},
      {ItemKind::Cert, ItemQuery::byLabel("WANTED"), {}},
      {ItemKind::Cert, ItemQuery::byTbsCertificate(cert.tbsCertificate()), {"wanted"}},
      {ItemKind::Cert, ItemQuery::byIssuerAndSerial(cert.issuer(), cert.serialNumber()), {"wanted"}},
      {ItemKind::Cert, ItemQuery::byIssuerAndSerial(cert.signatureAlgorithm(), cert.serialNumber()), {}},
      {ItemKind::Cert, ItemQuery::byPublicKey(cert.subjectPublicKeyInfo()), {"wanted", "renewed"}},
      {ItemKind::KeyCert, ItemQuery::byPublicKey(cert.subjectPublicKeyInfo()), {"own"}},
      {ItemKind::KeyCert, ItemQuery::byPublicKey(compressedKey), {}},
      {ItemKind::Cert, ItemQuery::bySameKey(cert.subjectPublicKeyInfo()), {"wanted", "renewed"}},
      {ItemKind::KeyCert, ItemQuery::bySameKey(compressedKey), {"own"}},
      {ItemKind::KeyCert, ItemQuery::bySameKey(otherPoint), {}},
      {ItemKind::KeyCert, ItemQuery::bySameKey(stranger->subjectPublicKeyInfo()), {}},
  };
  for (const auto& [kind, query, labels] : cases) {
    std::vector<std::string> found;
    for (const JEXStoreItem& item : store->getItems(kind, query)) found.push_back(item.getLabelAsString());
    EXPECT_EQ(found, labels) << "index " << static_cast<int>(query.index);
  }
}

TEST_P(StoreContract, FindsAKeyInAnyEncodingOnlyWhileItHoldsIt) {
  add(*store, newKeyCert("own"));
  const JEXStoreItem own = itemAt(*store, "own");
  // The stored key has another encoding, so only a search for the same key can find it.
  const JEXBuffer key = compressed(own.subjectPublicKeyInfo());
  const auto holders = [&] {
    std::vector<std::string> labels;
    for (const JEXStoreItem& item : store->getItems(ItemKind::KeyCert, ItemQuery::bySameKey(key)))
      labels.push_back(item.getLabelAsString());
    return labels;
  };
  {
    Transaction transaction(*store);
    // The item keeps its label but gets a certificate with another key. The search must follow at
    // once, before any commit.
    EXPECT_TRUE(store->updateItem(own, JEXKeyCertItem(own, newCert("own"))));
    EXPECT_THAT(holders(), IsEmpty()) << "for another key";
  }
  // The transaction ended without a commit, so the old key must be found again.
  EXPECT_THAT(holders(), ElementsAre("own")) << "undone";
  reopened();
  EXPECT_THAT(holders(), ElementsAre("own")) << "reopened";
  EXPECT_TRUE(store->deleteItem(itemAt(*store, "own")));
  EXPECT_THAT(holders(), IsEmpty()) << "deleted";
}

TEST_P(StoreContract, RefusesTakenLabelsAndDuplicatesAndChangesNothing) {
  const JEXCertItem cert = newCert("cert");
  const JEXKeyCertItem own = newKeyCert("own");
  const JEXCrlItem crl = newCrl("cert");  // CRLs and bare keys stand outside the certificates' labels.
  for (const JEXStoreItem& item :
       {JEXStoreItem(cert), {own}, {crl}, {newKey("cert")}, {newRequest("request")}}) {
    // Items of a kind that the site lacks are left out here, and the cases that rest on them are
    // skipped below.
    if (site->holds(item.kind())) add(*store, item);
  }
  const auto before = describe(*store);

  // Certificates, keys with certificates and requests share one set of labels, while CRLs and bare
  // keys each have their own. When label and certificate are both taken, the label is reported. A
  // certificate counts as a duplicate even if the stored one belongs to a key.
  const struct {
    const char* what;
    JEXStoreItem item;
    ErrorNumber error;
    // Names the kind of the stored item that the new one collides with. Most cases collide with
    // one that is present on any site or has the same kind as the new item.
    ItemKind needs = ItemKind::Cert;
  } cases[] = {
      {"a certificate's label", newKeyCert("cert"), DbError::DuplicateLabel},
      {"a key's label", newCert("own"), DbError::DuplicateLabel},
      {"a request's label", newCert("request"), DbError::DuplicateLabel, ItemKind::Request},
      {"a request under a key's label", newRequest("own"), DbError::DuplicateLabel},
      {"a CRL's label", newCrl("cert"), DbError::DuplicateLabel},
      {"a bare key's label", newKey("cert"), DbError::DuplicateLabel},
      {"the label comes first", cert, DbError::DuplicateLabel},
      {"the same certificate", relabelled(cert, "new"), DbError::DuplicateCertificate},
      {"the certificate of a key", JEXCertItem(own.certificate(), "new"), DbError::DuplicateCertificate},
      {"the same CRL", relabelled(crl, "new"), DbError::DuplicateCrl},
      {"a label in Latin-1", newCert("cl\xE9"), GeneralError::InvalidArgument},
  };
  for (const auto& refused : cases) {
    if (!site->holds(refused.item.kind()) || !site->holds(refused.needs)) continue;
    EXPECT_EQ(errorOf([&] { add(*store, refused.item); }), refused.error) << refused.what;
  }
  const JEXStoreItem stored = itemAt(*store, "own");
  // Updates obey the same rules as insertions: first the label of another item, then, under its
  // own label, the certificate of another item.
  EXPECT_EQ(errorOf([&] { (void)store->updateItem(stored, relabelled(stored, "cert")); }),
            DbError::DuplicateLabel);
  EXPECT_EQ(
      errorOf([&] { (void)store->updateItem(stored, JEXKeyCertItem(stored, relabelled(cert, "own"))); }),
      DbError::DuplicateCertificate);

  EXPECT_EQ(describe(*store), before);
  EXPECT_EQ(describe(reopened()), before);
}

TEST_P(StoreContract, UpdatesInPlaceAndDeletesOnlyWhatItStillHolds) {
  for (const char* label : {"a", "b", "c", "d"}) add(*store, newKeyCert(label));

  JEXStoreItem a = itemAt(*store, "a");
  a.setLabel("renamed");
  a.setDefault(true);
  // The first argument finds the record although its label was changed in memory, so the label is
  // not what identifies it.
  EXPECT_TRUE(store->updateItem(a, a));
  const JEXStoreItem b = itemAt(*store, "b");
  const JEXKeyCertItem renewed(b, newCertFor(b, "b"));
  EXPECT_TRUE(store->updateItem(b, renewed));

  const JEXStoreItem d = itemAt(*store, "d");
  EXPECT_TRUE(store->deleteItem(d));
  // A new item under the old label is not the deleted one, so the old copy must neither delete nor
  // update it.
  add(*store, newKeyCert("d"));
  EXPECT_FALSE(store->deleteItem(d));
  EXPECT_FALSE(store->updateItem(d, d));

  reopened();
  // Updated items keep their places, and the new "d" comes last.
  EXPECT_THAT(labelsOf(*store, ItemKind::KeyCert), ElementsAre("renamed", "b", "c", "d"));
  EXPECT_EQ(describe(itemAt(*store, "renamed")), describe(a));
  EXPECT_EQ(describe(itemAt(*store, "b")), describe(renewed));

  addOneOfEachKind();
  for (const ItemKind kind : kinds()) {
    // Each item is deleted while the store is still walking through that kind. The walk must
    // survive this and skip nothing.
    store->forEachItem(kind, [&](const JEXStoreItem& item) { EXPECT_TRUE(store->deleteItem(item)); });
  }
  EXPECT_THAT(describe(reopened()), IsEmpty());
}

/// Each certificate of a kind with its trust, as the items list them and as the certificate parts do.
void expectPartsAsItems(const JEXDataStore& store, const char* when) {
  using Entry = std::pair<std::string, bool>;
  for (const ItemKind kind : {ItemKind::Cert, ItemKind::KeyCert}) {
    std::vector<Entry> listed, parted;
    store.forEachItem(kind, [&](const JEXStoreItem& item) {
      listed.emplace_back(asText(item.certificate()->der()), item.isTrusted());
    });
    // The parts, joined in order, must give the same sequence as the items, down to order and
    // trust. How many parts there are is left open.
    for (const auto& part : store.certificateParts(kind)) {
      for (const auto& [certificate, trusted] : part->entries())
        parted.emplace_back(asText(certificate->der()), trusted);
    }
    EXPECT_EQ(parted, listed) << when << ", kind " << static_cast<int>(kind);
  }
}

TEST_P(StoreContract, HandsOutCertificatePartsThatFollowEveryChange) {
  const auto addCerts = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      JEXCertItem item = newCert("c" + std::to_string(i));
      // Even numbers are trusted and odd ones are not, which the later changes rely on.
      item.setTrusted(i % 2 == 0);
      add(*store, item);
    }
  };
  addCerts(0, 4);
  {
    // Record ids are never used twice, so that the next items lie in another part of a table.
    constexpr int kMoreThanAPart = 520;
    // Never committed, so these items vanish again but use up their record ids. c0 to c3 and c4 to
    // c7 then lie in different parts.
    const Transaction givenUp(*store);
    addCerts(100, 100 + kMoreThanAPart);
  }
  addCerts(4, 8);
  add(*store, newKeyCert("key"));
  expectPartsAsItems(*store, "filled");

  // c3 is odd and so starts untrusted. The change touches an early part, the deletion of c6 a
  // later one, and the deletion of "key" takes the only item of its kind.
  JEXStoreItem changed = itemAt(*store, "c3");
  changed.setTrusted(true);
  EXPECT_TRUE(store->updateItem(changed, changed));
  EXPECT_TRUE(store->deleteItem(itemAt(*store, "c6")));
  EXPECT_TRUE(store->deleteItem(itemAt(*store, "key")));
  expectPartsAsItems(*store, "changed");

  {
    // One deletion, one insertion and one change of trust, for c4 is even and starts trusted. The
    // parts must show all three while the transaction is open and lose them when it ends.
    const Transaction givenUp(*store);
    EXPECT_TRUE(store->deleteItem(itemAt(*store, "c0")));
    add(*store, newCert("late"));
    JEXStoreItem distrusted = itemAt(*store, "c4");
    distrusted.setTrusted(false);
    EXPECT_TRUE(store->updateItem(distrusted, distrusted));
    expectPartsAsItems(*store, "in a transaction");
  }
  expectPartsAsItems(*store, "rolled back");
  expectPartsAsItems(reopened(), "reopened");
}

TEST_P(StoreContract, TurnsARequestIntoAKeyWithItsCertificateOrKeepsIt) {
  if (!site->holds(ItemKind::Request)) {
    // A store without requests must say so with an error of its own instead of dropping the item.
    EXPECT_EQ(errorOf([&] { add(*store, newRequest("pending")); }), DbError::NoRequestTable);
    return;
  }
  add(*store, newCert("taken"));
  add(*store, newRequest("pending"));
  const JEXStoreItem request = itemAt(*store, "pending");

  // The label belongs to another certificate, so the call fails, and the request must still be
  // there to try again.
  EXPECT_EQ(errorOf([&] { (void)store->receiveCertificate(request, newCertFor(request, "taken")); }),
            DbError::DuplicateLabel);
  EXPECT_EQ(describe(itemAt(*store, "pending")), describe(request));

  // The request's own label is allowed, since the request gives way to the new item.
  JEXCertItem issued = newCertFor(request, "pending");
  issued.setDefault(true);
  EXPECT_TRUE(store->receiveCertificate(request, issued));
  // The request was used up by the call before, so there is nothing left to receive for.
  EXPECT_FALSE(store->receiveCertificate(request, newCertFor(request, "again")));

  // The result joins the key of the request with the certificate, label and default flag of the
  // issued item.
  const std::string expected = describe(JEXKeyCertItem(request, issued));
  EXPECT_EQ(describe(itemAt(reopened(), "pending")), expected);
  EXPECT_THAT(labelsOf(*store, ItemKind::Request), IsEmpty());
}

TEST_P(StoreContract, CommitsATransactionWholeOrNotAtAll) {
  addOneOfEachKind();
  const auto before = describe(*store);
  const auto other = store->duplicate();
  {
    const Transaction givenUp(*store);
    for (const ItemKind kind : kinds()) {
      store->forEachItem(kind, [&](const JEXStoreItem& item) {
        // `item` still carries the old label when it is deleted on the next line, so it must find
        // its record after the update.
        EXPECT_TRUE(store->updateItem(item, relabelled(item, item.getLabelAsString() + "!")));
        EXPECT_TRUE(store->deleteItem(item));
      });
    }
    Transaction inner(*store);
    add(*store, newKeyCert("lost"));
    // An inner commit only hands its changes to the outer transaction. This handle sees "lost" as
    // its one item, the other handle still sees the old state, and the end of `givenUp` undoes
    // everything.
    inner.commit();
    EXPECT_EQ(describe(*store).size(), 1U);
    EXPECT_EQ(describe(*other), before);
  }
  EXPECT_EQ(describe(*store), before);

  Transaction outer(*store);
  add(*store, newCert("first"));
  {
    // The reverse case: the inner transaction is dropped and the outer one is kept. "first" must
    // return, and "lost" must go.
    const Transaction givenUp(*store);
    EXPECT_TRUE(store->deleteItem(itemAt(*store, "first")));
    add(*store, newCert("lost"));
  }
  // A refused insertion must not spoil the open transaction, which goes on and commits. It also
  // shows that "first" is back.
  EXPECT_EQ(errorOf([&] { add(*store, newCert("first")); }), DbError::DuplicateLabel);
  add(*store, newCert("second"));
  outer.commit();
  EXPECT_THAT(labelsOf(*other, ItemKind::Cert), ElementsAre("item 1", "first", "second"));
  EXPECT_EQ(describe(reopened()).size(), before.size() + 2);
}

TEST_P(StoreContract, SeesAndKeepsWhatAnotherHandleWrote) {
  add(*store, newCert("doomed"));
  add(*store, newCert("shared"));
  const auto other = store->duplicate();
  // Both items are read before the other handle writes, so what this handle knows is out of date
  // from here on.
  const JEXStoreItem doomed = itemAt(*store, "doomed");
  const JEXStoreItem shared = itemAt(*store, "shared");

  EXPECT_TRUE(other->deleteItem(itemAt(*other, "doomed")));
  add(*other, newCert("theirs"));
  // Uniqueness is checked against the other handle's writes too, not only against what this one
  // has read.
  EXPECT_EQ(errorOf([&] { add(*store, newCert("theirs")); }), DbError::DuplicateLabel);
  EXPECT_FALSE(store->deleteItem(doomed));
  // Changes elsewhere in the file do not make this item stale, as its own record is still there.
  EXPECT_TRUE(store->updateItem(shared, relabelled(shared, "renamed")));
  add(*store, newCert("ours"));

  EXPECT_THAT(labelsOf(*other, ItemKind::Cert), ElementsAre("renamed", "theirs", "ours"));
  EXPECT_EQ(itemAt(*store, "renamed").certificate(), shared.certificate()) << "the record was made anew";
}

TEST_P(StoreContract, ChangesNothingWhenReadOnly) {
  addOneOfEachKind();
  const auto before = describe(*store);
  reopened(kPassword, true);
  // The label comes from addOneOfEachKind.
  const JEXStoreItem item = itemAt(*store, "item 2");

  EXPECT_TRUE(store->isReadOnly());
  EXPECT_TRUE(store->duplicate()->isReadOnly());
  // A transaction may be opened and committed on a read-only store. The changes inside report
  // false instead of throwing, whereas changing the password throws.
  Transaction transaction(*store);
  EXPECT_FALSE(store->insertItem(newCert("new")));
  EXPECT_FALSE(store->updateItem(item, relabelled(item, "new")));
  EXPECT_FALSE(store->deleteItem(item));
  transaction.commit();
  EXPECT_EQ(errorOf([&] { store->changePassword(password(kPassword), password(kNewPassword)); }),
            DbError::AccessDenied);
  // Opened for writing again, the database must be as it was before the attempts.
  EXPECT_EQ(describe(reopened()), before);
}

TEST_P(StoreContract, TakesAndHandsOutKeysUnderItsOwnPassword) {
  if (!site->handsOutKeys()) return;
  const JEXKeyCertItem own = newKeyCert("own");
  writeBytes("clear.der", own.getPrivateKey().getKeyBlob());
  const auto encryptedUnder = [&](const std::string& text) {
    // Encrypts the key with a different scheme from the one expected in storage below, so that
    // taking it over unchanged would show.
    openssl(
        "pkcs8 -topk8 -inform DER -in clear.der -outform DER -out key.der -v1 PBE-SHA1-3DES -passout 'pass:" +
        text + "'");
    return JEXKeyCertItem(JEXKeyItem(decode<JEXASNEncryptedPrivateKeyInfo>(readBytes("key.der")), {}), own);
  };

  // A key that the store's password does not open is refused before anything is written.
  EXPECT_EQ(errorOf([&] { add(*store, encryptedUnder("another")); }), AsnStatus::InvalidPassword);
  EXPECT_THAT(describe(*store), IsEmpty());
  add(*store, encryptedUnder(kPassword));

  // The stored key must be encrypted anew with PBES2, whatever scheme it came in. Reading it after
  // a reopening shows the form in the file.
  writeBytes("stored.der", itemAt(reopened(), "own").parts().key->encryptedKeyInfo());
  EXPECT_THAT(openssl("asn1parse -inform DER -in stored.der"),
              testing::ContainsRegex("PBES2.*hmacWithSHA256.*aes-256-cbc"));
  // OpenSSL opens the stored key with the store's password and must print the same key as for the
  // clear one.
  EXPECT_EQ(openssl(std::string("pkey -inform DER -in stored.der -passin 'pass:") + kPassword + "'"),
            openssl("pkey -inform DER -in clear.der"));
}

TEST_P(StoreContract, PutsEveryKeyUnderANewPasswordAndShutsOutTheOld) {
  if (!site->handsOutKeys()) return;
  addOneOfEachKind();
  // Opened under the old password and kept through the change, to see what becomes of such a
  // handle.
  const auto stale = store->duplicate();
  auto expected = describe(*stale);

  EXPECT_EQ(errorOf([&] { store->changePassword(password("wrong"), password(kNewPassword)); }),
            DbError::InvalidPassword);
  {
    // A password change belongs to the transaction too. Without a commit the old password stays
    // valid, which the change below depends on.
    const Transaction givenUp(*store);
    store->changePassword(password(kPassword), password("never committed"));
  }
  store->changePassword(password(kPassword), password(kNewPassword));
  // The handle that made the change goes on working, and what it adds now falls under the new
  // password.
  add(*store, newKey("later"));
  expected.push_back(describe(itemAt(*store, "later")));

  // The old handle is shut out of writing and of reading, not only of opening anew.
  EXPECT_EQ(errorOf([&] { add(*stale, newKeyCert("stale")); }), DbError::InvalidPassword);
  EXPECT_EQ(errorOf([&] { describe(*stale); }), DbError::InvalidPassword);
  // This attempt leaves `store` null, and the next line opens it with the new password.
  EXPECT_EQ(errorOf([&] { reopened(); }), DbError::InvalidPassword);
  EXPECT_EQ(describe(reopened(kNewPassword)), expected);
  // These are the kinds that carry a private key. Each key is tried, since one left under the old
  // password would be lost to its owner.
  for (const ItemKind kind : {ItemKind::KeyCert, ItemKind::Request, ItemKind::Key}) {
    store->forEachItem(kind, [](const JEXStoreItem& item) { EXPECT_TRUE(keyOpensWith(item, kNewPassword)); });
  }
}

}  // namespace jex::test
