// The names of the operations that ours are compared with: OpenSSL at the same work, and bare operations that
// nothing can beat; and the steps of those that are measured beside ours.
#pragma once

#include "bench/frame.h"

namespace jex::bench {

/// Decodes corpus::intermediate(), an RSA-2048 certificate, and nothing more.
inline constexpr char kOpensslDecode[] = "OpenSSL d2i_X509";
/// Decodes a different leaf each time, and reads its names as text, serial number, dates, key size and
/// extensions.
inline constexpr char kOpensslParse[] = "OpenSSL parse";
/// Decodes the intermediate and a different leaf each time, and validates them against a ready root.
inline constexpr char kOpensslChain[] = "OpenSSL chain";
/// The same 1,000 times in one thread, and in each of 4 threads with a store each: how far libcrypto's own
/// validation grows with threads on this machine.
inline constexpr char kOpensslChainsInOneThread[] = "OpenSSL chain, 1,000 chains";
inline constexpr char kOpensslChainsInFourThreads[] = "OpenSSL chain, 1,000 chains in each of 4 threads";
/// Decodes and verifies corpus::request(), and issues a certificate with four extensions from a ready
/// RSA-2048 key.
inline constexpr char kOpensslIssue[] = "OpenSSL issue";
/// Decodes an RSA-2048 private key from its PKCS#8 DER, fresh each round, and makes its first signature,
/// RSA-SHA256 over the to-be-signed part of corpus::intermediate(): what signing with a key loaded for each
/// use cannot do without.
inline constexpr char kOpensslFreshKeySign[] = "OpenSSL fresh key, first sign";
/// Its step, set up, for measuring it beside ours.
Step freshKeyFirstSign();

/// RSA-2048 with SHA-256 over 512 bytes, with ready contexts.
inline constexpr char kBareVerifyTwice[] = "bare RSA verify, twice";
inline constexpr char kBareSign[] = "bare RSA sign";
/// Appends 1 KiB to a file and syncs it.
inline constexpr char kBareSync[] = "bare write and sync";
/// PBKDF2-HMAC-SHA256, as for an ordinary and for a strong key database.
inline constexpr char kBareKdf[] = "bare PBKDF2, 100,000";
inline constexpr char kBareStrongKdf[] = "bare PBKDF2, 600,000";
/// The same at the most that one key of a file from elsewhere may ask, and at a count that such files use.
inline constexpr char kBareKdfAtBound[] = "bare PBKDF2, 10,000,000";
inline constexpr char kBareForeignKdf[] = "bare PBKDF2, 2,000,000";
/// Their steps, in the same order.
Step bareKdf();
Step bareStrongKdf();
Step bareKdfAtBound();
Step bareForeignKdf();

/// Checks the MAC of the keystore of foreign_bench.cpp, opens its safes, decrypts every key and decodes every
/// certificate, as `openssl pkcs12` does when it reads it.
inline constexpr char kOpensslReadKeystore[] = "OpenSSL reads a keystore of 1,000 keys";
/// The same with the file that GnuTLS's certtool writes, with its defaults, of one key and 80 certificates.
inline constexpr char kOpensslReadCerttoolFile[] = "OpenSSL reads certtool's file of 80 certificates";

}  // namespace jex::bench
