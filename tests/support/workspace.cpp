#include "support/workspace.h"

#include <gtest/gtest-spi.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "base/file.h"

namespace jex::test {
namespace {

namespace fs = std::filesystem;

std::string existing(const fs::path& path) {
  if (!fs::exists(path)) throw std::runtime_error("missing: " + path.string());
  return path;
}

void setSoftLimit(int resource, rlim_t size) {
  rlimit limit{};
  getrlimit(resource, &limit);
  limit.rlim_cur = std::min(size, limit.rlim_max);
  setrlimit(resource, &limit);
}

/// What the process holds now; a sanitizer's reservations included.
rlim_t addressSpaceInUse() {
  size_t pages = 0;
  if (!(std::ifstream("/proc/self/statm") >> pages)) throw std::runtime_error("cannot read /proc/self/statm");
  return pages * sysconf(_SC_PAGESIZE);
}

/// The folder of the test that runs, and the process that made it: a forked child shares its parent's.
struct LiveWorkspace {
  fs::path folder;
  pid_t maker = 0;
};
LiveWorkspace liveWorkspace;

void removeLiveWorkspace() {
  if (liveWorkspace.folder.empty() || liveWorkspace.maker != getpid()) return;
  std::error_code ignored;
  fs::remove_all(liveWorkspace.folder, ignored);
}

}  // namespace

InWorkspace::InWorkspace() {
  static const bool removedAtExit = std::atexit(removeLiveWorkspace) == 0;
  if (!removedAtExit) throw std::runtime_error("cannot have the workspace removed at exit");
  std::string name = fs::temp_directory_path() / "jexkm-test-XXXXXX";
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot make " + name);
  folder_ = name;
  liveWorkspace = {folder_, getpid()};
  fs::current_path(folder_);
}

InWorkspace::~InWorkspace() {
  liveWorkspace = {};
  fs::current_path(previous_);
  fs::remove_all(folder_);
}

void inFreshProcess(const std::function<void()>& body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // Which starts the program anew; "fast" only forks.
  // The child's parent shows only its standard error, and a child reports no failure otherwise.
  const auto run = [&] {
    testing::TestPartResultArray results;
    {
      const testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
      const testing::TestPartResult& result = results.GetTestPartResult(i);
      if (!result.failed()) continue;
      failed = true;
      std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "", result.line_number(),
                   result.message());
    }
    std::exit(failed ? 1 : 0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

JEXBuffer readBytes(const std::string& path) {
  JEXBuffer content;
  if (JEXUtility::readBinaryFile(path, content) != 0) throw std::runtime_error("cannot read " + path);
  return content;
}

std::string readText(const std::string& path) { return std::string(asText(readBytes(path))); }

void writeBytes(const std::string& path, ByteView content) { writeText(path, asText(content)); }

void writeText(const std::string& path, std::string_view content) {
  if (!(std::ofstream(path, std::ios::binary) << content << std::flush))
    throw std::runtime_error("cannot write " + path);
}

unsigned modeOf(const std::string& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

std::string dataFile(const std::string& name) { return existing(fs::path(TEST_DATA_DIR) / name); }

std::string vectorFile(const std::string& name) {
  return existing(fs::path("/usr/lib/python3/dist-packages/cryptography_vectors") / name);
}

CommandResult tryCommand(const std::string& command) {
  constexpr int kNotFound = 127;
  FILE* pipe = popen(("exec 2>&1 </dev/null\n" + command).c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start: " + command);
  std::string output;
  for (int c = 0; (c = fgetc(pipe)) != EOF;) output += static_cast<char>(c);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == kNotFound)
    throw std::runtime_error(command + ": " + output);
  return {WEXITSTATUS(status), output};
}

std::string runCommand(const std::string& command) {
  const auto [status, output] = tryCommand(command);
  if (status != 0) throw std::runtime_error(command + ": " + output);
  return output;
}

ErrorNumber errorOf(const std::function<void()>& action) {
  try {
    action();
    return ErrorNumber(0);
  } catch (const JEXException& exception) {
    return exception.getError();
  }
}

FileSizeLimit::FileSizeLimit(size_t size) {
  signal(SIGXFSZ, SIG_IGN);
  setSoftLimit(RLIMIT_FSIZE, size);
}

FileSizeLimit::~FileSizeLimit() { setSoftLimit(RLIMIT_FSIZE, RLIM_INFINITY); }

MemoryLimit::MemoryLimit(size_t size) { setSoftLimit(RLIMIT_AS, addressSpaceInUse() + size); }

MemoryLimit::~MemoryLimit() { setSoftLimit(RLIMIT_AS, RLIM_INFINITY); }

std::vector<std::string> filesHere() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

}  // namespace jex::test
