/*
 * Attaches secondary databases to a primary and checks what each side lists, who may claim a
 * secondary and how closing or detaching changes that. The primary db comes in each database kind,
 * while holding supplies secondaries in memory. The last test searches labels across kinds of
 * items.
 */
#include "registry/labels.h"
#include "registry/open_database.h"
#include "support/database.h"

namespace jex::test {
namespace {

using testing::ElementsAre;

/// A database in memory that holds one certificate.
JEXKM_DB_HANDLE holding(const std::string& label) {
  JEXKM_DB_HANDLE handle = 0;
  EXPECT_OK(JEXKM_CreateNewKeyDbData(kPassword, 0, &handle));
  storeItem(handle, newCertItem(label));
  return handle;
}

class Secondary : public WithDatabase {};
ON_EACH_DATABASE_KIND(Secondary);

TEST_P(Secondary, ShowsBehindThePrimaryUntilDetachedEvenIfClosed) {
  const JEXKM_DB_HANDLE secondary = createDatabase(fileNamed("behind"), "another password");
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(db, secondary));
  // Stored after the attach, yet listed through the primary below: the attached store shows the
  // secondary's data as it is, not a copy from the time of attaching.
  storeItem(secondary, newCertItem("theirs"));
  storeItem(db, newCertItem("own"));
  EXPECT_THAT(storedLabels(secondary), ElementsAre("theirs"));

  ASSERT_OK(JEXKM_CloseKeyDb(secondary));
  EXPECT_THAT(storedLabels(db), ElementsAre("own", "theirs"));

  EXPECT_OK(JEXKM_UnsetSecondaryKeyDb(db));
  EXPECT_THAT(storedLabels(db), ElementsAre("own"));
  EXPECT_EQ(JEXKM_GetKeystoreType(db), GetParam().type);
  EXPECT_CODE(JEXKM_UnsetSecondaryKeyDb(db), JEXKM_ERR_NO_SECONDARY_KEYDB);
}

TEST_P(Secondary, BelongsToOnePrimaryAtATime) {
  const JEXKM_DB_HANDLE shared = holding("shared");
  const JEXKM_DB_HANDLE rival = holding("rival");
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(db, shared));
  EXPECT_CODE(JEXKM_SetSecondaryKeyDb(rival, shared), JEXKM_ERR_SECONDARY_KEYDB_TO_OTHER);
  EXPECT_THAT(storedLabels(rival), ElementsAre("rival"));
  // Repeating the attach for the same primary is no conflict.
  EXPECT_OK(JEXKM_SetSecondaryKeyDb(db, shared));

  // Closing the primary gives up its claim.
  ASSERT_OK(JEXKM_CloseKeyDb(db));
  EXPECT_OK(JEXKM_SetSecondaryKeyDb(rival, shared));
}

TEST_P(Secondary, ASecondOneNestsAndTheFirstOutlivesItsEntry) {
  const JEXKM_DB_HANDLE first = holding("first");
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(db, first));
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(db, holding("second")));
  ASSERT_OK(JEXKM_CloseKeyDb(first));
  EXPECT_THAT(storedLabels(db), ElementsAre("first", "second"));

  // Detaching undoes only the latest attach: first stays visible, though its handle is closed, and
  // cannot be detached in turn.
  EXPECT_OK(JEXKM_UnsetSecondaryKeyDb(db));
  EXPECT_THAT(storedLabels(db), ElementsAre("first"));
  EXPECT_CODE(JEXKM_UnsetSecondaryKeyDb(db), JEXKM_ERR_NO_SECONDARY_KEYDB);
}

TEST_P(Secondary, NeedsTwoOpenHandles) {
  // A database cannot be its own secondary; 0 and db + 1 stand for handles that are not open.
  const std::pair<JEXKM_DB_HANDLE, JEXKM_DB_HANDLE> cases[] = {{db, db}, {db, 0}, {0, db}, {db, db + 1}};
  for (const auto& [primary, secondary] : cases) {
    EXPECT_CODE(JEXKM_SetSecondaryKeyDb(primary, secondary), JEXKM_ERR_INVALID_DB_HANDLE);
  }
  EXPECT_CODE(JEXKM_UnsetSecondaryKeyDb(db + 1), JEXKM_ERR_INVALID_DB_HANDLE);
}

class Labels : public WithDatabase {};
ON_EACH_DATABASE_KIND(Labels);

TEST_P(Labels, AreMatchedExactlyAndInTheKindsAskedFor) {
  storeItem(db, newCertItem("Zoë"));
  storeItem(db, newKeyCertItem("key"));
  storeItem(db, newRequestItem("pending"));
  storeItem(db, JEXKeyItem(newKeyCertItem("other").getPrivateKey(), "bare"));
  const OpenDatabase open(db);
  const JEXDataStore& store = open.store();

  for (const char* label : {"Zoë", "key", "pending"})
    EXPECT_TRUE(KMLYR_IsKeyLabelUsed(store, label)) << label;
  // A bare key does not count as a use of its label, although KMLYR_FindItemByLabel finds it when
  // no kinds are given.
  for (const char* label : {"zoë", "key ", "bare", ""})
    EXPECT_FALSE(KMLYR_IsKeyLabelUsed(store, label)) << label;
  EXPECT_EQ(errorOf([&] { requireUnusedLabel(store, "key"); }), DbError::DuplicateLabel);

  EXPECT_TRUE(findByLabel<JEXKeyCertItem>(store, "key"));
  // A key pair holds a certificate but is of its own kind, so a search for certificates misses it.
  EXPECT_FALSE(findByLabel<JEXCertItem>(store, "key"));
  EXPECT_FALSE(KMLYR_FindItemByLabel(store, "pending", {ItemKind::Cert, ItemKind::KeyCert}));
  EXPECT_EQ(KMLYR_FindItemByLabel(store, "bare").value().kind(), ItemKind::Key);
}

}  // namespace
}  // namespace jex::test
