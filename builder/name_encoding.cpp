// Reading entry names as text, and the Unicode Path field that carries the UTF-8 form.
#include "builder/name_encoding.h"

#include <zlib.h>

#include "builder/header_fields.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "platform/host/code_pages.h"

namespace {

const unsigned ZIP_DEFAULT_CODE_PAGE = 437;
const uint8_t UNICODE_PATH_VERSION = 1;

uint32_t crc_of(const std::string& text) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// The UTF-8 name a Unicode Path field gives for `name`, when the field is sound and was written
// for this very name: a field whose CRC is another name's was left behind by a renaming tool.
bool unicode_path_name(const Bytes& extra, const std::string& name, std::string& text) {
  const std::optional<ExtraBlock> block = find_extra_block(extra, EXTRA_UNICODE_PATH);
  if (!block || block->size < 5 || block->data[0] != UNICODE_PATH_VERSION ||
      get32(block->data + 1) != crc_of(name))
    return false;
  const std::string utf8(reinterpret_cast<const char*>(block->data) + 5, block->size - 5);
  if (utf8.empty() || !code_pages::is_utf8(utf8)) return false;
  text = utf8;
  return true;
}

bool utf8_name(const std::string& name, std::string& text) {
  if (!code_pages::is_utf8(name)) return false;
  text = name;
  return true;
}

}  // namespace

NameEncoding parse_name_encoding(const std::string& text) {
  NameEncoding encoding;
  if (text == "raw") {
    encoding.kind = NameEncoding::raw;
    return encoding;
  }
  encoding.kind = NameEncoding::given;
  if (text == "utf-8" || text == "UTF-8") {
    encoding.code_page = UTF8_NAMES;
    return encoding;
  }
  const bool digits = !text.empty() && text.size() <= 5 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  if (digits && code_pages::known(static_cast<unsigned>(std::stoul(text)))) {
    encoding.code_page = static_cast<unsigned>(std::stoul(text));
    return encoding;
  }
  throw UsageError(
      "--name-encoding takes utf-8, raw or a code page (437, 850, 874, 932, 936, 949, 950, "
      "1250-1258), not '" +
      text + "'");
}

bool name_as_text(const IntakeEntry& entry, const NameEncoding& encoding, std::string& text) {
  const HeaderParts central = central_header_parts(entry.central_header);
  if (encoding.kind == NameEncoding::given) {
    if (encoding.code_page == UTF8_NAMES) return utf8_name(entry.name, text);
    text = code_pages::to_utf8(encoding.code_page, entry.name);
    return true;
  }
  if (get16(&central.fixed[CH_FLAGS]) & FLAG_UTF8) return utf8_name(entry.name, text);
  // The central directory's field, as unzip reads it: a local field that names another file is
  // no more than what a writer left behind.
  if (unicode_path_name(central.extra, entry.name, text)) return true;
  if (central.fixed[CH_MADE_BY + 1] == MADE_ON_UNIX && utf8_name(entry.name, text)) return true;
  text = code_pages::to_utf8(ZIP_DEFAULT_CODE_PAGE, entry.name);
  return true;
}

Bytes unicode_path_block(const std::string& name_bytes, const std::string& utf8) {
  Bytes data;
  data.push_back(UNICODE_PATH_VERSION);
  append32(data, crc_of(name_bytes));
  data.insert(data.end(), utf8.begin(), utf8.end());
  return extra_field_block(EXTRA_UNICODE_PATH, data);
}
