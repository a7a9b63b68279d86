/*
 * Turns the numbers carried by exceptions into the interface's flat result codes, and result codes
 * into their names. A number is looked up in a constant table of inclusive ranges, scanned from
 * the top until a row covers it. The mapping goes one way only: several numbers can share one
 * code, so the exception is written to the trace before the lookup narrows it down.
 * codeOfCurrentException() calls both exception functions from inside a catch handler, and neither
 * lets an exception out. The name lookup stands apart and uses no state.
 */
#include "runtime/errors.h"

#include "base/trace.h"

namespace jex {
namespace {

// One row of the table: a number from `first` to `last`, both included, gives `code`. The
// constructors are constexpr and not explicit, so rows can be bare braces and the table is built
// at compile time; it can be searched even while other objects are still being made at load.
struct Translation {
  // A single number is a range with equal ends, so the search needs no special case for it.
  constexpr Translation(ErrorNumber only, int to) : Translation(only, only, to) {}
  // Three values make a range: {MutexLock, MutexDestroy, JEXKM_ERR_MUTEX} also takes in whatever
  // numbers lie between those two. `from` must not exceed `upTo`, or the row matches nothing. A
  // number later added inside such a range silently gets the range's code, unless a row above
  // claims it.
  constexpr Translation(ErrorNumber from, ErrorNumber upTo, int to) : first(from), last(upTo), code(to) {}

  // KMLYR_GetErrorCode() unpacks a row by position, so the three members must keep this order.
  // With `first` and `last` swapped it would still compile, but true ranges would match nothing.
  ErrorNumber first;
  ErrorNumber last;
  int code;
};

using Status = ValidationStatus;

/// The first row that covers a number decides.
constexpr Translation kTranslations[] = {
    {GeneralError::OutOfMemory, JEXKM_ERR_MEMORY_ALLOCATE},
    {GeneralError::InvalidArgument, JEXKM_ERR_PARAMETER},
    {GeneralError::Unsupported, JEXKM_ERR_UNSUPPORTED_OPTION},
    {GeneralError::MutexCreate, JEXKM_ERR_CREATE_MUTEX},
    {GeneralError::MutexLock, GeneralError::MutexDestroy, JEXKM_ERR_MUTEX},
    {GeneralError::ThreadCreate, JEXKM_ERR_THREAD_CREATE},
    {GeneralError::ThreadWait, JEXKM_ERR_THREAD_WAIT_FOR_EXIT},
    {GeneralError::LibraryLoad, GeneralError::LibrarySymbol, JEXKM_ERR_LOAD},
    {GeneralError::NotInitialized, JEXKM_ERR_NOT_INITIALIZED},

    {CryptoError::InvalidAlgorithm, CryptoError::KeyAlgorithmMismatch, JEXKM_ERR_CRYPTO_ALGORITHM},
    {CryptoError::UnsupportedAlgorithm, JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM},
    {CryptoError::InvalidKey, JEXKM_ERR_VALIDATION_KEY},
    {CryptoError::DigestStart, CryptoError::Digest, JEXKM_ERR_CRYPTO_DIGEST},
    {CryptoError::Sign, JEXKM_ERR_CRYPTO_SIGN},
    {CryptoError::Verify, JEXKM_ERR_CRYPTO_VERIFY},
    {CryptoError::Failed, CryptoError::KeyNotExtractable, JEXKM_ERR_CRYPTO},

    {DbError::Open, JEXKM_ERR_DATABASE_OPEN},
    {DbError::NotOpen, JEXKM_ERR_DATABASE_NOT_OPENED},
    {DbError::AlreadyOpen, JEXKM_ERR_DATABASE_RE_OPEN},
    {DbError::Create, JEXKM_ERR_DATABASE_CREATE},
    {DbError::Delete, JEXKM_ERR_DATABASE_DELETE},
    {DbError::AccessDenied, JEXKM_ERR_DATABASE_OPEN},
    {DbError::Failed, JEXKM_ERR_DATABASE},
    {DbError::Read, JEXKM_ERR_DATABASE_READ},
    {DbError::Write, JEXKM_ERR_DATABASE_WRITE},
    {DbError::Busy, JEXKM_ERR_DATABASE_BUSY},
    {DbError::RecordNotFound, DbError::DeleteRefused, JEXKM_ERR_DB_TABLE_CORRUPTED},
    {DbError::InvalidPassword, JEXKM_ERR_DATABASE_INVALID_PASSWORD},
    {DbError::InvalidFileType, JEXKM_ERR_DATABASE_INVALID_FILE_TYPE},
    {DbError::Corruption, JEXKM_ERR_DATABASE_CORRUPTION},
    {DbError::DuplicateRecordId, JEXKM_ERR_DATABASE_DUPLICATE_KEY_RECORD_ID},
    {DbError::DuplicateLabel, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL},
    {DbError::DuplicateSignature, JEXKM_ERR_DATABASE_DUPLICATE_KEY_SIGNATURE},
    {DbError::DuplicateCertificate, JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE},
    {DbError::DuplicateIssuerAndSerial, JEXKM_ERR_DATABASE_DUPLICATE_KEY_ISSUER_AND_SERIAL_NUMBER},
    {DbError::DuplicatePublicKey, JEXKM_ERR_DATABASE_DUPLICATE_KEY_SUBJECT_PUBLIC_KEY_INFO},
    {DbError::DuplicateCrl, JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CRL},
    {DbError::NoKeyTable, DbError::NoCrlTable, JEXKM_ERR_DB_TABLE_CORRUPTED},
    {DbError::AlreadyExists, JEXKM_ERR_DATABASE_ALREADY_EXISTS},
    {DbError::NotFound, JEXKM_ERR_KEYDB_NOT_EXIST},

    {Status::Internal, JEXKM_ERR_UNKNOWN},
    {Status::Malformed, JEXKM_ERR_ASN},
    {Status::Crypto, JEXKM_ERR_CRYPTO},
    {Status::Database, JEXKM_ERR_DATABASE},
    {Status::RootNotTrusted, JEXKM_ERR_CERT_ROOT_NOT_TRUSTED},
    {Status::NoChain, JEXKM_ERR_INVALID_CERT_CHAIN},
    {Status::BadSignature, Status::SignatureAlgorithmMismatch, JEXKM_ERR_VALIDATION_KEY_SIGNATURE},
    {Status::WrongVersion, Status::VersionExcludesExtensions, JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION},
    {Status::NotYetValid, Status::Expired, JEXKM_ERR_VALIDATION_KEY_VALIDITY},
    {Status::BadValidityPeriod, JEXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD},
    {Status::UnknownCriticalExtension, JEXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION},
    {Status::DuplicateExtension, JEXKM_ERR_VALIDATION_DUPLICATE_EXTENSIONS},
    {Status::BadIssuerAltName, JEXKM_ERR_VALIDATION_ISSUER_ALTERNATIVE_NAME},
    {Status::IssuerNotCa, JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
    {Status::PathLengthWithNonCa, JEXKM_ERR_PATHLENGTH_WITH_NONCA},
    {Status::PathLengthExceeded, JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
    {Status::MissingRequiredExtension, JEXKM_ERR_VALIDATION_KEY_MISSING_REQUIRED_EXTENSIONS},
    {Status::BadBasicConstraints, JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
    {Status::BadSubjectAltName, JEXKM_ERR_VALIDATION_SUBJECT_ALTERNATIVE_NAME},
    {Status::InvalidChain, JEXKM_ERR_INVALID_CERT_CHAIN},
    {Status::Revoked, JEXKM_ERR_CERT_REVOKED},
    {Status::UnrecognizedDistributionPoint, JEXKM_ERR_UNRECOGNIZED_DISTRIBUTION_POINT},
    {Status::NameChainingFailed, JEXKM_ERR_NAME_CHAINING_FAILED},
    {Status::CertNotInChain, JEXKM_ERR_CERT_NOT_IN_CHAIN},
    {Status::VersionExcludesCriticalExtensions, JEXKM_ERR_VER_EXCLUDES_CRIT_EXTNS},
    {Status::MissingIssuingDistributionPointName, JEXKM_ERR_MISSING_ISSUING_DIST_POINT_NAME},
    {Status::DistributionPointsDiffer, JEXKM_ERR_DIST_PTS_DONT_MATCH},
    {Status::NoCrlSource, JEXKM_ERR_NO_AVAILABLE_CRL_DATASOURCE},
    {Status::EmptyCaSubject, JEXKM_ERR_NULL_CA_SUBJECT},
    {Status::NamesDoNotChain, JEXKM_ERR_NAMES_DONT_CHAIN},
    {Status::MissingSubjectAltName, JEXKM_ERR_MISSING_SUBJECTALTNAME},
    {Status::UniqueIdMismatch, JEXKM_ERR_UNIQUEID_MISMATCH},
    {Status::NameNotPermitted, JEXKM_ERR_NAME_NOT_PERMITTED},
    {Status::NameExcluded, JEXKM_ERR_NAME_EXCLUDED},
    {Status::BasicConstraintsNotCritical, JEXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS},
    {Status::NameConstraintsNotCritical, JEXKM_ERR_NAME_CONSTRAINTS_NOT_CRITICAL},
    {Status::NameConstraintsMinNotZero, JEXKM_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO},
    {Status::NameConstraintsMaxPresent, JEXKM_ERR_NAME_CONSTRAINTS_MAX_PRESENT},
    {Status::UnsupportedNameConstraint, JEXKM_ERR_UNSUPPORTED_NAME_CONSTRAINT},
    {Status::EmptyPolicyConstraints, JEXKM_ERR_EMPTY_POLICY_CONSTRAINTS},
    {Status::BadCertPolicies, JEXKM_ERR_BAD_CERT_POLICIES},
    {Status::PoliciesNotAcceptable, JEXKM_ERR_CERT_POLICIES_NOT_ACCEPTABLE},
    {Status::BadAcceptablePolicies, JEXKM_ERR_BAD_ACCEPTABLE_POLICIES},
    {Status::PolicyMappingsCritical, JEXKM_ERR_POLICY_MAPPINGS_CRITICAL},
    {Status::Failed, Status::Last, JEXKM_ERR_VALIDATION},

    {DirectoryError::QueryFailed, JEXKM_ERR_LDAP_QUERY_ENTRY_FAILED},
    {DirectoryError::UserNotFound, JEXKM_ERR_LDAP_USER_NOT_FOUND},
    {DirectoryError::InvalidPassword, JEXKM_ERR_LDAP_INVALID_PASSWORD},

    {StoreError::InvalidPassword, JEXKM_ERR_DATABASE_INVALID_PASSWORD},
    {StoreError::DuplicateLabel, JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL},
    {StoreError::DuplicateSignature, JEXKM_ERR_DATABASE_DUPLICATE_KEY_SIGNATURE},
    {StoreError::DuplicatePublicKey, JEXKM_ERR_DATABASE_DUPLICATE_KEY_SUBJECT_PUBLIC_KEY_INFO},
    {StoreError::DuplicateCertificate, JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE},
    {StoreError::DuplicateIssuerAndSerial, JEXKM_ERR_DATABASE_DUPLICATE_KEY_ISSUER_AND_SERIAL_NUMBER},
    {StoreError::ObjectFunctionFailed, JEXKM_ERR_CRYPTOGRAPHIC_OBJECT_FUNCTION_FAILED},
    {StoreError::SessionFailed, StoreError::TokenFailed, JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED},

    {AsnStatus::NoSuchChild, JEXKM_ERR_ASN_PARAMETER},
    {AsnStatus::Truncated, AsnStatus::LastOfSyntax, JEXKM_ERR_ASN},
    {AsnStatus::InvalidPassword, JEXKM_ERR_DATABASE_INVALID_PASSWORD},
    {AsnStatus::InvalidTime, JEXKM_ERR_INVALID_CERT_DATE},
};

// The default argument is evaluated at the call, so `where` names the calling line in this file
// and not the place of the throw. The default trace must exist by then, as its pointer is
// dereferenced here.
void writeToTrace(const JEXException& exception, SourceLocation where = SourceLocation::current()) {
  exception.writeToTrace(where, TraceComponent::KeyManagement, *JEXTrace::s_defaultTracePtr);
}

}  // namespace

// There is no handler here, so an exception out of the tracing itself would end the process
// through std::terminate.
void KMLYR_DumpException(const JEXException& exception) noexcept {
  const JEXTraceScope scope("KMLYR_DumpException()");
  writeToTrace(exception);
}

// Traces the exception as well, so one that was dumped first, as in codeOfCurrentException(), is
// written under both scopes.
int KMLYR_GetErrorCode(const JEXException& exception) noexcept {
  const JEXTraceScope scope("KMLYR_GetErrorCode()");
  writeToTrace(exception);
  // From here on the number alone counts, not the enumeration it came from. Ranges of different
  // enumerations must therefore not overlap, or the upper row would answer for both.
  const uint32_t number = exception.getError().value();
  for (const auto& [first, last, code] : kTranslations) {
    // Rows need no sorting, but a narrow row must stand above a wide one that includes it. If a
    // row for 5 to 9 stood above a row for 7, the number 7 would get the code of the wide row and
    // the narrow one would never be reached.
    if (first.value() <= number && number <= last.value()) return code;
  }
  // The row for Status::Internal gives this same code, so the answer does not tell that number
  // from one without a row. codeOfCurrentException() replaces both with its `unmapped`.
  return JEXKM_ERR_UNKNOWN;
}

}  // namespace jex

// The answer is a string literal, which the caller must not release. It is not null even for an
// unknown code.
const char* JEXKM_strerror(int code) {
// Each entry of JEXKM_RESULT_CODES becomes one case that returns its name as spelled, so a code
// added to that list is named here without further work. Two names with the same number would not
// compile, because a switch cannot repeat a case.
#define NAME_OF_CODE(name, number) \
  case name: return #name;
  switch (code) {
    JEXKM_RESULT_CODES(NAME_OF_CODE)
    default: return "?";
  }
#undef NAME_OF_CODE
}
