// The readers of PKCS#12, PEM bundles and S/MIME. Whatever PKCS#12 image opens must list the same items after
// a rewrite. The seeds have no MAC and encrypt nothing, so that changes reach the bags.

#include <cstdlib>
#include <tuple>

#include "jexlyr/store/pem/pem_store.h"
#include "jexlyr/store/pem/smime.h"
#include "jexlyr/store/pkcs12/contents.h"

using namespace jex;
using namespace jex::pkcs12;

namespace {

auto summaryOf(const Contents& contents) {
  std::vector<std::tuple<ItemKind, JEXString, JEXString, bool, bool>> items;
  for (const Entry& entry : contents.entries) {
    const JEXStoreItem& item = entry.item;
    items.emplace_back(item.kind(), item.getLabelAsString(), asText(item.encoding()), item.isTrusted(),
                       item.isDefault());
  }
  std::ranges::sort(items);
  return items;
}

void rewrite(Contents contents) {
  ItemTable table;
  contents.loadInto(table);
  const Contents next = contents.with(table.items(), contents.rest.protection.vault);
  const Container written = decode(encode(next.toContainer()), next.rest.protection, nullptr);
  if (summaryOf(Contents::read(written, nullptr)) != summaryOf(contents)) std::abort();
}

/// Refusing is fine.
template <class Read>
void mayRefuse(Read read) {
  try {
    read();
  } catch (const JEXException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Protection derivedOnce = [] {
    const Protection protection = Protection::ofPassword({}, kNormalIterations);
    return protection.forWriting(protection.vault);
  }();
  const ByteView input(data, size);

  mayRefuse([&] { JEXUtility::parseSMIME(input); });
  mayRefuse([&] { JEXPemDataStore(JEXPasswordEncryptor(), input, "fuzz"); });

  std::optional<Container> container;
  mayRefuse([&] { container = decode(input, derivedOnce, nullptr); });
  if (container) {
    container->protection = derivedOnce;
    rewrite(Contents::read(std::move(*container), nullptr));
  }
  return 0;
}
