// The frame around every call: its trace records, and the one place where exceptions become result codes.
//
// A body answers a result code, and may also give up by throwing one as an int.
#pragma once

#include "base/trace.h"
#include "jexkm/types.h"
#include "runtime/errors.h"

namespace jex {

/// The result code for the exception that is being handled. A companion exception is traced, and answers
/// `unmapped` if its number has no code of its own.
int codeOfCurrentException(int unmapped = JEXKM_ERR_UNKNOWN) noexcept;

/// Runs `body` so that no exception leaves it.
template <class Body>
int guarded(Body&& body, int unmapped = JEXKM_ERR_UNKNOWN) noexcept {
  try {
    return body();
  } catch (...) {
    return codeOfCurrentException(unmapped);
  }
}

/// The frame of an engine function: `body`, guarded, between the entry and exit records of `name`.
template <class Body>
int engineEntry(LocatedText name, Body&& body, int unmapped = JEXKM_ERR_UNKNOWN) noexcept {
  const JEXTraceScope scope(name.text, TraceComponent::KeyManagement, name.where);
  return guarded(body, unmapped);
}

/// The frame of an export, which is the same.
template <class Body>
int exportEntry(LocatedText name, Body&& body) noexcept {
  return engineEntry(name, body);
}

/// The frame of an export that works on an open database, and traces its handle first.
template <class Body>
int exportEntry(LocatedText name, JEXKM_DB_HANDLE handle, Body&& body) noexcept {
  return engineEntry(name, [&] {
    traceValue({"keyDbHandle", name.where}, handle);
    return body();
  });
}

/// Passes `code` on, and traces it as "return" unless it is JEXKM_OK.
inline int traceFailure(int code, SourceLocation where = SourceLocation::current()) noexcept {
  if (code != JEXKM_OK) traceValue({"return", where}, static_cast<uint32_t>(code));
  return code;
}

/// As traceFailure(); after a success it traces the call's main result, which `result` points to.
template <class Result>
int traceOutcome(int code, LocatedText name, const Result* result) noexcept {
  if (code == JEXKM_OK) traceValue(name, *result);
  return traceFailure(code, name.where);
}

/// Runs `body`; a result that arrives as an exception is traced.
template <class Body>
int tracingThrown(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return traceFailure(codeOfCurrentException());
  }
}

/// Gives up with `code` unless it is JEXKM_OK.
inline void throwIfFailed(int code) {
  if (code != JEXKM_OK) throw code;
}

/// For a code whose failure is otherwise put up with, or taken for an answer: this one says nothing about
/// the input.
inline void throwIfMemoryRanOut(int code) {
  if (code == JEXKM_ERR_MEMORY_ALLOCATE) throw code;
}

}  // namespace jex
