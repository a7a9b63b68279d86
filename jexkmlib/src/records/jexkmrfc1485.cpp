#include "records/jexkmrfc1485.h"

#include <cstring>
#include <utility>

#include "base/scope_exit.h"
#include "records/name_text.h"
#include "runtime/memory.h"

namespace jex {
namespace {

/// Links a zeroed node in at `link`, whose list owns it from then on.
template <class Node>
Node& linkNode(Node*& link) {
  link = newCallerArray<Node>(1).release();
  return *link;
}

/// Hands `take` each piece between the separators, until it refuses one. A separator that ends the text stays
/// in the last piece.
template <class Take>
RdnResult forEachPiece(char* text, char separator, Take&& take) {
  while (*text != '\0') {
    int end = 0;
    if (const RdnResult result = FindNextSeparator(text, &end, separator); result != RdnResult::Ok)
      return result;
    char* const piece = std::exchange(text, text + end);
    if (*text != '\0') text[-1] = '\0';
    if (const RdnResult result = take(piece); result != RdnResult::Ok) return result;
  }
  return RdnResult::Ok;
}

RdnResult NormalizeDelimit(char* text) {
  for (int end = 0; FindNextSeparator(text, &end, ';') == RdnResult::Ok;) {
    text += end;
    if (*text == '\0') return RdnResult::Ok;  // NOLINT(clang-analyzer-core.NullDereference): a copy
    text[-1] = ',';
  }
  return RdnResult::NotNormalized;
}

CallerText RemoveQuote(char* text) {
  JEXString value = TrimBlank(text);
  std::erase(value, '"');
  return copyText(value);
}

RdnResult ParseObject(char* text, RDN& attribute) {
  char* const equals = std::strchr(text, '=');
  if (!equals) return RdnResult::NoEqualsSign;
  *equals = '\0';
  attribute.type = copyText(TrimBlank(text)).release();
  attribute.value = RemoveQuote(equals + 1).release();
  return RdnResult::Ok;
}

RdnResult ParseRDN(char* text, RDN*& list) {
  RDN** end = &list;
  return forEachPiece(text, '+', [&](char* piece) {
    RDN& attribute = linkNode(*end);
    end = &attribute.next;
    return ParseObject(piece, attribute);
  });
}

RDNSeq* ReverseRDNSeqList(RDNSeq* sequence) {
  RDNSeq* reversed = nullptr;
  while (sequence) {
    RDNSeq* const node = std::exchange(sequence, sequence->next);
    node->next = std::exchange(reversed, node);
  }
  return reversed;
}

RdnResult parseNormalized(char* text, RDNSeq*& out) {
  RDNSeq head{};
  RDNSeq* last = &head;
  const ScopeExit release([&] { FreeRDNSeq(head.next); });
  const RdnResult result = forEachPiece(text, ',', [&](char* piece) {
    last = &linkNode(last->next);
    return ParseRDN(piece, last->rdn);
  });
  if (result == RdnResult::Ok) out = ReverseRDNSeqList(std::exchange(head.next, nullptr));
  return result;
}

}  // namespace

RdnResult ParseRDNSeq(const char* text, RDNSeq** out) noexcept {
  RdnResult shortOfMemory = RdnResult::NotNormalized;
  try {
    const CallerText copy = copyText(textOrEmpty(text));
    shortOfMemory = RdnResult::OutOfMemory;
    const RdnResult result = NormalizeDelimit(copy.get());
    return result == RdnResult::Ok ? parseNormalized(copy.get(), *out) : result;
  } catch (const std::bad_alloc&) {
    return shortOfMemory;
  }
}

RdnResult FindNextSeparator(const char* text, int* position, char separator) noexcept {
  const std::string_view all = textOrEmpty(text);
  size_t candidate = all.find(separator);
  for (size_t opening = all.find('"'); candidate != all.npos && opening < candidate;) {
    const size_t closing = all.find('"', opening + 1);
    if (closing == all.npos) {
      *position = 0;
      return RdnResult::UnclosedQuote;
    }
    if (candidate < closing) candidate = all.find(separator, closing);
    opening = all.find('"', closing + 1);
  }
  *position = static_cast<int>(candidate == all.npos ? all.size() : candidate + 1);
  return RdnResult::Ok;
}

char* TrimBlank(char* text) {
  if (!text) throw JEXException(GeneralError::InvalidArgument);
  text += std::strspn(text, " ");
  for (size_t length = std::strlen(text); length != 0 && text[length - 1] == ' ';) text[--length] = '\0';
  return text;
}

void MakeRFC1485String(const unsigned char* value, uint32_t length, char** out) {
  if (!value || !out) throw JEXException(GeneralError::InvalidArgument);
  const JEXString text(asText({value, length}));
  *out = copyText(NeedQuoteCheck(text.data(), length) ? "=\"" + text + '"' : '=' + text).release();
}

int CountRDNSeq(const RDNSeq* sequence) noexcept {
  int count = 0;
  for (; sequence; sequence = sequence->next) ++count;
  return count;
}

void FreeRDN(RDN* list) noexcept {
  while (list) {
    const CallerPtr<RDN> node(std::exchange(list, list->next));
    JEXKM_Free(node->type);
    JEXKM_Free(node->value);
  }
}

void FreeRDNSeq(RDNSeq* sequence) noexcept {
  while (sequence) {
    const CallerPtr<RDNSeq> node(std::exchange(sequence, sequence->next));
    FreeRDN(node->rdn);
  }
}

}  // namespace jex
