#include "jexlyr/store/hash_index.h"

#include <gmock/gmock.h>

namespace jex::test {
namespace {

using testing::UnorderedElementsAreArray;

/// What the index holds under a hash.
std::vector<const int*> under(const HashIndex<int>& index, size_t hash) {
  std::vector<const int*> found;
  index.forEach(hash, [&](const int* object) { found.push_back(object); });
  return found;
}

TEST(HashIndex, FindsEveryEntryUnderItsHashThroughErasuresAndGrowth) {
  std::vector<int> objects(3000);
  HashIndex<int> index;
  const auto hashOf = [](size_t i) { return i % 7 == 0 ? size_t{0} : i % 500; };  // Hash 0 is a hash too.
  for (size_t i = 0; i < objects.size(); ++i) index.insert(hashOf(i), &objects[i]);

  // Every other entry goes, and more come after: searches must pass over what was erased.
  for (size_t i = 0; i < objects.size(); i += 2) index.erase(hashOf(i), &objects[i]);
  index.erase(3, &objects[1]);  // Not under that hash: nothing changes.
  std::vector<int> later(2000);
  for (size_t i = 0; i < later.size(); ++i) index.insert(hashOf(i), &later[i]);

  for (const size_t hash : {size_t{0}, size_t{1}, size_t{3}, size_t{499}, size_t{12345}}) {
    std::vector<const int*> expected;
    for (size_t i = 1; i < objects.size(); i += 2) {
      if (hashOf(i) == hash) expected.push_back(&objects[i]);
    }
    for (size_t i = 0; i < later.size(); ++i) {
      if (hashOf(i) == hash) expected.push_back(&later[i]);
    }
    EXPECT_THAT(under(index, hash), UnorderedElementsAreArray(expected)) << hash;
  }
  EXPECT_TRUE(under(HashIndex<int>(), 0).empty());
}

}  // namespace
}  // namespace jex::test
