#pragma once

#include "base/buffer.h"

namespace jex::JEXUtility {

/// The encoding of the PKCS#7 message that `content` holds: bare, in PEM armour, or in a mail of the type
/// application/pkcs7-mime or multipart/signed (RFC 8551). Empty when there is none. The message itself is not
/// looked into, and no signature is checked.
JEXBuffer parseSMIME(ByteView content);

}  // namespace jex::JEXUtility
