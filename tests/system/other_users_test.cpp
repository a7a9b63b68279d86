// Another user who shares a folder with us may plant a file or a link at the name of one that we are about
// to write. A file that holds a key or a password must never become theirs, nor be written where their link
// leads.

#include <sys/stat.h>

#include "support/database.h"
#include "support/users.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;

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

class OtherUsers : public WithLibrary {
 protected:
  OtherUsers() {
    EXPECT_OK(JEXKM_CloseKeyDb(createDatabase("keys.kdb")));
    fs::permissions(".", fs::perms(0755));  // Others may come in, and only we may add names.
  }

  const User peer = systemUser("jexkm-peer");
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
  JEXKM_DNItem subject{};
  subject.commonName = const_cast<char*>("pending");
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

    const JEXKM_DB_HANDLE db = openDatabase("keys.kdb");
    EXPECT_CODE(JEXKM_CreateNewCertReqSigExt(db, "pending", 256, &subject, JEXKM_SIG_ECDSA_SHA256, nullptr, 0,
                                             nullptr, nullptr, nullptr),
                JEXKM_ERR_DATABASE_OPEN)
        << planted;
    EXPECT_OK(JEXKM_CloseKeyDb(db));
    EXPECT_TRUE(readText(planted) == emptyCompanion) << planted << " was written";
    fs::remove("their-file");
  }
}

// A folder in which we cannot make the temporary file of a replacement, but whose file we may write.
TEST_F(OtherUsers, AFileThatWeMayWriteIsWrittenInPlaceWhereItsFolderTakesNoNewName) {
  const User writer = systemUser("jexkm-writer");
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

}  // namespace
}  // namespace jex::test
