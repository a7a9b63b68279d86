#include "asn1/utility.h"

#include <algorithm>

#include "asn1/records.h"
#include "base/trace.h"

namespace jex {
namespace {

template <class Extensions, class Identifier>
auto* findExtension(Extensions& extensions, const Identifier& id) {
  const auto found =
      std::find_if(extensions.begin(), extensions.end(),
                   [&](const JEXASNx509Extension& extension) { return extension.extnID == id; });
  return found == extensions.end() ? nullptr : &*found;
}

}  // namespace

namespace JEXASNUtility {

JEXBuffer getDEREncoding(const JEXASNObject& object) {
  JEXBuffer encoding;
  check(object.write(encoding));
  return encoding;
}

void setDEREncoding(ByteView der, JEXASNObject& object) { check(object.read_all(der)); }

JEXString getAsString(const JEXASNLabelString& label) { return JEXString(label.get_value()); }

JEXString getAsString(const JEXASNUTF8String& text) { return JEXString(asText(text.get_value())); }

void setUTF8String(JEXASNUTF8String& out, std::string_view text) { out.set_value(asBytes(text)); }

void setASNInteger(JEXASNInteger& out, ByteView contents) { out.set_value_strict(contents); }

void setASNOctetString(JEXASNOctetString& out, ByteView bytes) { out.set_value(bytes); }

JEXString getRFC2253String(const JEXASNx500Name& name, NonAscii nonAscii) {
  return name.getRFC2253String(nonAscii);
}

void setRFC2253Name(JEXASNx500Name& name, ByteView text, JEXASNStrRepType representation) {
  JEXString utf8(asText(text));
  if (representation == JEXASNStrRepType::C) {
    utf8.resize(std::min(utf8.find('\0'), utf8.size()));
  } else if (representation == JEXASNStrRepType::BMP || representation == JEXASNStrRepType::Universal) {
    check(convertToUtf8(text, representation, utf8));
  }
  check(name.setRFC2253String(utf8));
}

void setRFC2253CName(JEXASNx500Name& name, std::string_view text) {
  setRFC2253Name(name, asBytes(text), JEXASNStrRepType::C);
}

const JEXASNx509Extension* getExtension(const JEXASNx509Extensions& extensions, const Oid& id) {
  return findExtension(extensions, id);
}

JEXASNx509Extension* getExtension(JEXASNx509Extensions& extensions, const Oid& id) {
  return findExtension(extensions, id);
}

const JEXASNx509Extension* getExtension(const JEXASNx509Extensions& extensions, const JEXASNObjectID& id) {
  return findExtension(extensions, id);
}

void setExtension(JEXASNx509Extension& extension, const JEXASNObject& value, const Oid& id, bool critical) {
  extension.extnValue.set_value(getDEREncoding(value));
  extension.extnID.set_value(id);
  extension.critical.set_value(critical);
}

void mergeExtensions(const JEXASNx509Extensions& from, JEXASNx509Extensions& into) {
  if (&from == &into) return;
  for (size_t index = into.size(); index-- > 0;) {
    if (getExtension(from, into[index].extnID)) check(into.remove_child(index));
  }
  for (const JEXASNx509Extension& extension : from) into.push_back(extension);
}

void extensionsFromAttributes(const JEXASNAttributes& attributes, JEXASNx509Extensions& extensions) {
  for (const JEXASNAttribute& attribute : attributes) {
    if (attribute.type != JEXASNOID::VALUE_PKCS9extensionReq) continue;
    for (const JEXASNx509Extensions& requested :
         decode<JEXASNx509ExtensionReq>(attribute.values.get_value())) {
      for (const JEXASNx509Extension& extension : requested) extensions.push_back(extension);
    }
  }
}

}  // namespace JEXASNUtility

void KMLYR_SetDEREncoding(ByteView der, JEXASNObject& object) { JEXASNUtility::setDEREncoding(der, object); }

JEXASNObject& KMLYR_CopyByDER(JEXASNObject& destination, const JEXASNObject& source) {
  destination.assign(source);
  return destination;
}

void KMLYR_CopyObject(const JEXASNObject& from, JEXASNObject& to) {
  const JEXTraceScope scope("KMLYR_CopyObject()");
  KMLYR_CopyByDER(to, from);
}

}  // namespace jex
