// In place of libFuzzer: runs a fuzzer on every file of a folder.

#include <filesystem>
#include <iostream>
#include <vector>

#include "base/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc != 2 || std::filesystem::is_empty(argv[1])) {
    std::cerr << "usage: " << argv[0] << " FOLDER-OF-SEEDS\n";
    return 2;
  }
  for (const auto& seed : std::filesystem::directory_iterator(argv[1])) {
    std::cerr << seed.path().filename().string() << '\n';
    jex::JEXBuffer content;
    if (jex::JEXUtility::readBinaryFile(seed.path(), content) != 0) return 1;
    const std::vector exact(content.begin(), content.end());  // So that reading past its end shows.
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
  }
  return 0;
}
