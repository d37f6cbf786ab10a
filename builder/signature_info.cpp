// A small DER reader, just enough to find the signer of an Authenticode signature: the PKCS #7
// signed data in the PE certificate table, its signer's issuer and serial number, the matching
// certificate's subject, and the description among the signed attributes.
#include "builder/signature_info.h"

#include <optional>
#include <vector>

#include "builder/file_io.h"

namespace {

// One DER element: its tag byte and its contents.
struct Der {
  uint8_t tag = 0;
  const uint8_t* body = nullptr;
  size_t size = 0;
  Bytes bytes() const { return Bytes(body, body + size); }
};

enum : uint8_t {
  TAG_INTEGER = 0x02,
  TAG_OID = 0x06,
  TAG_UTF8 = 0x0C,
  TAG_PRINTABLE = 0x13,
  TAG_IA5 = 0x16,
  TAG_BMP = 0x1E,
  TAG_SEQUENCE = 0x30,
  TAG_SET = 0x31,
  TAG_CONTEXT_0 = 0xA0,
  TAG_CONTEXT_1 = 0xA1,
  TAG_IMPLICIT_0 = 0x80,
  TAG_IMPLICIT_1 = 0x81,
};

// The elements one after another in [p, end); stops quietly at the first malformed one, which
// `complete` then reports.
struct DerList {
  std::vector<Der> items;
  bool complete = true;
};

DerList parse(const uint8_t* p, size_t size) {
  DerList list;
  size_t at = 0;
  while (at < size) {
    if (size - at < 2) return list.complete = false, list;
    Der d;
    d.tag = p[at];
    size_t length = p[at + 1];
    at += 2;
    if (length & 0x80) {
      const size_t count = length & 0x7F;
      if (count == 0 || count > 4 || size - at < count) return list.complete = false, list;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = length << 8 | p[at++];
    }
    if (length > size - at) return list.complete = false, list;
    d.body = p + at;
    d.size = length;
    at += length;
    list.items.push_back(d);
  }
  return list;
}

std::optional<std::vector<Der>> children(const Der& d) {
  DerList list = parse(d.body, d.size);
  if (!list.complete) return std::nullopt;
  return list.items;
}

std::string oid_text(const Der& d) {
  std::string text;
  uint32_t value = 0;
  for (size_t i = 0; i < d.size; ++i) {
    value = value << 7 | (d.body[i] & 0x7F);
    if (d.body[i] & 0x80) continue;
    if (text.empty())
      text = std::to_string(value < 80 ? value / 40 : 2) + "." +
             std::to_string(value < 80 ? value % 40 : value - 80);
    else
      text += "." + std::to_string(value);
    value = 0;
  }
  return text;
}

std::string string_value(const Der& d) {
  if (d.tag == TAG_BMP || d.tag == TAG_IMPLICIT_0) {
    // UTF-16BE; the names that matter here are ASCII, anything else shows as '?'.
    std::string text;
    for (size_t i = 0; i + 1 < d.size; i += 2)
      text += d.body[i] == 0 && d.body[i + 1] >= 0x20 && d.body[i + 1] < 0x7F
                  ? static_cast<char>(d.body[i + 1])
                  : '?';
    return text;
  }
  return std::string(reinterpret_cast<const char*>(d.body), d.size);
}

const char* attribute_name(const std::string& oid) {
  static const struct {
    const char* oid;
    const char* name;
  } names[] = {{"2.5.4.3", "CN"}, {"2.5.4.6", "C"},  {"2.5.4.7", "L"},
               {"2.5.4.8", "ST"}, {"2.5.4.10", "O"}, {"2.5.4.11", "OU"}};
  for (const auto& n : names)
    if (oid == n.oid) return n.name;
  return nullptr;
}

// A distinguished name as "CN=..., O=...", in the order the certificate lists it.
std::string name_text(const Der& name) {
  std::string text;
  for (const Der& rdn : children(name).value_or(std::vector<Der>{})) {
    for (const Der& pair : children(rdn).value_or(std::vector<Der>{})) {
      const auto parts = children(pair);
      if (!parts || parts->size() != 2 || (*parts)[0].tag != TAG_OID) continue;
      const std::string oid = oid_text((*parts)[0]);
      const char* label = attribute_name(oid);
      if (!text.empty()) text += ", ";
      text += (label ? std::string(label) : oid) + "=" + string_value((*parts)[1]);
    }
  }
  return text;
}

std::string digest_name(const std::string& oid) {
  if (oid == "2.16.840.1.101.3.4.2.1") return "sha256";
  if (oid == "2.16.840.1.101.3.4.2.2") return "sha384";
  if (oid == "2.16.840.1.101.3.4.2.3") return "sha512";
  if (oid == "1.3.14.3.2.26") return "sha1";
  if (oid == "1.2.840.113549.2.5") return "md5";
  return oid;
}

const char kSignedData[] = "1.2.840.113549.1.7.2";
const char kOpusInfo[] = "1.3.6.1.4.1.311.2.1.12";  // the program's name and web address

// The description in the signed attributes: SpcSpOpusInfo's [0] program name.
std::string description_of(const Der& attributes) {
  for (const Der& attribute : children(attributes).value_or(std::vector<Der>{})) {
    const auto parts = children(attribute);
    if (!parts || parts->size() != 2 || oid_text((*parts)[0]) != kOpusInfo) continue;
    const auto values = children((*parts)[1]);
    if (!values || values->empty()) continue;
    for (const Der& field : children((*values)[0]).value_or(std::vector<Der>{})) {
      if (field.tag != TAG_CONTEXT_0) continue;
      const auto name = children(field);
      if (name && !name->empty()) return string_value((*name)[0]);
    }
  }
  return "";
}

SignatureInfo unreadable(const std::string& why) {
  SignatureInfo info;
  info.state = SignatureInfo::unreadable;
  info.problem = why;
  return info;
}

}  // namespace

SignatureInfo read_signature(const Bytes& file, const PeImage& image) {
  FileView view(file);
  return read_signature(view, image);
}

SignatureInfo read_signature(FileView& file, const PeImage& image) {
  if (image.certificate_offset == 0 && image.certificate_size == 0) return {};
  // WIN_CERTIFICATE: length, revision, type (2: PKCS #7 signed data), then the data.
  if (image.certificate_size < 8 ||
      !fits(image.certificate_offset, image.certificate_size, file.length()))
    return unreadable("the certificate entry points outside the file");
  const uint8_t* head = file.bytes(image.certificate_offset, 8);
  if (!head) return unreadable("the certificate entry points outside the file");
  const uint32_t length = get32(head);
  if (length < 8 || length > image.certificate_size)
    return unreadable("the certificate table's first length is wrong");
  if (get16(head + 6) != 2) return unreadable("the first certificate is no PKCS #7 signature");
  // The DER walk below needs the first certificate in memory; it alone is read, whole.
  const uint8_t* table = file.bytes(image.certificate_offset, length);
  if (!table) return unreadable("the certificate entry points outside the file");

  const auto malformed = [] { return unreadable("the PKCS #7 signature is malformed"); };
  const DerList top = parse(table + 8, length - 8);
  if (top.items.empty() || top.items[0].tag != TAG_SEQUENCE) return malformed();
  const auto content_info = children(top.items[0]);
  if (!content_info || content_info->size() < 2 || oid_text((*content_info)[0]) != kSignedData)
    return malformed();
  const auto wrapper = children((*content_info)[1]);
  if (!wrapper || wrapper->empty()) return malformed();
  const auto signed_data = children((*wrapper)[0]);
  if (!signed_data || signed_data->size() < 4) return malformed();

  std::vector<Der> certificates;
  const Der* signer_infos = nullptr;
  for (const Der& part : *signed_data) {
    if (part.tag == TAG_CONTEXT_0) certificates = children(part).value_or(std::vector<Der>{});
    if (part.tag == TAG_SET) signer_infos = &part;  // digest algorithms first, signers last
  }
  if (!signer_infos) return malformed();
  const auto signers = children(*signer_infos);
  if (!signers || signers->empty()) return malformed();
  // SignerInfo: version, issuer and serial, digest algorithm, [0] signed attributes, ...
  const auto signer = children((*signers)[0]);
  if (!signer || signer->size() < 3) return malformed();
  const auto issuer_serial = children((*signer)[1]);
  const auto algorithm = children((*signer)[2]);
  if (!issuer_serial || issuer_serial->size() != 2 || !algorithm || algorithm->empty())
    return malformed();

  SignatureInfo info;
  info.state = SignatureInfo::signed_file;
  info.digest = digest_name(oid_text((*algorithm)[0]));
  info.issuer = name_text((*issuer_serial)[0]);
  if (signer->size() > 3 && (*signer)[3].tag == TAG_CONTEXT_0)
    info.description = description_of((*signer)[3]);
  // The signing certificate is the one with that issuer and serial number.
  for (const Der& certificate : certificates) {
    const auto outer = children(certificate);
    if (!outer || outer->empty()) continue;
    const auto tbs = children((*outer)[0]);
    if (!tbs || tbs->size() < 6) continue;
    const size_t first = (*tbs)[0].tag == TAG_CONTEXT_0 ? 1 : 0;  // the version is optional
    if (tbs->size() < first + 5) continue;
    const Der& serial = (*tbs)[first];
    const Der& issuer = (*tbs)[first + 2];
    if (serial.bytes() != (*issuer_serial)[1].bytes() ||
        issuer.bytes() != (*issuer_serial)[0].bytes())
      continue;
    info.signer = name_text((*tbs)[first + 4]);
    return info;
  }
  info.signer = "(its certificate is not in the signature)";
  return info;
}
