#include <thread>

#include "base/buffer.h"
#include "base/shared_ptr.h"
#include "support/workspace.h"

namespace jex::test {
namespace {

TEST(Buffer, TakesPartsOfItselfAndWipesWhatItCutsOff) {
  JEXBuffer buffer = JEXBuffer::secret(asBytes("abc"));
  buffer.append(buffer);
  EXPECT_EQ(asText(buffer), "abcabc");

  const ByteView memory = buffer;
  buffer.assign(memory.subspan(1, 2));
  EXPECT_EQ(asText(memory), std::string_view("bc\0\0\0\0", 6));
  EXPECT_TRUE(JEXBuffer(buffer).isSensitive());
}

TEST(SharedPtr, DeletesItsObjectOnceAfterTheLastThreadLetsGo) {
  const auto witness = std::make_shared<int>();
  {
    auto pointer = makeShared<std::shared_ptr<int>>(witness);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([pointer] {
        JEXSharedPtr<std::shared_ptr<int>> other;
        for (int round = 0; round < 10000; ++round) other = round % 2 ? pointer : decltype(other)();
      });
    }
    threads.clear();
    pointer = *&pointer;
    EXPECT_EQ(witness.use_count(), 2);
  }
  EXPECT_EQ(witness.use_count(), 1);
}

TEST(SharedPtr, ThrowsWhenAnEmptyOneIsUsed) {
  const JEXSharedPtr<JEXString> empty;
  EXPECT_EQ(errorOf([copy = empty] { copy->clear(); }), ErrorNumber(571016));
}

}  // namespace
}  // namespace jex::test
