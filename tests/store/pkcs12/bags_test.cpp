// How bags become items, and what a rewrite keeps.
#include <set>

#include "asn1/strings.h"
#include "jexlyr/store/pkcs12/placeholder.h"
#include "store/pkcs12/stores.h"

namespace jex::test {
namespace {

using testing::ElementsAre;

constexpr Oid kUnknown{1, 2, 3, 4};

// The tests hand single bags to writeBags and open a.p12 anew for most checks, since only a fresh
// store shows what reached the file.
class Pkcs12Bags : public InWorkspace {
 protected:
  // Inserting an item and deleting it again makes the store write the file while its items stay
  // the same, so the label "passing" must be free. The function is void because ASSERT returns
  // from it.
  static void rewrite() {
    const Store store = openStore("a.p12");
    ASSERT_TRUE(store->insertItem(keyItem(TestKey::ec(), "passing")));
    ASSERT_TRUE(store->deleteItem(itemOf(*store, ItemKind::Key, "passing")));
  }

  /// Writes a file of `bags`, and checks that the store and the view list `items`, also after a rewrite. The
  /// number of bags that the rewrite wrote.
  static size_t bagsKeptByARewrite(const std::vector<Bag>& bags, const Texts& items) {
    // ASSERT needs a void function, so this one is limited to EXPECT. Each call writes the file
    // afresh, which keeps the cases of a table apart.
    writeBags("a.p12", bags);
    EXPECT_EQ(listing(*openStore("a.p12")), items);
    EXPECT_EQ(listing(*openView("a.p12")), items);
    rewrite();
    EXPECT_EQ(listing(*openStore("a.p12")), items);
    return readContainer("a.p12").bags.size();
  }

  /// A request for the key of `a`.
  JEXBuffer request() const { return requestFor(a.key); }

  static JEXBuffer requestFor(const TestKey& key) {
    writeText("request.key", keyPem(key));
    openssl("req -new -key request.key -subj / -outform DER -out request.der");
    return readBytes("request.der");
  }

  Bag placeholderBag(std::string_view name, std::string_view keyId) const {
    return placeholderBag(name, keyId, a.key);
  }

  static Bag placeholderBag(std::string_view name, std::string_view keyId, const TestKey& key) {
    // A placeholder stands where a certificate would, so its bytes go in as the DER of a TestCert.
    // The identifier goes both into the placeholder and onto the bag. A request is listed only if
    // its key is in the file too, so a test adds the bag of `key` or leaves it out.
    return certBag({pkcs12::placeholderFor(requestFor(key), asBytes(keyId)), key, 0}, name, keyId);
  }

  const TestCert a = TestCert::selfSigned(leafSpec("A"));
  const TestCert b = TestCert::selfSigned(leafSpec("B"));
  const TestCert c = TestCert::selfSigned(leafSpec("C"));
  // Same subject and same key as `a`, yet another certificate: without names both are called CN=A,
  // and one key fits either. It reads `a.key`, so `a` must be declared first.
  const TestCert renewedA = TestCert::selfSigned(leafSpec("A").withKey(a.key));
};

TEST_F(Pkcs12Bags, StoreAndViewPairAlikeAndARewriteChangesNothing) {
  // In "nor does an identifier" the key of `b` has identifier 1 like the certificate of `a`, but
  // does not belong to it, so it stays bare. Its name x is taken by that certificate and x (2) by
  // the one of `c`, so it is listed as x (3).
  const struct {
    const char* what;
    std::vector<Bag> bags;
    // Sorted lines of kind and label, so they say nothing about the order of the bags. A request
    // whose key is missing has no line.
    Texts items;
  } cases[] = {
      {"identifiers decide before names", {certBag(a, "x", "1"), shroudedBag(a.key, "y", "1")}, {"pair x"}},
      // Another's bare key under a certificate's label, which hides it, gets a label of its own.
      {"other identifiers part a pair",
       {certBag(a, "x", "1"), shroudedBag(a.key, "x", "2")},
       {"cert x", "key x (2)"}},
      {"a name pairs no key that is not the certificate's",
       {certBag(a, "x"), shroudedBag(b.key, "x", "1")},
       {"cert x", "key x (2)"}},
      {"nor does an identifier",
       {certBag(a, "x", "1"), certBag(c, "x (2)"), keyBag(b.key, "x", "1")},
       {"cert x", "cert x (2)", "key x (3)"}},
      {"a request hides a key too",
       {placeholderBag("r", "1"), shroudedBag(a.key, "", "1"), shroudedBag(b.key, "r")},
       {"key r (2)", "request r"}},
      {"other names part a pair", {certBag(a, "x"), keyBag(a.key, "y")}, {"cert x", "key y"}},
      {"keys decide last",
       {certBag(a), certBag(b, "", "1"), certBag(c), shroudedBag(b.key, "y"), keyBag(a.key)},
       {"cert CN=C", "pair CN=A", "pair y"}},
      {"of two copies the one with both attributes counts",
       {certBag(a, "first"), certBag(a, "second", "1"), certBag(a), shroudedBag(a.key, "k", "1")},
       {"pair second"}},
      {"two named certificates on one key",
       {certBag(a, "old", "1"), certBag(renewedA, "new", "1"), shroudedBag(a.key, "", "1")},
       {"cert old", "pair new"}},
      {"two certificates on one key, each with a copy of its bag",
       {certBag(a, "old", "1"), certBag(renewedA, "new", "2"), keyBag(a.key, "", "1"),
        keyBag(a.key, "", "2")},
       {"pair new", "pair old"}},
      {"two nameless certificates on one key",
       {certBag(a, "", "1"), certBag(renewedA, "", "1"), shroudedBag(a.key, "", "1")},
       {"cert CN=A (2)", "pair CN=A"}},
      {"a contested name goes to the key",
       {certBag(a, "x"), certBag(b, "x", "1"), certBag(c, "x (2)"), shroudedBag(b.key, "x", "1")},
       {"cert x (2)", "cert x (3)", "pair x"}},
      {"nameless keys", {keyBag(a.key), shroudedBag(b.key)}, {"key private key", "key private key (2)"}},
      {"a request shares a key",
       {placeholderBag("r", "1"), certBag(a, "x", "1"), shroudedBag(a.key, "x", "1")},
       {"pair x", "request r"}},
      {"a request keeps its key from later certificates",
       {certBag(a, "x", "1"), placeholderBag("r", "1"), shroudedBag(a.key, "x", "1")},
       {"cert x", "request r"}},
      {"a request without its key", {placeholderBag("r", "1")}, {}},
      {"a request without its key has a namesake whose key has no name",
       {certBag(a, "x"), keyBag(a.key), placeholderBag("x", "", b.key)},
       {"pair x"}},
  };
  for (const auto& [what, bags, items] : cases) {
    SCOPED_TRACE(what);
    // A lower bound: a rewrite may add bags but must not lose one. "a request without its key"
    // lists nothing and still has to keep its bag.
    EXPECT_GE(bagsKeptByARewrite(bags, items), bags.size());
  }
}

TEST_F(Pkcs12Bags, ABagThatHoldsAnothersKeyAddsNoneAndARewriteLeavesItOut) {
  // Made once, so that {bare, bare} holds the same bytes twice. Another call of shroudedBag gives
  // the same key in other bytes.
  const Bag bare = shroudedBag(b.key, "y");
  const struct {
    const char* what;
    std::vector<Bag> bags;
    Texts items;
  } cases[] = {
      {"the key of a pair",
       {certBag(a, "x", "1"), keyBag(a.key, "x", "1"), keyBag(a.key, "x", "1")},
       {"pair x"}},
      {"a bare key", {bare, bare}, {"key y"}},
      // Each encryption has a salt of its own.
      {"the key of a pair encrypted twice",
       {certBag(a, "d", "2"), shroudedBag(a.key, "d", "2"), shroudedBag(a.key, "d", "2")},
       {"pair d"}},
      {"a bare key encrypted twice", {bare, shroudedBag(b.key, "y")}, {"key y"}},
      {"a key in the clear comes first",
       {certBag(a, "", "1"), shroudedBag(a.key, "shrouded", "1"), keyBag(a.key, "clear", "1")},
       {"pair clear"}},
      {"one entry under two names",
       {certBag(a, "x", "1"), certBag(a, "y", "2"), shroudedBag(a.key, "x", "1"),
        shroudedBag(a.key, "y", "2")},
       {"pair y"}},
  };
  for (const auto& [what, bags, items] : cases) {
    SCOPED_TRACE(what);
    // Each case has exactly one bag too many. A pair with two copies of its key goes from three
    // bags to two; "one entry under two names" goes from four to three, although it lists a single
    // pair.
    EXPECT_EQ(bagsKeptByARewrite(bags, items), bags.size() - 1);
  }
}

// A key gets the name and identifier of its item when it is written, and must not thereby become that of a
// pending request whose own key is gone.
TEST_F(Pkcs12Bags, ARequestWithoutItsKeyFindsNoneInARewrite) {
  writeText("a.pem", certificatePem(a));
  writeText("a.key", keyPem(a.key));
  const struct {
    const char* options;
    bool keyWithoutId;
    // In the first and last case this is the label under which the key of `a` is listed. Once a
    // rewrite stores that label as the key's name, key and request are namesakes.
    const char* requestName;
    bool requestWithCertificatesId;
    Texts items;
  } cases[] = {
      // Without -name the bags have identifiers only, and the pair is named after its subject.
      {"", false, "CN=A", false, {"pair CN=A"}},
      // A key without one is found as the pair of its certificate, and takes the certificate's.
      {"", true, "", true, {"pair CN=A"}},
      // A bare key without a name has the label of one.
      {"-nocerts", false, "private key", false, {"key private key"}},
  };
  for (const auto& [options, keyWithoutId, requestName, requestWithCertificatesId, items] : cases) {
    SCOPED_TRACE(std::string(options) + (keyWithoutId ? " key without identifier " : " ") + requestName);
    openssl("pkcs12 -export -in a.pem -inkey a.key -out a.p12 -passout pass:" + std::string(kPassword) + " " +
            options);
    std::vector<Bag> bags = readContainer("a.p12").bags;
    std::string keyId;
    for (Bag& bag : bags) {
      if (bag.type == Bag::Type::Certificate) keyId = bag.attributes.localKeyId().value_or("");
      if (bag.isShrouded() && keyWithoutId) bag.attributes.remove(JEXASNOID::VALUE_PKCS9localKeyID);
    }
    // The request is for the key of `b`, which is not in the file. All that it shares with the key
    // of `a` is a name or an identifier, and neither may get it listed.
    const Bag pending = placeholderBag(requestName, requestWithCertificatesId ? keyId : "", b.key);
    bags.push_back(pending);
    writeBags("a.p12", bags);

    ASSERT_EQ(listing(*openStore("a.p12")), items);
    rewrite();
    EXPECT_EQ(listing(*openStore("a.p12")), items);
    const std::vector<Bag> after = readContainer("a.p12").bags;
    // The request is not listed, but its bag must stay, so it is sought by its bytes.
    const auto kept = std::ranges::find(after, pending.value, &Bag::value);
    ASSERT_NE(kept, after.end());
    EXPECT_EQ(kept->attributes.friendlyName(), pending.attributes.friendlyName());
  }
}

TEST_F(Pkcs12Bags, NoChangeMakesACertificateTakeAnothersKey) {
  writeBags("a.p12", {certBag(a, "", "1"), certBag(renewedA, "", "1"), shroudedBag(a.key, "", "1")});
  const Store store = openStore("a.p12");
  JEXStoreItem second = itemOf(*store, ItemKind::Cert, "CN=A (2)");
  second.setLabel("second");
  // The same item serves as old and new, and its label is already "second". The store therefore
  // has to find the entry by something other than the label CN=A (2).
  ASSERT_TRUE(store->updateItem(second, second));
  ASSERT_TRUE(store->insertItem(certItem(b, "namesake")));
  ASSERT_TRUE(store->insertItem(keyItem(c.key, "namesake")));
  EXPECT_THAT(listing(*openStore("a.p12")),
              ElementsAre("cert namesake", "cert second", "key namesake", "pair CN=A"));
}

// Our own bare key may share a certificate's label, and keeps it; so does one that came from elsewhere once
// we have given a certificate its label.
TEST_F(Pkcs12Bags, ABareKeyThatWeKeepUnderACertificatesLabelKeepsItThroughRewrites) {
  const struct {
    const char* what;
    std::vector<Bag> bags;
  } cases[] = {
      {"a key of ours", {}},
      {"a key from elsewhere", {shroudedBag(c.key, "x", "1")}},
  };
  for (const auto& [what, bags] : cases) {
    SCOPED_TRACE(what);
    writeBags("a.p12", bags);
    const Store store = openStore("a.p12");
    // In the second case the key is there first under the name x, and the new certificate takes
    // the same label. The key keeps x, whereas a file that arrives with both has its key listed as
    // x (2).
    ASSERT_TRUE(store->insertItem(certItem(b, "x")));
    if (bags.empty()) {
      ASSERT_TRUE(store->insertItem(keyItem(c.key, "x")));
    }
    // The first round checks what the inserts left, the second what a rewrite made of it.
    for (int round = 0; round < 2; ++round) {
      EXPECT_THAT(listing(*openStore("a.p12")), ElementsAre("cert x", "key x"));
      EXPECT_THAT(listing(*openView("a.p12")), ElementsAre("cert x", "key x"));
      rewrite();
    }
  }
}

// PKCS#9 gives a bag one name and one identifier. We write the attributes as a DER SET, whose order is
// sorted, so the one that was read must be the one that stays.
TEST_F(Pkcs12Bags, ASecondNameOrIdentifierOfABagChangesNothing) {
  const auto name = [](std::string_view text) {
    pkcs12::Attributes attribute;
    JEXASNBMPString units;
    if (!text.empty()) check(units.set_value_UTF8_checked(JEXString(text)));
    attribute.set(JEXASNOID::VALUE_PKCS9friendlyName, AsnTag::BmpString, units.get_value());
    return attribute;
  };
  const auto keyId = [](std::string_view id) {
    pkcs12::Attributes attribute;
    attribute.setLocalKeyId(id);
    return attribute;
  };
  // The bag with one attribute of each of `each`, in this order, as a reader keeps none.
  const auto withAttributes = [](const Bag& bag, const std::vector<pkcs12::Attributes>& each) {
    JEXBuffer encoded;
    DerWriter writer(encoded);
    pkcs12::writeBag(writer, {bag.type, bag.value});
    // Without the outer SEQUENCE, the type identifier and the value remain, which is what a bag of
    // type Other holds. Attributes can then be appended by hand.
    Bag raw{Bag::Type::Other, JEXBuffer(JEXASNCBuffer(encoded).enter().rest())};
    DerWriter(raw.value).nest(AsnTag::Set, [&] {
      for (const pkcs12::Attributes& attribute : each) {
        JEXBuffer set;
        DerWriter encoder(set);
        attribute.writeTo(encoder);
        // Each Attributes object writes a SET of its own. Only the content is taken over, in the
        // order of `each`, so that one SET holds two attributes of the same type, unsorted.
        DerWriter(raw.value).add_encoded(JEXASNCBuffer(set).enter(AsnTag::Set).rest());
      }
    });
    return raw;
  };
  // In each case the attribute that comes first sorts last in DER. name("y") begins with 30 11 and
  // name("") with 30 0f, so sorting puts the empty name in front; the identifiers 2 and 1 differ
  // in their last byte alone. If a rewrite kept both, the next reader would find the other one
  // first.
  const struct {
    const char* what;
    std::vector<Bag> bags;
    Texts items;
  } cases[] = {
      {"a certificate", {withAttributes(certBag(a), {name("y"), name("")})}, {"cert y"}},
      {"a bare key", {withAttributes(shroudedBag(a.key), {name("y"), name("")})}, {"key y"}},
      {"a key beside a certificate of its second name",
       {certBag(b, "a"), withAttributes(shroudedBag(a.key), {name("zz"), name("a")})},
       {"cert a", "key zz"}},
      {"a certificate that a second identifier would pair",
       {withAttributes(certBag(a), {keyId("2"), keyId("1")}), shroudedBag(a.key, "", "1")},
       {"cert CN=A", "key private key"}},
  };
  for (const auto& [what, bags, items] : cases) {
    SCOPED_TRACE(what);
    bagsKeptByARewrite(bags, items);
  }
}

TEST_F(Pkcs12Bags, ADeletedCertificateDoesNotComeBackThroughItsCopyNorChangeOtherLabels) {
  // The first and third bags are the same certificate and make one item. The second has the same
  // subject, so it is listed as CN=A (2).
  writeBags("a.p12", {certBag(a), certBag(renewedA), certBag(a)});
  const Store store = openStore("a.p12");
  ASSERT_TRUE(store->deleteItem(itemOf(*store, ItemKind::Cert, "CN=A")));
  // The remaining certificate keeps its suffix although CN=A is free again. Worked out anew from
  // the subject, its label would be plain CN=A.
  EXPECT_THAT(listing(*openStore("a.p12")), ElementsAre("cert CN=A (2)"));
}

TEST_F(Pkcs12Bags, WhatWeDoNotUnderstandSurvivesChanges) {
  const auto withUnknownAttribute = [](Bag bag) {
    bag.attributes.set(kUnknown, AsnTag::Utf8String, asBytes("kept"));
    return bag;
  };
  const auto otherBag = [](const Oid& id, const std::function<void(DerWriter&)>& addValue) {
    Bag bag{Bag::Type::Other, {}};
    DerWriter writer(bag.value);
    writer.add_oid(id);
    writer.nest(contextTag(0), [&] { addValue(writer); });
    return bag;
  };
  const Bag unknown =
      withUnknownAttribute(otherBag(kUnknown, [](DerWriter& writer) { writer.add_integer(7); }));
  const Bag nest = otherBag(JEXASNOID::VALUE_PKCS12safeContentsBag, [&](DerWriter& writer) {
    writer.nest(AsnTag::Sequence, [&] { writeBag(writer, shroudedBag(b.key, "nested")); });
  });
  const Bag garbage{Bag::Type::Certificate, JEXBuffer(asBytes("no certificate"))};
  // A certificate bag with two values where PKCS#12 has one. It must give no item and yet keep its
  // bytes, like `garbage`.
  const Bag twoCertificates = otherBag(JEXASNOID::VALUE_PKCS12certBag, [&](DerWriter& writer) {
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(JEXASNOID::VALUE_PKCS9x509Certificate);
      writer.nest(contextTag(0), [&] {
        for (const TestCert* certificate : {&c, &b}) writer.add(AsnTag::OctetString, certificate->der);
      });
    });
  });
  const JEXBuffer envelope = JEXUtility::hexStringToBinary("300f06092a864886f70d010703a0023000");
  writeBags("a.p12",
            {unknown, nest, garbage, twoCertificates, withUnknownAttribute(certBag(a, "x", "1")),
             withUnknownAttribute(shroudedBag(a.key, "x", "1"))},
            {envelope});

  const Store store = openStore("a.p12");
  // Same key, but another certificate and another label: the update replaces what the
  // certificate's bag holds, while its unknown attribute has to stay.
  JEXStoreItem renewed = pairItem(renewedA, "renamed");
  ASSERT_TRUE(store->updateItem(itemOf(*store, ItemKind::KeyCert, "x"), renewed));
  store->changePassword(passwordOf(kPassword), passwordOf("other"));

  EXPECT_THAT(listing(*openStore("a.p12", "other")), ElementsAre("key nested", "pair renamed"));
  const pkcs12::Container after = readContainer("a.p12", "other");
  EXPECT_THAT(after.foreignSafes, ElementsAre(envelope));
  // Exactly one, as a bag must be neither lost nor written twice. The nested bag is checked by the
  // listing above, which shows its key.
  EXPECT_EQ(std::ranges::count(after.bags, unknown.value, &Bag::value), 1);
  EXPECT_EQ(std::ranges::count(after.bags, garbage.value, &Bag::value), 1);
  EXPECT_EQ(std::ranges::count(after.bags, twoCertificates.value, &Bag::value), 1);
  // The three are the bag of unknown type and the two bags of the pair.
  EXPECT_EQ(std::ranges::count_if(after.bags, [](const Bag& bag) { return bag.attributes.has(kUnknown); }),
            3);
}

TEST_F(Pkcs12Bags, AKeyUnderAPasswordOfItsOwnIsKeptAndBarsAChangeOfPassword) {
  const Bag stranger = shroudedBag(a.key, "stranger", "", "its own");
  writeBags("a.p12", {certBag(b), stranger});
  // The view refuses the whole file for one such key, while the store opens it, as the rewrite
  // that follows shows.
  EXPECT_EQ(errorOf([] { openView("a.p12"); }), AsnStatus::InvalidPassword);
  rewrite();
  // A new password means encrypting each key anew, and this one cannot be decrypted, so the whole
  // change fails.
  EXPECT_EQ(errorOf([] { openStore("a.p12")->changePassword(passwordOf(kPassword), passwordOf("other")); }),
            AsnStatus::InvalidPassword);
  EXPECT_EQ(readContainer("a.p12").bags.back().value, stranger.value);
}

TEST_F(Pkcs12Bags, OneRequestMayPendTwiceAndAPlaceholderIsNoCertificate) {
  const Store store = createStore("a.p12");
  const JEXStoreItem::Parts parts{nullptr, std::make_shared<JEXBuffer>(request()),
                                  keyItem(a.key, "").parts().key};
  for (const char* label : {"one", ""}) ASSERT_TRUE(store->insertItem({ItemKind::Request, label, parts}));
  // It would not be found again.
  const TestCert placeholder{placeholderBag("", "1").value, a.key, 0};
  EXPECT_EQ(errorOf([&] { (void)store->insertItem(certItem(placeholder, "x")); }),
            GeneralError::InvalidArgument);
  EXPECT_THAT(listing(*openStore("a.p12")), ElementsAre("request  untrusted", "request one untrusted"));
}

TEST_F(Pkcs12Bags, AllKeysShareOneSaltWhoeverWritesThem) {
  // Two stores are open before the first insert, and the third insert goes through one that is
  // opened later, so the salt has to be the file's and not that of one object.
  const Store creator = createStore("a.p12");
  const Store other = openStore("a.p12");
  ASSERT_TRUE(creator->insertItem(pairItem(a, "a")));
  ASSERT_TRUE(other->insertItem(pairItem(b, "b")));
  ASSERT_TRUE(openStore("a.p12")->insertItem(keyItem(c.key, "c")));

  const pkcs12::Container container = readContainer("a.p12");
  std::set<std::string> ciphertexts;
  for (const Bag& bag : container.bags) {
    if (!bag.isShrouded()) continue;
    EXPECT_TRUE(container.protection.vault->passwordKey().isSchemeOf(bag.value));
    ciphertexts.emplace(asText(bag.value));
  }
  // One salt must not mean one ciphertext. A set drops equal entries, so three also proves that no
  // key was missed.
  EXPECT_EQ(ciphertexts.size(), 3);
}

TEST_F(Pkcs12Bags, AClearedAutoCommitFlagHoldsChangesBack) {
  const Store store = createStore("a.p12");
  JEXP12DataStoreImpl& impl = dynamic_cast<JEXP12DataStore&>(*store).getImpl();
  impl.setAutoCommit(false);
  ASSERT_TRUE(store->insertItem(certItem(a, "a")));
  EXPECT_THAT(listing(*openStore("a.p12")), ElementsAre());
  EXPECT_THAT(listing(*store->duplicate()), ElementsAre());

  // Writes what is waiting but leaves the flag cleared, so `b` is held back again until the flag
  // is set.
  impl.commitCurrentVersion();
  ASSERT_TRUE(store->insertItem(certItem(b, "b")));
  EXPECT_THAT(listing(*openStore("a.p12")), ElementsAre("cert a"));

  impl.setAutoCommit(true);
  EXPECT_THAT(listing(*openStore("a.p12")), ElementsAre("cert a", "cert b"));
}

using Pkcs12View = Pkcs12Bags;

// The keys are matched by name for `a`, by identifier for `b` and `c`, and by the key itself for
// D. The view lists these pairs the other way round, and likewise f before e, while the store
// keeps the order of the file.
TEST_F(Pkcs12View, ListsCertificatesInTheOrderOfTheirPairing) {
  const auto make = [](const char* name) { return TestCert::selfSigned(leafSpec(name)); };
  const TestCert d = make("D"), e = make("E"), f = make("F");
  writeBags("a.p12", {certBag(a, "a"), certBag(b, "b", "2"), certBag(c, "c", "3"), certBag(d),
                      certBag(e, "e"), certBag(f, "f", "6"), shroudedBag(a.key, "a"),
                      shroudedBag(b.key, "", "2"), shroudedBag(c.key, "", "3"), keyBag(d.key)});
  const Store view = openView("a.p12")->duplicate();
  EXPECT_THAT(labelsOf(*view, ItemKind::KeyCert), ElementsAre("CN=D", "c", "b", "a"));
  EXPECT_THAT(labelsOf(*view, ItemKind::Cert), ElementsAre("f", "e"));
  EXPECT_THAT(labelsOf(*openStore("a.p12"), ItemKind::KeyCert), ElementsAre("a", "b", "c", "CN=D"));

  EXPECT_FALSE(view->getItem(ItemKind::Cert, ItemQuery::byLabel("a")));
  const CertRef record = itemOf(*view, ItemKind::Cert, "e").certificate();
  EXPECT_TRUE(view->getItem(ItemKind::Cert, ItemQuery::byTbsCertificate(record->tbsCertificate())));
  // A key that was stored in the clear is handed out under the password all the same.
  const KeyRef key = itemOf(*view, ItemKind::KeyCert, "CN=D").parts().key;
  EXPECT_EQ(decryptPrivateKey(key->encryptedKeyInfo(), asBytes(kPassword)), d.key.privateKeyInfo());
}

TEST_F(Pkcs12View, KeepsTheMarksThatWereStored) {
  const Store store = createStore("a.p12");
  // The listing names only "untrusted" and "default", so a line without either is trusted and not
  // the default. Certificate "d" has the key of `a`, which is not stored, so it stays without one.
  JEXStoreItem items[] = {certItem(a, "a"), pairItem(b, "b"), pairItem(c, "c"), certItem(renewedA, "d")};
  items[0].setTrusted(false);
  items[1].setTrusted(false);
  items[2].setDefault(true);
  for (const JEXStoreItem& item : items) ASSERT_TRUE(store->insertItem(item));
  EXPECT_THAT(listing(*openView("a.p12")),
              ElementsAre("cert a untrusted", "cert d", "pair b untrusted", "pair c default"));
}

TEST_F(Pkcs12View, RefusesWhatIsNotItsOwn) {
  const JEXSharedPtr<JEXDataStore> writable(createStore("a.p12"));
  // A store that can be written is refused as an argument; an empty pointer has an error of its
  // own.
  EXPECT_EQ(errorOf([&] { JEXDataStore_nodupCerts{writable}; }), GeneralError::InvalidArgument);
  EXPECT_EQ(errorOf([] { JEXDataStore_nodupCerts{JEXSharedPtr<JEXDataStore>()}; }), GeneralError::Unusable);

  const Store view = openView("a.p12");
  EXPECT_FALSE(view->insertItem(certItem(a, "a")));
  EXPECT_TRUE(view->isKindOf("JEXP12DataStore"));
  EXPECT_FALSE(view->isKindOf(view->getInstanceName()));
  // Both iterators are made for pairs and then used for certificates. The view's own iterator
  // fails for its kind alone, so it is not enough to come from the right store.
  for (const JEXDataStore* maker : {writable.get(), view.get()}) {
    EXPECT_EQ(errorOf([&] { view->getNextItem(ItemKind::Cert, *maker->getIterator(ItemKind::KeyCert)); }),
              GeneralError::InvalidArgument);
  }
}

}  // namespace
}  // namespace jex::test
