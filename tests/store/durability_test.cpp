// What files survive: kills, full disks, rivals and held locks.
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "base/file.h"
#include "store/files.h"

namespace jex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Transaction = JEXDataStore::Transaction;

/// Runs an action in a process of its own. No store may be open when it starts.
class Child {
 public:
  explicit Child(const std::function<void()>& action) : id_(fork()) {
    if (id_ < 0) throw std::runtime_error("cannot fork");
    if (id_ > 0) return;
    try {
      action();
      _exit(0);
    } catch (const std::exception& failure) {
      std::cerr << "child: " << failure.what() << "\n";
      _exit(1);
    }
  }
  Child(Child&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ~Child() {
    if (id_ > 0) kill();
  }

  bool succeeds() { return wait() == 0; }
  /// False when it had ended by itself.
  bool kill() {
    ::kill(id_, SIGKILL);
    return WIFSIGNALED(wait());
  }

 private:
  int wait() {
    int status = 0;
    waitpid(std::exchange(id_, 0), &status, 0);
    return status;
  }

  pid_t id_;
};

/// A number that a process shares with its children.
class SharedCounter {
 public:
  SharedCounter() = default;
  SharedCounter(const SharedCounter&) = delete;
  ~SharedCounter() { munmap(value_, sizeof *value_); }

  std::atomic<int>& operator*() const { return *value_; }

 private:
  std::atomic<int>* value_ = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof *value_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
};

/// Waits, though not for ever, until the condition holds.
bool eventually(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 300'000 && !condition(); ++tries) usleep(100);
  return condition();
}

/// On a loaded machine a lock may honestly be busy.
void persist(const std::function<void()>& action) {
  ErrorNumber error = DbError::Busy;
  while (error == DbError::Busy) error = errorOf(action);
  if (error.value() != 0) throw JEXException(error);
}

/// The store's name for a parameter: its kind, after the folder that holds it, if not the working one, which
/// is then made, and everyone may write. There the library opens a key database file itself, with locks of
/// its own, as another user could swap a FIFO in under its name.
std::string storeName(std::string_view parameter) {
  const size_t slash = parameter.rfind('/');
  const std::string folder(parameter.substr(0, slash + 1));
  if (!folder.empty()) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
  }
  return folder + "a." + std::string(parameter.substr(slash + 1));
}

class Durability : public InWorkspace, public testing::WithParamInterface<const char*> {
 protected:
  Durability() { createStore(name); }

  void sleepUpTo(std::chrono::steady_clock::duration longest) {
    std::this_thread::sleep_for(longest * std::uniform_real_distribution()(random_));
  }

  const std::string name = storeName(GetParam());

 private:
  std::mt19937 random_{std::random_device()()};
};

INSTANTIATE_TEST_SUITE_P(Files, Durability, testing::Values("kdb", "p12", "open/kdb"), [](const auto& kind) {
  std::string name = kind.param;
  std::ranges::replace(name, '/', '_');
  return name;
});

// The steps alternate: a request is inserted, and its certificate received, which moves the key between
// files.
TEST_P(Durability, AKilledWriterLeavesEveryAcknowledgedKeyExactlyOnce) {
  const SharedCounter steps;
  for (int round = 0; round < 25; ++round) {
    const int start = *steps;
    Child writer([&] {
      const auto store = openStore(name);
      for (;; ++*steps) {
        const std::string label = std::to_string(*steps / 2);
        if (*steps % 2 == 0) {
          add(*store, newRequest(label));
        } else if (const JEXStoreItem request = itemAt(*store, label);
                   !store->receiveCertificate(request, newCertFor(request, label))) {
          return;
        }
      }
    });
    ASSERT_TRUE(eventually([&] { return *steps > start; }));
    sleepUpTo(std::chrono::milliseconds(15));
    ASSERT_TRUE(writer.kill());

    // A reader, too, must be able to recover the files.
    const auto store = openStore(name, kPassword, round % 2 == 0);
    auto keys = store->getItems(ItemKind::KeyCert, ItemQuery::all());
    const auto requests = store->getItems(ItemKind::Request, ItemQuery::all());
    const int done = static_cast<int>(2 * keys.size() + requests.size());
    ASSERT_THAT(done, testing::AnyOf(*steps + 0, *steps + 1));
    *steps = done;

    keys.insert(keys.end(), requests.begin(), requests.end());
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(keys[i].getLabelAsString(), std::to_string(i));
      ASSERT_TRUE(JEXKRYUtility::checkKeyPair({keys[i].getPublicKey(), keys[i].getPrivateKey()}));
    }
  }
}

TEST_P(Durability, AKilledPasswordChangeLeavesExactlyOnePasswordForEveryKey) {
  std::vector<std::string> expected;
  {
    const auto store = openStore(name);
    for (int i = 0; i < 20; ++i)
      add(*store, newItem(kItemKinds[i % std::size(kItemKinds)], std::to_string(i)));
    expected = describe(*store);
  }

  // The kills aim at the commit, whose length the first round measures, and not at the derivations before it.
  std::string current = kPassword;
  std::chrono::steady_clock::duration commitTime{};
  for (int round = 0; round < 20; ++round) {
    const std::string next = "password " + std::to_string(round);
    enum { kStarted, kCommitting, kAcknowledged };
    const SharedCounter stage;
    Child changer([&] {
      const auto store = openStore(name, current);
      Transaction transaction(*store);
      store->changePassword(password(current), password(next));
      *stage = kCommitting;
      transaction.commit();
      *stage = kAcknowledged;
      pause();
    });
    ASSERT_TRUE(eventually([&] { return *stage != kStarted; }));
    if (round == 0) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(eventually([&] { return *stage == kAcknowledged; }));
      commitTime = std::chrono::steady_clock::now() - start;
    }
    sleepUpTo(commitTime * 5 / 4);
    ASSERT_TRUE(changer.kill());

    const bool changed = errorOf([&] { openStore(name, current); }) == DbError::InvalidPassword;
    ASSERT_TRUE(changed || *stage != kAcknowledged);
    if (changed) current = next;
    if (!changed) {
      ASSERT_EQ(errorOf([&] { openStore(name, next); }), DbError::InvalidPassword);
    }
    ASSERT_EQ(describe(*openStore(name, current)), expected);
  }
}

TEST_P(Durability, AFullDiskGivesAnErrorAndTheOldContent) {
  auto store = openStore(name);
  for (const ItemKind kind : kItemKinds)
    add(*store, newItem(kind, "old " + std::to_string(static_cast<int>(kind))));
  const auto before = describe(*store);
  const auto files = filesHere();
  std::vector<JEXStoreItem> batch = {newRequest("request")};
  for (int i = 0; i < 60; ++i) batch.push_back(newKeyCert(std::to_string(i)));

  // From no room for a journal to almost enough for everything.
  for (const size_t room : {0, 600, 5'000, 13'000, 18'000, 30'000}) {
    const FileSizeLimit full(room);
    const ErrorNumber error = errorOf([&] {
      Transaction transaction(*store);
      for (const JEXStoreItem& item : batch) add(*store, item);
      if (room % 1000 == 0) store->changePassword(password(kPassword), password(kNewPassword));
      transaction.commit();
    });
    EXPECT_EQ(error, DbError::Write) << room;
    EXPECT_EQ(describe(*store), before) << room;
  }
  EXPECT_EQ(describe(*openStore(name)), before);

  add(*store, batch[0]);
  EXPECT_EQ(describe(*openStore(name)).size(), before.size() + 1);
  EXPECT_EQ(filesHere(), files);
}

TEST_P(Durability, SeveralProcessesWritingOneFileLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kItemsEach = 25;
  const SharedCounter ready;
  const SharedCounter winners;
  std::vector<Child> writers;
  writers.reserve(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([&] {
      const auto store = openStore(name);
      ++*ready;
      eventually([&] { return *ready == kWriters; });
      for (int i = 0; i < kItemsEach; ++i) {
        const ItemKind kind = kItemKinds[(writer + i) % std::size(kItemKinds)];
        persist([&] { add(*store, newItem(kind, std::to_string(writer * kItemsEach + i))); });
        // All want this label, for items that a LYR key database keeps in different files.
        const JEXStoreItem rival =
            newItem(writer % 2 ? ItemKind::Cert : ItemKind::Request, "rival " + std::to_string(i));
        if (errorOf([&] { persist([&] { add(*store, rival); }); }) != DbError::DuplicateLabel) ++*winners;
      }
    });
  }
  for (Child& writer : writers) EXPECT_TRUE(writer.succeeds());

  const auto store = openStore(name);
  for (int i = 0; i < kWriters * kItemsEach; ++i)
    EXPECT_TRUE(JEXUtility::findItem(*store, std::to_string(i))) << i;
  EXPECT_EQ(*winners, kItemsEach);
  EXPECT_EQ(describe(*store).size(), size_t{(kWriters + 1) * kItemsEach});
}

TEST_P(Durability, AHeldLockKeepsWritersOutButNotReaders) {
  const SharedCounter locked;
  Child holder([&] {
    const auto store = openStore(name);
    add(*store, newCert("committed"));
    const Transaction transaction(*store);
    add(*store, newCert("pending"));
    openStore(name);  // Looking at the file and closing it again must not drop this process's lock.
    ++*locked;
    pause();
  });
  ASSERT_TRUE(eventually([&] { return *locked == 1; }));

  const auto store = openStore(name);
  EXPECT_THAT(labelsOf(*store, ItemKind::Cert), ElementsAre("committed"));
  EXPECT_EQ(errorOf([&] { add(*store, newRequest("blocked")); }), DbError::Busy);

  ASSERT_TRUE(holder.kill());
  add(*store, newCert("after"));
  EXPECT_THAT(labelsOf(*store, ItemKind::Cert), ElementsAre("committed", "after"));
  EXPECT_THAT(labelsOf(*store, ItemKind::Request), IsEmpty());
}

/// Another program's SQLite, with the locks of the system's VFS, and ours keep each other's writers out,
/// whether the library opens the database file itself (in a folder that everyone may write) or not.
TEST_F(InWorkspace, AnotherProgramsSqliteAndOursKeepEachOthersWritersOut) {
  const auto beginWrite = [](sqlite3* database) {
    return sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  };
  for (const std::string& name : {std::string("a.kdb"), storeName("open/kdb")}) {
    createStore(name);
    {
      const auto store = openStore(name);
      const Transaction transaction(*store);
      add(*store, newRequest("ours"));
      sqlite3* theirs = nullptr;
      ASSERT_EQ(sqlite3_open(name.c_str(), &theirs), SQLITE_OK);
      EXPECT_EQ(beginWrite(theirs), SQLITE_BUSY) << name;
      sqlite3_close(theirs);
    }
    const SharedCounter locked;
    Child holder([&] {
      sqlite3* theirs = nullptr;
      if (sqlite3_open(name.c_str(), &theirs) != SQLITE_OK || beginWrite(theirs) != SQLITE_OK) _exit(1);
      ++*locked;
      pause();
    });
    ASSERT_TRUE(eventually([&] { return *locked == 1; })) << name;
    const auto store = openStore(name);
    EXPECT_EQ(errorOf([&] { add(*store, newRequest("blocked")); }), DbError::Busy) << name;
    ASSERT_TRUE(holder.kill());
    add(*store, newRequest("after"));
  }
}

}  // namespace
}  // namespace jex::test
