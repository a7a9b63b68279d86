// Modules, slots and PINs.
#include "runtime/debug_log.h"
#include "token/others.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

/// A real token that needs no login and cannot be written: the system's trusted certificates.
constexpr const char* kTrustModule = MODULE_FOLDER "/p11-kit-trust.so";
constexpr const char* kTrustLabel = "System Trust";

// Supplies a SoftHSM module and short forms of the calls that take a token descriptor. They return
// the library's code instead of asserting success, so that the tests can compare refusals.
class Modules : public WithLibrary {
 protected:
  static int tryOpenToken(const JEXKM_KeyStoreDescriptor& descriptor) {
    JEXKM_DB_HANDLE handle = 0;
    const int code = JEXKM_OpenKeyDbX(&descriptor, &handle);
    // A handle must come back exactly when the call succeeds. It is closed at once, so that
    // repeated attempts leave no token open and do not affect each other.
    EXPECT_EQ(handle != 0, code == JEXKM_OK);
    if (handle != 0) JEXKM_CloseKeyDb(handle);
    return code;
  }

  // The descriptor is taken by value, so the new PIN goes into a copy and the caller's descriptor
  // stays as it was.
  static int changePin(JEXKM_KeyStoreDescriptor descriptor, const char* newPin) {
    descriptor.newPassword = newPin;
    return JEXKM_ChangeKeyDbPwdX(&descriptor);
  }

  static int askForPin(const char* module, const char* label, bool& required) {
    const JEXKM_KeyStoreDescriptor descriptor = tokenDescriptor(nullptr, label, module);
    return JEXKM_IsPasswordRequired(&descriptor, &required);
  }

  SoftHsm hsm;
};

TEST_F(Modules, ListTheLabelsOfTheirTokens) {
  JEXKM_LabelList unset{};
  // The pointer starts at a dummy record so that the null expected after the failure must have
  // been set by the call.
  JEXKM_LabelList* list = &unset;
  EXPECT_CODE(JEXKM_GetCryptoTokenLabelList(kSoftHsm, &list), JEXKM_ERR_NO_TOKEN_PRESENT);
  EXPECT_EQ(list, nullptr);
  EXPECT_CODE(JEXKM_GetCryptoTokenLabelList(kSoftHsm, nullptr), JEXKM_ERR_NULL_PARAMETER);

  // A PKCS #11 token label is a field of 32 bytes, padded with blanks and without a terminator.
  // This label fills it, so its end can be found by the length alone.
  const std::string longest(32, 'x');
  hsm.addToken();
  hsm.addToken(longest);
  ASSERT_OK(JEXKM_GetCryptoTokenLabelList(kSoftHsm, &list));
  // The owner keeps the head of the list, because the loop moves list itself along to null.
  const RecordPtr<JEXKM_LabelList> owner(list);
  Labels labels;
  for (; list; list = list->next) labels.emplace_back(list->label);
  EXPECT_THAT(labels, UnorderedElementsAre(kTokenLabel, longest));

  makeCa(openToken(), "CA");
  // The CA was put on the other token, so an empty list shows that the label really selects
  // between the two.
  EXPECT_THAT(labelsOf(openToken(kPassword, longest.c_str())), ElementsAre());
}

TEST_F(Modules, RefuseWhatTheyCannotFindInEveryCall) {
  hsm.addToken();
  // libm.so.6 can be loaded but has no PKCS #11 functions, and must give the same code as a file
  // that does not exist. Labels have to match exactly, in case and in trailing blanks.
  const struct {
    const char* module;
    const char* label;
    int code;
  } cases[] = {
      {"./missing.so", kTokenLabel, JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED},
      {"libm.so.6", kTokenLabel, JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED},
      {"", kTokenLabel, JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED},
      {kSoftHsm, "Test Token", JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST},
      {kSoftHsm, "test token ", JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST},
      {kSoftHsm, "", JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST},
      {nullptr, kTokenLabel, JEXKM_ERR_NULL_PARAMETER},
      {kSoftHsm, nullptr, JEXKM_ERR_NULL_PARAMETER},
  };
  for (const auto& [module, label, code] : cases) {
    SCOPED_TRACE(std::string(textOrEmpty(module)) + ": " + std::string(textOrEmpty(label)));
    EXPECT_CODE(tryOpenToken(tokenDescriptor(kPassword, label, module)), code);
    EXPECT_CODE(changePin(tokenDescriptor(kPassword, label, module), "another"), code);
    // The flag starts as true so that a failed call has to clear it; only a null parameter may
    // leave it alone.
    bool required = true;
    EXPECT_CODE(askForPin(module, label, required), code);
    EXPECT_TRUE(!required || code == JEXKM_ERR_NULL_PARAMETER);
  }

  // The module itself still loads, but with a token folder that does not exist it cannot be
  // initialised. This comes last because it takes the tokens away from the calls above.
  writeText("softhsm2.conf", "directories.tokendir = /missing\n");
  EXPECT_CODE(tryOpenToken(tokenDescriptor()), JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED);
}

TEST_F(Modules, OpenATokenThatNeedsNoPinAndCannotBeWritten) {
  hsm.addToken();
  // The flag changes with each answer: false before the token that needs a PIN, then true before
  // the one that needs none. Neither expectation can be met by a value left untouched.
  bool required = false;
  EXPECT_OK(askForPin(kSoftHsm, kTokenLabel, required));
  EXPECT_TRUE(required);
  EXPECT_OK(askForPin(kTrustModule, kTrustLabel, required));
  EXPECT_FALSE(required);
  EXPECT_CODE(changePin(tokenDescriptor("", kTrustLabel, kTrustModule), "another"),
              JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_NOT_REQUIRED);

  const JEXKM_KeyStoreDescriptor descriptor = tokenDescriptor(nullptr, kTrustLabel, kTrustModule);
  JEXKM_DB_HANDLE db = 0;
  ASSERT_OK(JEXKM_OpenKeyDbX(&descriptor, &db));
  EXPECT_EQ(JEXKM_GetKeystoreType(db), JEXKM_KEYSTORE_PKCS12);  // As for every store of no kind of its own.
  // This depends on the machine, whose trust store must contain that root certificate.
  EXPECT_OK(validate(db, "ISRG Root X1"));
  EXPECT_CODE(JEXKM_DeleteKey(db, "ISRG Root X1"), JEXKM_ERR_DATABASE);
  EXPECT_CODE(JEXKM_CreateSelfSignedCertWithExtensions(db, "New", JEXKM_CERT_V3, 256, Subject("New"), 30,
                                                       JEXKM_SIG_ECDSA_SHA256, nullptr, nullptr, nullptr),
              JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM)
      << "the token is asked for the key first";
}

TEST_F(Modules, RefuseAWrongPinAlsoWhileTheTokenIsOpen) {
  hsm.addToken();
  // Runs with no token open, with one handle open and after one of two has been closed. PKCS #11
  // shares a login among all sessions of a process, and logging in again just reports that the
  // user is already logged in, so a wrong PIN has to be noticed in those states too.
  const auto expectRefusals = [] {
    for (const char* pin : {"wrong pin", "", static_cast<const char*>(nullptr)})
      EXPECT_CODE(tryOpenToken(tokenDescriptor(pin)), JEXKM_ERR_DATABASE_INVALID_PASSWORD)
          << textOrEmpty(pin);
    EXPECT_CODE(changePin(tokenDescriptor("wrong pin"), "another"), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  };
  expectRefusals();
  const JEXKM_DB_HANDLE first = openToken();
  expectRefusals();

  // The same module under another name.
  std::filesystem::create_symlink(kSoftHsm, "alias.so");
  // Both paths lead to the same library and so to the same login state. The different name must
  // not make the PIN count as checked.
  EXPECT_CODE(tryOpenToken(tokenDescriptor("wrong pin", kTokenLabel, "./alias.so")),
              JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  const JEXKM_DB_HANDLE second = openToken();
  EXPECT_OK(JEXKM_CloseKeyDb(first));
  expectRefusals();
  // Writing needs the login, so this shows that neither the refusals nor closing the first handle
  // logged the second one out.
  makeCa(second, "CA");
}

TEST_F(Modules, ChangeThePinAndShutOutTheOld) {
  hsm.addToken();
  const JEXKM_DB_HANDLE stale = openToken();
  makeCa(stale, "CA");

  EXPECT_CODE(changePin(tokenDescriptor(), "1"), JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED);
  EXPECT_CODE(changePin(tokenDescriptor(), nullptr), JEXKM_ERR_NULL_PARAMETER);
  // Neither of the failed changes may disturb the handle that is already open.
  EXPECT_OK(validate(stale, "CA"));
  ASSERT_OK(changePin(tokenDescriptor(), "another"));

  // The handle was opened with the old PIN, and after the change its next write is refused
  // although it was never closed.
  EXPECT_CODE(JEXKM_DeleteKey(stale, "CA"), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_CODE(tryOpenToken(tokenDescriptor()), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_OK(validate(openToken("another"), "CA"));
  // pkcs11-tool sees private objects only after a login, so this confirms the new PIN from outside
  // the library.
  EXPECT_THAT(pkcs11Tool("--list-objects", "another"), HasSubstr("Private Key Object"));
}

TEST_F(Modules, StayInitialisedJustAsLongAsAStoreUsesThem) {
  hsm.addToken();
  const Host host;
  const JEXKM_DB_HANDLE primary = createDatabase("keys.p12");
  const JEXKM_DB_HANDLE token = openToken();
  makeCa(token, "CA");
  ASSERT_OK(JEXKM_SetSecondaryKeyDb(primary, token));
  // The primary store still uses the token, so closing the token's own handle must not finalise
  // the module: the CA needed for issuing below is found there. Closing the primary ends the last
  // use.
  ASSERT_OK(JEXKM_CloseKeyDb(token));

  EXPECT_TRUE(host.isModuleInitialised());
  EXPECT_OK(Issue().tryFor(primary, requestFor(TestKey::ec())));
  ASSERT_OK(JEXKM_CloseKeyDb(primary));
  EXPECT_FALSE(host.isModuleInitialised());
}

TEST_F(Modules, LeaveTheHostItsModuleAndItsLogin) {
  hsm.addToken();
  const Host host;
  // The host initialises the module first, so the library finds it running and must not finalise
  // it, not even in JEXKM_CleanAll.
  ASSERT_EQ(host->C_Initialize(nullptr), CKR_OK);
  const CK_SESSION_HANDLE session = host.openSession(kPassword);

  // A refused PIN must not end the login that the library shares with the host's session.
  EXPECT_CODE(tryOpenToken(tokenDescriptor("wrong pin")), JEXKM_ERR_DATABASE_INVALID_PASSWORD);
  makeCa(openToken(), "CA");
  JEXKM_CleanAll();

  CK_SESSION_INFO info{};
  EXPECT_EQ(host->C_GetSessionInfo(session, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
  // C_Finalize answers CKR_OK only if the module is still initialised, so this is a check as well
  // as the cleanup.
  EXPECT_EQ(host->C_Finalize(nullptr), CKR_OK);
}

TEST_F(Modules, LetTheHostUnloadTheLibraryOrExitWithATokenOpen) {
  hsm.addToken();
  // Unloading the library and exiting can only be tried in a separate process. Its status shows
  // that it ended normally, and the two labels that it reached both points with its work stored.
  const auto [status, output] = tryCommand(std::string("'" TOKEN_HOST "' '" LIBRARY_FILE "' ") + kSoftHsm +
                                           " '" + kTokenLabel + "' '" + kPassword + "'");
  EXPECT_EQ(status, 0) << output;
  EXPECT_THAT(labelsOf(openToken()), ElementsAre("before unload", "before exit"));
}

TEST_F(Modules, WriteTheirCheckpointsButNoPinToTheDebugLog) {
  hsm.addToken();
  DebugLog_open();
  // The name consists of printf conversions and must appear in the log letter for letter, as the
  // first expected line demands.
  tryOpenToken(tokenDescriptor(kPassword, kTokenLabel, "%n%s.so"));
  tryOpenToken(tokenDescriptor(kPassword, "unknown"));
  tryOpenToken(tokenDescriptor("wrong pin"));
  changePin(tokenDescriptor(), "1");

  const std::string log = readText(kDebugLogFile);
  size_t position = 0;
  for (const char* line :
       {"addMgrByModuleName 8000, module name=%n%s.so, errCode=571011\n", "addMgrByModuleName 8030\n",
        "addMgrByModuleName 8500, pkcs11Mgr=0\n", "GetSlotManager() 0500\n", kSoftHsm,
        "OpenCryptoToken() 8000, errCode=577014\n", "OpenCryptoToken() 8010\n", "Password() 0040\n",
        "Password() 0070\n", "Password() 8000, errCode=577903\n", "Password() 8020\n", "Password() 0500\n"}) {
    // Each search starts where the previous line was found, so the lines must come in this order,
    // though others may stand between them. The assertion stops at the first one missing, because
    // searching on from npos would find nothing more.
    position = log.find(line, position);
    ASSERT_NE(position, log.npos) << line << " is missing from\n" << log;
  }
  EXPECT_THAT(log, Not(testing::AnyOf(HasSubstr(kPassword), HasSubstr("wrong pin"))));
}

}  // namespace
}  // namespace jex::test
