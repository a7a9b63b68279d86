// Another user who shares a folder with us may plant a file or a link at the name of one that we are about
// to write. A file that holds a key or a password must never become theirs, nor be written where their link
// leads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "support/database.h"
#include "support/fifo.h"
#include "support/users.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;

/// Makes a P-256 key and a request for it in the database at `file`, and so writes both into its ".rdb".
int addPendingRequest(const std::string& file) {
  constexpr int kKeySize = 256;
  JEXKM_DNItem subject{};
  subject.commonName = const_cast<char*>("pending");
  const JEXKM_DB_HANDLE db = openDatabase(file);
  const int code = JEXKM_CreateNewCertReqSigExt(db, "pending", kKeySize, &subject, JEXKM_SIG_ECDSA_SHA256,
                                                nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_OK(JEXKM_CloseKeyDb(db));
  return code;
}

constexpr const char* kTheirs = "their content";
constexpr const char* kOurs = "our content";
constexpr std::string_view kBase64 = "c2VjcmV0";

int writeArmour(const char* file, JEXKM_Base64MsgType type) {
  return JEXKM_Base64WriteEncodedBuf(kBase64.data(), static_cast<int>(kBase64.size()), file, type);
}

/// Who owns each name, with what mode, and what the file holds or the link leads to.
std::string stateOf(std::initializer_list<std::string> names) {
  std::string state;
  for (const std::string& name : names) {
    struct stat status {};
    state += name + ": ";
    if (lstat(name.c_str(), &status) != 0) {
      state += "none\n";
      continue;
    }
    state += std::to_string(status.st_uid) + " " + std::to_string(status.st_mode & ALLPERMS) + " ";
    const std::string content = S_ISLNK(status.st_mode) ? "" : readText(name);
    if (S_ISLNK(status.st_mode)) {
      state += "-> " + fs::read_symlink(name).string();
    } else {
      state +=
          content == kTheirs || content == kOurs ? content : std::to_string(content.size()) + " new bytes";
    }
    state += "\n";
  }
  return state;
}

/// The names in a folder and what each holds, to show that nothing was written there.
std::string listing(const std::string& folder) {
  return runCommand("cd " + folder + " && ls -A && find . -type f -exec sha256sum {} + | sort");
}

int tryCreate(const char* file) {
  JEXKM_DB_HANDLE db = 0;
  const int code = JEXKM_CreateNewKeyDbEx(file, kPassword, 0, JEXKM_KEYSTORE_DEFAULT, 0, 0, &db);
  if (code == JEXKM_OK) JEXKM_CloseKeyDb(db);
  return code;
}

int exportLeaf(const char* file) {
  const JEXKM_DB_HANDLE db = openDatabase("sticky/keys.kdb");
  const int code = JEXKM_ExportCert(db, "leaf", file, JEXKM_CERT_FILE_BASE64);
  EXPECT_OK(JEXKM_CloseKeyDb(db));
  return code;
}

class OtherUsers : public WithLibrary {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    EXPECT_OK(JEXKM_CloseKeyDb(createDatabase("keys.kdb")));
    fs::permissions(".", fs::perms(0755));  // Others may come in, and only we may add names.
  }

  const User peer = strangerUser(0);
};

/// A sticky folder that everyone may write, with a database that holds a certificate, and a folder that only
/// we may enter, with a database and a file of ours.
class SharedFolder : public OtherUsers {
 protected:
  void SetUp() override {
    OtherUsers::SetUp();
    if (IsSkipped()) return;
    makeStickyAndPrivateFolders();
    const JEXKM_DB_HANDLE db = createDatabase("sticky/keys.kdb");
    storeItem(db, newCertItem("leaf"));
    EXPECT_OK(JEXKM_CloseKeyDb(db));
    EXPECT_OK(JEXKM_CloseKeyDb(createDatabase("private/ours.kdb")));
    writeText("private/ours.txt", kOurs);
  }
};

TEST_F(OtherUsers, NeverGetNorLeadUsToAFileThatHoldsAKeyOrAPassword) {
  const struct {
    const char* what;
    const char* file;
    int (*write)();
    int refusal;  ///< As for a file that cannot be written.
  } writers[] = {
      {"stash", "keys.sth", [] { return JEXKM_StashKeyDbPwd("keys.kdb", kPassword); }, JEXKM_ERR_FILE_WRITE},
      {"key ring", "keys.kyr", [] { return JEXKM_Kdb2Kyr("keys.kdb", kPassword, "keys.kyr", kPassword); },
       JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION},
      {"secret key", "secret.pem", [] { return writeArmour("secret.pem", JEXKM_BASE64_SECRET_KEY); },
       JEXKM_ERR_FILE_OPEN_TO_WRITE},
  };
  const struct {
    const char* what;
    void (*plant)(const std::string& name, const User& owner);
  } plantings[] = {
      {"their file",
       [](const std::string& name, const User& owner) {
         writeText(name, kTheirs);
         giveTo(owner, name);
       }},
      {"their link to their file",
       [](const std::string& name, const User& owner) {
         writeText("their-file", kTheirs);
         giveTo(owner, "their-file");
         fs::create_symlink("their-file", name);
         giveTo(owner, name);
       }},
      {"their link to our file",
       [](const std::string& name, const User& owner) {
         writeText("our-file", kOurs);
         fs::create_symlink("our-file", name);
         giveTo(owner, name);
       }},
      {"their link to nothing yet",
       [](const std::string& name, const User& owner) {
         fs::create_symlink("their-choice", name);
         giveTo(owner, name);
       }},
  };
  for (const auto& [writer, file, write, refusal] : writers) {
    for (const auto& [planted, plant] : plantings) {
      plant(file, peer);
      const std::string before = stateOf({file, "their-file", "our-file", "their-choice"});
      EXPECT_CODE(write(), refusal) << writer << " over " << planted;
      EXPECT_EQ(stateOf({file, "their-file", "our-file", "their-choice"}), before)
          << writer << " over " << planted;
      for (const char* name : {file, "their-file", "our-file", "their-choice"}) fs::remove(name);
    }

    writeText("our-file", kOurs);
    fs::create_symlink("our-file", file);
    EXPECT_OK(write()) << writer << " through our own link";
    EXPECT_TRUE(fs::is_symlink(file)) << writer;
    EXPECT_NE(readText("our-file"), kOurs) << writer;
    EXPECT_EQ(modeOf("our-file"), 0600U) << writer;
    for (const char* name : {file, "our-file"}) fs::remove(name);
  }
}

TEST_F(OtherUsers, NeverReceiveAPendingKeyThroughACompanionFileOfTheirs) {
  EXPECT_OK(JEXKM_CloseKeyDb(createDatabase("other.kdb")));
  const std::string emptyCompanion = readText("other.rdb");
  for (const bool throughLink : {false, true}) {
    fs::remove("keys.rdb");
    writeText("their-file", emptyCompanion);
    giveTo(peer, "their-file");
    fs::permissions("their-file", fs::perms(0644));
    if (throughLink) {
      fs::create_symlink("their-file", "keys.rdb");
      giveTo(peer, "keys.rdb");
    } else {
      fs::rename("their-file", "keys.rdb");
    }
    const std::string planted = throughLink ? "their-file" : "keys.rdb";

    EXPECT_CODE(addPendingRequest("keys.kdb"), JEXKM_ERR_DATABASE_OPEN) << planted;
    EXPECT_TRUE(readText(planted) == emptyCompanion) << planted << " was written";
    fs::remove("their-file");
  }
}

// A folder in which we cannot make the temporary file of a replacement, but whose file we may write.
TEST_F(OtherUsers, AFileThatWeMayWriteIsWrittenInPlaceWhereItsFolderTakesNoNewName) {
  const User writer = strangerUser(1);
  const struct {
    const char* file;
    JEXKM_Base64MsgType type;
    int code;
    const char* lands;  ///< Where the content is seen.
    unsigned mode;      ///< Of that file, afterwards.
  } cases[] = {
      {"mine.pem", JEXKM_BASE64_CERTIFICATE, JEXKM_OK, "mine.pem", 0644},
      {"mine.pem", JEXKM_BASE64_SECRET_KEY, JEXKM_OK, "mine.pem", 0600},
      {"open.pem", JEXKM_BASE64_CERTIFICATE, JEXKM_OK, "open.pem", 0666},
      {"open.pem", JEXKM_BASE64_SECRET_KEY, JEXKM_ERR_FILE_OPEN_TO_WRITE, "open.pem", 0666},
      {"peers.pem", JEXKM_BASE64_CERTIFICATE, JEXKM_OK, "peers.pem", 0666},
      {"peers.pem", JEXKM_BASE64_SECRET_KEY, JEXKM_ERR_FILE_OPEN_TO_WRITE, "peers.pem", 0666},
      {"peers-link.pem", JEXKM_BASE64_CERTIFICATE, JEXKM_OK, "mine.pem", 0644},
      {"peers-link.pem", JEXKM_BASE64_SECRET_KEY, JEXKM_ERR_FILE_OPEN_TO_WRITE, "mine.pem", 0644},
  };
  for (const auto& [file, type, code, lands, mode] : cases) {
    const std::pair<const char*, const User*> files[] = {
        {"mine.pem", &writer}, {"open.pem", nullptr}, {"peers.pem", &peer}};
    for (const auto& [name, owner] : files) {
      writeText(name, kOurs);
      if (owner) giveTo(*owner, name);
      fs::permissions(name, fs::perms(owner == &writer ? 0644 : 0666));
    }
    fs::create_symlink("mine.pem", "peers-link.pem");
    giveTo(peer, "peers-link.pem");

    EXPECT_CODE(runAs(writer, [file = file, type = type] { return writeArmour(file, type); }), code)
        << file << ", type " << type;
    EXPECT_EQ(readText(lands).starts_with("-----BEGIN"), code == JEXKM_OK) << file << ", type " << type;
    EXPECT_EQ(modeOf(lands), mode) << file << ", type " << type;
    for (const char* name : {"mine.pem", "open.pem", "peers.pem", "peers-link.pem"}) fs::remove(name);
  }
}

TEST_F(SharedFolder, NeverFollowTheirLinkToAFolderOfOurs) {
  fs::create_symlink("../private", "sticky/m");
  giveTo(peer, "sticky/m");
  const struct {
    const char* what;
    int (*write)();
    int refusal;
  } writers[] = {
      {"stash", [] { return JEXKM_StashKeyDbPwd("sticky/m/ours.kdb", kPassword); }, JEXKM_ERR_FILE_WRITE},
      {"key ring", [] { return JEXKM_Kdb2Kyr("keys.kdb", kPassword, "sticky/m/keys.kyr", kPassword); },
       JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION},
      {"new database", [] { return tryCreate("sticky/m/new.kdb"); }, JEXKM_ERR_DATABASE_OPEN},
      {"certificate", [] { return exportLeaf("sticky/m/leaf.pem"); }, JEXKM_ERR_FILE_OPEN_TO_WRITE},
  };
  const std::string before = listing("private");
  for (const auto& [what, write, refusal] : writers) {
    EXPECT_CODE(write(), refusal) << what;
    EXPECT_EQ(listing("private"), before) << what;
  }
}

TEST_F(SharedFolder, FollowALinkToPublicOutputOnlyWhereTheKernelsProtectionWould) {
  fs::create_directory("theirs");
  fs::permissions("theirs", fs::perms(01777));
  giveTo(peer, "theirs");
  const struct {
    const char* what;
    const char* link;
    bool theirs;
    bool followed;
  } cases[] = {
      {"their link in a shared folder of ours", "sticky/leaf.pem", true, false},
      {"our link in a shared folder of ours", "sticky/leaf.pem", false, true},
      {"their link in a shared folder of theirs", "theirs/leaf.pem", true, true},
      {"their link in a folder of ours that only we may write", "leaf.pem", true, true},
  };
  for (const auto& [what, link, theirs, followed] : cases) {
    const std::string keys = readText("private/ours.kdb");
    fs::create_symlink(fs::absolute("private/ours.kdb"), link);
    if (theirs) giveTo(peer, link);
    EXPECT_CODE(exportLeaf(link), followed ? JEXKM_OK : JEXKM_ERR_FILE_OPEN_TO_WRITE) << what;
    EXPECT_EQ(readText("private/ours.kdb") == keys, !followed) << what;
    EXPECT_TRUE(fs::is_symlink(link)) << what;
    fs::remove(link);
    writeBytes("private/ours.kdb", asBytes(keys));
  }
}

// Their FIFO at the name of our output could hold us for as long as they like, even while it has a reader.
TEST_F(SharedFolder, NeverWriteIntoTheirFifo) {
  ASSERT_EQ(mkfifo("sticky/leaf.pem", 0666), 0);
  giveTo(peer, "sticky/leaf.pem");
  const FileDescriptor reader(open("sticky/leaf.pem", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  EXPECT_CODE(exportLeaf("sticky/leaf.pem"), JEXKM_ERR_FILE_OPEN_TO_WRITE);
  JEXBuffer got;
  static_cast<void>(reader.readAll(got));
  EXPECT_EQ(got.size(), 0);
}

// Their FIFO at the name of an input would hold us until they wrote to it, or let them feed us what they
// like.
TEST_F(SharedFolder, NeverWaitOnTheirFifoForInput) {
  ASSERT_EQ(mkfifo("sticky/in", 0666), 0);
  giveTo(peer, "sticky/in");
  const struct {
    const char* what;
    int (*read)();
  } readers[] = {
      {"key ring", [] { return JEXKM_Kyr2Kdb("sticky/in", kPassword, "private/new.kdb", kPassword); }},
      {"armour",
       [] {
         OutBuffer decoded;
         return JEXKM_Base64DecodeFileToBuf("sticky/in", &decoded.data, &decoded.length);
       }},
      {"PKCS#12 file",
       [] {
         const JEXKM_DB_HANDLE db = openDatabase("private/ours.kdb");
         const int code = JEXKM_ImportKeysFromPFXFile(db, "sticky/in", kPassword);
         EXPECT_OK(JEXKM_CloseKeyDb(db));
         return code;
       }},
  };
  for (const auto& [what, read] : readers) {
    int code = JEXKM_OK;
    EXPECT_TRUE(returnsUnaided("sticky/in", [&, read = read] { code = read(); })) << what;
    EXPECT_NE(code, JEXKM_OK) << what;
  }
}

// Where the system lets users link what is not theirs (fs.protected_hardlinks=0), another can give a link of
// ours a name in the shared folder. The test makes that name itself.
TEST_F(SharedFolder, AnotherNameOfALinkOfOursSpeaksForNoOne) {
  fs::create_symlink(fs::absolute("private/ours.txt"), "our-link");
  const struct {
    const char* what;
    const char* file;
    int (*write)();
    int refusal;
  } writers[] = {
      {"stash", "sticky/keys.sth", [] { return JEXKM_StashKeyDbPwd("sticky/keys.kdb", kPassword); },
       JEXKM_ERR_FILE_WRITE},
      {"secret key", "sticky/secret.pem",
       [] { return writeArmour("sticky/secret.pem", JEXKM_BASE64_SECRET_KEY); },
       JEXKM_ERR_FILE_OPEN_TO_WRITE},
      {"certificate", "sticky/leaf.pem", [] { return exportLeaf("sticky/leaf.pem"); },
       JEXKM_ERR_FILE_OPEN_TO_WRITE},
  };
  for (const auto& [what, file, write, refusal] : writers) {
    ASSERT_EQ(linkat(AT_FDCWD, "our-link", AT_FDCWD, file, 0), 0) << what;
    EXPECT_CODE(write(), refusal) << what;
    EXPECT_EQ(readText("private/ours.txt"), kOurs) << what;
    fs::remove(file);
  }
}

// The owner of a database may keep its companions where they like, but not make us write into files of ours.
TEST_F(SharedFolder, TheOwnersCompanionLinkLeadsOnlyToTheOwnersFiles) {
  fs::create_directory("theirs");
  EXPECT_OK(JEXKM_CloseKeyDb(createDatabase("theirs/keys.kdb")));
  fs::rename("theirs/keys.rdb", "theirs/real.rdb");
  for (const char* name : {"theirs", "theirs/keys.kdb", "theirs/keys.crl", "theirs/real.rdb"})
    giveTo(peer, name);
  const struct {
    const char* what;
    const char* target;
    int code;
  } cases[] = {
      {"to their own companion", "theirs/real.rdb", JEXKM_OK},
      {"to a companion of ours", "private/ours.rdb", JEXKM_ERR_DATABASE_OPEN},
  };
  for (const auto& [what, target, code] : cases) {
    const std::string before = readText(target);
    fs::create_symlink(fs::absolute(target), "theirs/keys.rdb");
    giveTo(peer, "theirs/keys.rdb");
    EXPECT_CODE(addPendingRequest("theirs/keys.kdb"), code) << what;
    EXPECT_EQ(readText(target) == before, code != JEXKM_OK) << what;
    fs::remove("theirs/keys.rdb");
  }
}

// Their link may appear at a name between any two steps of a write. Two thousand writes meet it in every gap.
TEST_F(SharedFolder, TheirLinkThatAppearsDuringAWriteIsNeverFollowed) {
  const FileDescriptor held(open("private/ours.kdb", O_RDONLY | O_CLOEXEC));
  const std::string heldBefore = readText("private/ours.kdb");
  const std::vector<std::string> targets = {"../private/ours.txt",
                                            "/proc/self/fd/" + std::to_string(held.get())};
  const std::string before = listing("private");
  constexpr int kWrites = 1000;  // Of each kind.
  {
    const LoopAs flipper(peer, [&] {
      for (const std::string& target : targets) {
        for (const char* name : {"sticky/keys.sth", "sticky/leaf.pem"}) {
          if (symlink(target.c_str(), name) == 0) unlink(name);
        }
      }
    });
    const JEXKM_DB_HANDLE db = openDatabase("sticky/keys.kdb");
    for (int write = 0; write < kWrites; ++write) {
      JEXKM_StashKeyDbPwd("sticky/keys.kdb", kPassword);
      JEXKM_ExportCert(db, "leaf", "sticky/leaf.pem", JEXKM_CERT_FILE_BASE64);
      for (const char* name : {"sticky/keys.sth", "sticky/leaf.pem"}) unlink(name);
    }
    EXPECT_OK(JEXKM_CloseKeyDb(db));
  }
  EXPECT_EQ(readText("private/ours.txt"), kOurs);
  EXPECT_EQ(readText("private/ours.kdb"), heldBefore);
  EXPECT_EQ(listing("private"), before);
}

}  // namespace
}  // namespace jex::test
