// Items as objects on a token that others use too.
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/file.h"
#include "jexlyr/crypto/utility.h"
#include "registry/open_database.h"
#include "token/others.h"

namespace jex::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Looks at one token from two sides: through the handle `db`, and through the helpers of
// token/others.h, which go to the token by other ways than `db`. What the library reports can thus
// be held against what is really stored.
class TokenObjects : public WithToken {
 protected:
  bool isTrusted(const char* label) const { return keyItemOf(db, label)->isTrusted; }

  /// The key of the item still makes signatures that fit its certificate.
  bool canSign(const char* label) const {
    // The stored key signs a certificate request, and openssl checks that signature with the
    // public key the request carries. A private key object that is merely listed but no longer
    // works, or belongs to another certificate, does not get as far as "verify OK".
    const JEXBuffer request = outputOf([&](uint8_t** der, uint32_t* length) {
      return JEXKM_ReCreateCertReqSig(db, label, JEXKM_SIG_BY_KEY, nullptr, der, length);
    });
    return shownBy("req", request, "-verify").find("verify OK") != std::string::npos;
  }

  /// Runs `work` on a handle of its own in a new process. No handle of the token may be open here.
  static pid_t startProcess(const std::function<void(JEXKM_DB_HANDLE)>& work) {
    // PKCS#11 state does not carry over a fork, so the child has to open the token itself. That is
    // why the parent must close its handles first.
    const pid_t child = fork();
    if (child != 0) return child;
    // An exception that leaves `work` ends the child through std::terminate here. Without noexcept
    // it would unwind into the copied test runner, which would then go on with the tests in a
    // second process.
    [&]() noexcept { work(openToken()); }();
    // Skips exit handlers and the flushing of stdio buffers, both of which the child has inherited
    // from its parent. The status is 0 whenever `work` returns, so a failed expectation inside the
    // child does not reach the parent this way.
    _exit(0);
  }

  static int statusOf(pid_t child) {
    // If waitpid fails the -1 stays, which equals neither the 0 of a normal end nor the status of
    // a process ended by SIGKILL.
    int status = -1;
    waitpid(child, &status, 0);
    return status;
  }
};

TEST_F(TokenObjects, FollowTheirItemThroughItsLife) {
  const TestCert root = TestCert::selfSigned(caSpec("Root"));
  const TestKey key = TestKey::ec();
  ASSERT_OK(storeCa(db, "root", root));
  ASSERT_OK(insertRequest(db, "pending", key));
  ASSERT_OK(JEXKM_SetKeyLabel(db, "pending", "server"));
  // The root has a certificate and a data object but no key; the pending request has a key pair
  // and a data object but no certificate. Nothing may still carry the label "pending".
  EXPECT_THAT(objectsOnToken(),
              ElementsAre("certificate root", "data root", "data server", "private server", "public server"));

  // Its certificate is there already, without the key.
  const TestCert first = root.issue(leafSpec("Server").withKey(key));
  // The certificate now sits under "copy", so receiving it has to join it with the waiting key of
  // "server". The list after the root's deletion below shows that no object called "copy" remains.
  storeItem(db, JEXCertItem(CertRecord::fromDer(first.der), "copy"));
  ASSERT_OK(receive(db, first.der));
  // A new certificate for the same key: the renewal must exchange the certificate and keep the
  // private key, which canSign proves below.
  const TestCert second = root.issue(leafSpec("Server").withKey(key));
  ASSERT_OK(JEXKM_RenewCert(db, second.der.data(), second.der.size()));
  ASSERT_OK(JEXKM_SetKeyLabel(db, "server", "www"));
  ASSERT_OK(JEXKM_SetTrustStatus(db, "root", 0));
  reopen();
  EXPECT_EQ(certificateOf(db, "www"), second.der);
  EXPECT_TRUE(canSign("www"));
  EXPECT_FALSE(isTrusted("root"));

  ASSERT_OK(JEXKM_DeleteKey(db, "root"));
  // Also shows that the root's data object went with its certificate, as a leftover "data root"
  // would be in the list.
  EXPECT_EQ(objectsOnToken(), objectsOfKey("www"));
  ASSERT_OK(JEXKM_DeleteKey(db, "www"));
  EXPECT_THAT(objectsOnToken(), IsEmpty());
}

TEST_F(TokenObjects, OfAnotherProgramAreUsable) {
  const TestCert rsa = TestCert::selfSigned(caSpec("RSA").withKey(TestKey::rsa()));
  const TestCert ec = TestCert::selfSigned(caSpec("EC"));
  // The RSA key and its certificate share neither label nor id, just the key itself. The EC pair
  // shares id 02, but its certificate has no label. The pair "bare" has no certificate at all.
  writeWithTool("privkey", rsa.key.privateKeyInfo(), "--label 'its own name'");
  writeWithTool("cert", rsa.der, "--label rsa");
  writeWithTool("privkey", ec.key.privateKeyInfo(), "--label ec --id 02");
  writeWithTool("cert", ec.der, "--id 02");
  pkcs11Tool("--keypairgen --key-type EC:prime256v1 --label bare --id 03");

  // The certificate's label wins over the key's own for "rsa"; for "ec" the label comes from the
  // key, since the certificate has none.
  EXPECT_THAT(labelsOf(db), UnorderedElementsAre("rsa", "ec", "bare"));
  EXPECT_EQ(keyItemOf(db, "bare")->keySize, 256U);
  // Each item issues a leaf that openssl then verifies against the CA certificate written by the
  // tool. This fails if the item was put together with the wrong private key.
  for (const auto& [label, ca] : {std::pair("rsa", rsa), std::pair("ec", ec)}) {
    writePem("ca.pem", ca.der);
    writePem("leaf.pem", Issue{.ca = label}.of(db, requestFor(TestKey::ec())));
    openssl("verify -CAfile ca.pem leaf.pem");
  }

  ASSERT_OK(JEXKM_SetKeyLabel(db, "rsa", "renamed"));
  ASSERT_OK(JEXKM_DeleteKey(db, "ec"));
  // Renaming gives the certificate its new label and adds a data object, while the foreign private
  // key keeps the name its owner gave it. Deleting "ec" has taken both objects with id 02.
  EXPECT_THAT(objectsOnToken(), ElementsAre("certificate renamed", "data renamed", "private bare",
                                            "private its own name", "public bare"));
}

TEST_F(TokenObjects, ThatNeedNoPinGainNoTrustAndNoKey) {
  const TestCert planted = TestCert::selfSigned(caSpec("Planted"));
  const TestCert claimant = TestCert::selfSigned(caSpec("Claimant"));
  // The victim's key and the claimant's certificate have the same id 01 but do not belong
  // together. An id is free to choose, so it must not be enough to make them one item.
  writeWithTool("privkey", TestKey::ec().privateKeyInfo(), "--label victim --id 01");
  writeWithTool("cert", claimant.der, "--label claimant --id 01");
  writeWithTool("cert", planted.der, "--label planted");

  // A true note, but as a public object.
  ASSERT_OK(JEXKM_SetTrustStatus(db, "planted", 1));
  // With its original note the certificate validates. The loss of trust below therefore comes from
  // the exchange of the note, not from the certificate.
  EXPECT_OK(validate(db, "planted"));
  pkcs11Tool("--read-object --type data --label planted --output-file note.der");
  pkcs11Tool("--delete-object --type data --label planted");
  // Written back with the same content, label and application, but without --private. Trust must
  // not follow from an object that can be stored without the PIN.
  writeWithTool("data", readBytes("note.der"), "--label planted --application-label JEXKM");

  EXPECT_FALSE(isTrusted("planted"));
  EXPECT_FALSE(isTrusted("claimant"));
  // A deletion that went by id 01 alone would take the victim's private key along with the
  // claimant.
  ASSERT_OK(JEXKM_DeleteKey(db, "claimant"));
  EXPECT_THAT(objectsOnToken(), Contains("private victim"));
}

TEST_F(TokenObjects, ThatWeDoNotUnderstandAreLeftAlone) {
  // Has the label of the CA that is made and deleted further down, so a deletion by label alone
  // would take this secret key too.
  pkcs11Tool("--keygen --key-type AES:16 --label CA");
  pkcs11Tool("--keypairgen --key-type EC:edwards25519 --label edwards");
  writeWithTool("data", asBytes("\x30\x03\x02\x01\x02"), "--label later --application-label JEXKM --private");
  writeWithTool("privkey", TestKey::ec().privateKeyInfo(), "--label 'no public key' --id 01");
  // The value is no certificate, and its id 02 returns below as the id of the item "needed".
  Host().storeCertificate("unreadable", JEXBuffer(asBytes("no certificate")), CKA_PRIVATE, "\x02");
  Labels expected = objectsOnToken();
  EXPECT_THAT(labelsOf(db), IsEmpty());

  makeCa(db, "CA");
  ASSERT_OK(JEXKM_DeleteKey(db, "CA"));
  EXPECT_EQ(objectsOnToken(), expected);

  // The unreadable certificate has id 02 as well, so the key may belong to it. Deleting "needed"
  // therefore removes the certificate and leaves the private key, which is added to the expected
  // list. It is added at the end, out of order, hence the unordered comparison.
  const TestCert needed = TestCert::selfSigned(caSpec("Needed"));
  writeWithTool("privkey", needed.key.privateKeyInfo(), "--label needed --id 02");
  writeWithTool("cert", needed.der, "--label needed --id 02");
  ASSERT_OK(JEXKM_DeleteKey(db, "needed"));
  expected.emplace_back("private needed");
  EXPECT_THAT(objectsOnToken(), testing::UnorderedElementsAreArray(expected));
}

TEST_F(TokenObjects, KeepAKeyUntilItsLastItemGoes) {
  const TestCert first = TestCert::selfSigned(caSpec("First"));
  ASSERT_OK(insertKey(db, "first", first));
  writeWithTool("cert", first.issue(leafSpec("Second").withKey(first.key)).der, "--label second");
  // A third item for the one key, this time a request, built from the private key as the store
  // returns it. "first" and "second" are certificates for the same key.
  const JEXKeyItem key(storedItems(db, ItemKind::KeyCert).back().getPrivateKey(), "third");
  storeItem(db, JEXKeyCertReqItem(key, decode<JEXASNCertificationRequest>(requestFor(first.key))));

  ASSERT_OK(JEXKM_DeleteRequestKeyPair(db, "third"));
  ASSERT_OK(JEXKM_DeleteKey(db, "first"));
  // With "first" and "third" gone, the shared key pair bears the label of the item that is left.
  // It goes when that item goes.
  EXPECT_THAT(objectsOnToken(), ElementsAre("certificate second", "private second", "public second"));
  EXPECT_TRUE(canSign("second"));
  ASSERT_OK(JEXKM_DeleteKey(db, "second"));
  EXPECT_THAT(objectsOnToken(), IsEmpty());
}

TEST_F(TokenObjects, AreAsTheyWereAfterACommitThatTheTokenRefuses) {
  makeCa(db, "doomed");
  makeCa(db, "old name");
  // The token refuses to change the one certificate and to destroy the other. This gives a commit
  // that fails at a rename and one that fails at a deletion.
  Host().storeCertificate("fixed", TestCert::selfSigned(caSpec("Fixed")).der, CKA_MODIFIABLE);
  Host().storeCertificate("eternal", TestCert::selfSigned(caSpec("Eternal")).der, CKA_DESTROYABLE);
  const Labels objects = objectsOnToken(), labels = labelsOf(db);

  const std::function<int()> refusals[] = {[&] { return JEXKM_SetKeyLabel(db, "fixed", "moved"); },
                                           [&] { return JEXKM_DeleteKey(db, "eternal"); }};
  for (const auto& refused : refusals) {
    {
      const OpenDatabase open(db);
      JEXDataStore::Transaction transaction(open.store());
      ASSERT_OK(JEXKM_DeleteKey(db, "doomed"));
      ASSERT_OK(JEXKM_SetKeyLabel(db, "old name", "new name"));
      makeCa(db, "new");
      // Inside the transaction even the impossible change is accepted; the refusal shows when the
      // commit carries the changes out. By then a deletion, a rename and a new CA are waiting with
      // it, and they must be undone or never begun.
      ASSERT_OK(refused());
      EXPECT_EQ(errorOf([&] { transaction.commit(); }), StoreError::ObjectFunctionFailed);
    }
    // Outside a transaction the same call meets the refusal itself and returns it as a code
    // instead of an exception.
    EXPECT_CODE(refused(), JEXKM_ERR_CRYPTOGRAPHIC_OBJECT_FUNCTION_FAILED);
    EXPECT_EQ(objectsOnToken(), objects);
    EXPECT_EQ(labelsOf(db), labels);
    // Being listed again is not enough: the key whose deletion was part of the failed commit must
    // still sign.
    EXPECT_TRUE(canSign("doomed"));
  }
}

TEST_F(TokenObjects, AreAsTheyWereAfterAKillBeforeTheCommit) {
  makeCa(db, "kept");
  JEXKM_CloseKeyDb(db);
  const int status = statusOf(startProcess([](JEXKM_DB_HANDLE own) {
    const OpenDatabase open(own);
    const JEXDataStore::Transaction transaction(open.store());
    JEXKM_DeleteKey(own, "kept");
    makeCa(own, "generated");
    storeItem(own, newKeyCertItem("imported"));
    // SIGKILL cannot be caught, so no destructor runs and nothing in the child can tidy up its
    // open transaction.
    raise(SIGKILL);
  }));
  // Tells the intended kill from an earlier end, such as the abort that follows an exception in
  // startProcess.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(objectsOnToken(), objectsOfKey("kept"));
  EXPECT_OK(JEXKM_DeleteKey(openToken(), "kept")) << "the lock outlived its holder";
}

TEST_F(TokenObjects, LoseNoKeyAndStrandNoneWhenKilledAtAnyMoment) {
  makeCa(db, "kept 0");
  for (unsigned round = 0; round < 25; ++round) {
    JEXKM_CloseKeyDb(db);
    int ends[2];
    // The pipe carries no data. Its reading end reports the end of the stream once both processes
    // have closed the writing end, and the child closes its copy as soon as its handle is open.
    ASSERT_EQ(pipe(ends), 0);
    const FileDescriptor awaited(ends[0]);
    FileDescriptor stillOpening(ends[1]);
    const pid_t child = startProcess([&](JEXKM_DB_HANDLE own) {
      stillOpening = {};
      // Runs until the kill, swapping the label between "kept 0" and "kept 1" and making and
      // deleting "passing" in between. The kill can thus land in a rename, a creation or a
      // deletion.
      for (std::string label = labelsOf(own).front();;) {
        const std::string next = label == "kept 0" ? "kept 1" : "kept 0";
        if (JEXKM_SetKeyLabel(own, label.c_str(), next.c_str()) == JEXKM_OK) label = next;
        makeCa(own, "passing");
        JEXKM_DeleteKey(own, "passing");
      }
    });
    // Not before it has the token open: SoftHSM itself may not survive a kill while it logs in.
    stillOpening = {};
    JEXBuffer nothing;
    EXPECT_TRUE(awaited.readAll(nothing));
    // Grows from 20 in the first round to 92 in the last, so that the kills fall on different
    // steps of the child's loop.
    jex_sleep(20 + 3 * round);
    kill(child, SIGKILL);
    ASSERT_EQ(WTERMSIG(statusOf(child)), SIGKILL);

    db = openToken();
    // A private key on its own would be one that an interrupted creation or deletion had stranded.
    ASSERT_THAT(storedItems(db, ItemKind::Key), IsEmpty()) << round;
    JEXKM_DeleteKey(db, "passing");
    const Labels kept = labelsOf(db);  // Under the old label, the new one, or both.
    ASSERT_THAT(kept, testing::AllOf(testing::Not(IsEmpty()), testing::Each(testing::StartsWith("kept"))));
    // A rename cut short may leave the item under both labels. Deleting one of them must not take
    // the key from the other, which has to sign just below.
    if (kept.size() > 1) {
      ASSERT_OK(JEXKM_DeleteKey(db, kept.front().c_str()));
    }
    ASSERT_TRUE(canSign(kept.back().c_str())) << round;
  }
  ASSERT_OK(JEXKM_DeleteKey(db, labelsOf(db).at(0).c_str()));
  EXPECT_THAT(objectsOnToken(), testing::Not(Contains(testing::StartsWith("private kept"))));
}

TEST_F(TokenObjects, AreWholeWhileAnotherHandleOfTheProcessReads) {
  constexpr int kRounds = 40;
  std::vector<TestCert> certificates;
  for (int round = 0; round < kRounds; ++round)
    certificates.push_back(TestCert::selfSigned(caSpec("CA " + std::to_string(round))));

  // The module finds while it stores: the two share its token folder.
  std::atomic<bool> writing = true;
  std::vector<int> readCodes;
  // The capture opens the handle on this thread before the reader starts, so the reader lists from
  // the first round on. `readCodes` belongs to the reader until the join.
  std::thread reader([&, own = openToken()] {
    while (writing) {
      JEXKM_LabelList* labels = nullptr;
      readCodes.push_back(JEXKM_GetKeyDbLabelList(own, &labels));
      JEXKM_FreeLabelList(labels);
    }
    JEXKM_CloseKeyDb(own);
  });
  // Codes are collected and judged after the join. An ASSERT that left the test earlier would
  // destroy a joinable thread, which ends the process.
  std::vector<int> storeCodes, deleteCodes;
  for (const TestCert& certificate : certificates) {
    storeCodes.push_back(storeCa(db, "passing", certificate));
    deleteCodes.push_back(JEXKM_DeleteKey(db, "passing"));
  }
  writing = false;
  reader.join();

  EXPECT_THAT(storeCodes, testing::Each(JEXKM_OK));
  EXPECT_THAT(deleteCodes, testing::Each(JEXKM_OK));
  EXPECT_THAT(readCodes, testing::Each(JEXKM_OK));
  EXPECT_THAT(objectsOnToken(), IsEmpty());
}

TEST_F(TokenObjects, LeaveNothingOfACreateOrCopyThatTheModuleStoresButFails) {
  JEXKM_CloseKeyDb(db);
  // The wrapping module reads this name when its function list is first fetched, so it must be set
  // before the token is opened.
  setenv("STORING_MODULE_INNER", kSoftHsm, 1);
  const JEXKM_KeyStoreDescriptor descriptor = tokenDescriptor(kPassword, kTokenLabel, STORING_MODULE);
  ASSERT_OK(JEXKM_OpenKeyDbX(&descriptor, &db));
  makeCa(db, "kept");
  ASSERT_OK(insertRequest(db, "pending", TestKey::ec()));
  const TestCert refused = TestCert::selfSigned(caSpec("Refused"));

  // Each fails at its first object, or its first copy: a certificate, a copy of one, a note, a copy of a
  // key, a new key. Meanwhile another application stores objects without a label and with ours, and without
  // an id.
  const struct {
    // The label that the failing call tries to give, and also the label of the object that the
    // other application stores meanwhile. A clean-up that went by label would delete that object.
    std::string label;
    // "all" makes creates and copies fail; "copies" lets creates through, so the call gets as far
    // as its first copy.
    const char* fails;
    std::function<int()> fail;
  } failures[] = {{"refused", "all", [&] { return storeCa(db, "refused", refused); }},
                  {"moved", "all", [&] { return JEXKM_SetKeyLabel(db, "kept", "moved"); }},
                  {"renamed", "all", [&] { return JEXKM_SetKeyLabel(db, "pending", "renamed"); }},
                  {"relabelled", "copies", [&] { return JEXKM_SetKeyLabel(db, "pending", "relabelled"); }},
                  {"new", "copies", [&] { return insertRequest(db, "new", TestKey::ec()); }}};
  Labels expected = objectsOnToken();
  for (const auto& [label, fails, fail] : failures) {
    SCOPED_TRACE(label);
    setenv("STORING_MODULE_FAILS", fails, 1);
    setenv("STORING_MODULE_FOREIGN", label.c_str(), 1);
    EXPECT_CODE(fail(), JEXKM_ERR_CRYPTOGRAPHIC_OBJECT_FUNCTION_FAILED);
    unsetenv("STORING_MODULE_FAILS");
    unsetenv("STORING_MODULE_FOREIGN");
    // Each failure leaves exactly the two foreign objects behind. After the first one, "data " and
    // "data refused" have joined the list, and later failures must keep them.
    for (const std::string& theirs : {std::string(), label}) expected.push_back("data " + theirs);
    std::ranges::sort(expected);
    EXPECT_EQ(objectsOnToken(), expected);
  }
  EXPECT_THAT(labelsOf(db), ElementsAre("kept"));
  EXPECT_THAT(requestLabelsOf(db), ElementsAre("pending"));
  ASSERT_OK(JEXKM_CloseKeyDb(db));
  unsetenv("STORING_MODULE_INNER");
}

TEST_F(TokenObjects, AreSharedByThreadsAndProcesses) {
  constexpr int kLabels = 6;
  // All race for the same labels, and none may see half an item. Each tells what went wrong when all are
  // done.
  const auto race = [](JEXKM_DB_HANDLE own) {
    // Returned as text because an expectation that fails in the child process would be lost with
    // it.
    std::string problems;
    for (int i = 0; i < kLabels; ++i) {
      const std::string label = std::to_string(i);
      const int code = JEXKM_CreateSelfSignedCertWithExtensions(
          own, label.c_str(), JEXKM_CERT_V3, 0, Subject(label), 1, kEc, nullptr, nullptr, nullptr);
      // Three racers try each label: one wins and the others are told that it is taken. Another
      // code is a problem.
      if (code != JEXKM_OK && code != JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL)
        problems += label + ": " + JEXKM_strerror(code) + " (" + std::to_string(code) + ")\n";
      try {
        if (!storedItems(own, ItemKind::Key).empty()) problems += label + ": a key without its certificate\n";
      } catch (const std::exception& failure) {
        problems += label + ": " + failure.what() + "\n";
      }
    }
    return problems;
  };
  // All open the token before any begins, so that they overlap.
  JEXKM_CloseKeyDb(db);
  const auto waitFor = [](const char* file) {
    while (!std::filesystem::exists(file)) std::this_thread::yield();
  };
  // Forked while this process has no handle open. The child reports "ready" with its own handle
  // open and then waits for "go".
  const pid_t child = startProcess([&](JEXKM_DB_HANDLE own) {
    writeText("ready", "");
    waitFor("go");
    writeText("child problems", race(own));
  });
  waitFor("ready");
  db = openToken();
  writeText("go", "");
  std::string threadProblems;
  std::thread thread([&, own = openToken()] { threadProblems = race(own); });
  const std::string problems = race(db);
  thread.join();
  // Status 0 means that the child came to its end, so its file of problems is complete before it
  // is read.
  ASSERT_EQ(statusOf(child), 0);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(threadProblems, "");
  EXPECT_EQ(readText("child problems"), "");

  EXPECT_THAT(labelsOf(db), ElementsAre("0", "1", "2", "3", "4", "5"));
  // Six labels with four objects each make 24. More would mean that a loser of the race left
  // objects behind.
  EXPECT_EQ(objectsOnToken().size(), kLabels * objectsOfKey("").size());
  for (const std::string& label : labelsOf(db)) EXPECT_TRUE(canSign(label.c_str())) << label;
}

}  // namespace
}  // namespace jex::test
