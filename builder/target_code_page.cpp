// Names and header strings in the self-extractor's code page: the stub uses them as bytes of
// the running system's ANSI code page, so the builder hands it those bytes.
#include "builder/target_code_page.h"

#include <cstdio>

#include "builder/header_fields.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "platform/host/code_pages.h"

namespace {

bool is_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// In the double-byte code pages a character's second byte can be 0x5C, a backslash, and the
// stub splits paths at every backslash byte: such a character in a path would become a folder.
char32_t splitting_character(unsigned code_page, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (!code_pages::is_lead_byte(code_page, static_cast<unsigned char>(bytes[at]))) continue;
    if (at + 1 < bytes.size() && bytes[at + 1] == '\\') {
      const std::string pair = code_pages::to_utf8(code_page, bytes.substr(at, 2));
      size_t from = 0;
      return code_pages::next_character(pair, from);
    }
    ++at;
  }
  return 0;
}

// The text in the code page, or false with why not. `path`: the text is a path the stub splits.
bool in_code_page(unsigned code_page, const std::string& utf8, bool path, std::string& bytes,
                  std::string& why) {
  char32_t missing = 0;
  const std::string page = "code page " + std::to_string(code_page);
  if (!code_pages::encode_exact(code_page, utf8, bytes, missing)) {
    why = missing == 0xFFFD ? "its bytes are not UTF-8"
                            : escaped(code_pages::describe(missing)) + " is not in " + page;
    return false;
  }
  const char32_t splitting = path ? splitting_character(code_page, bytes) : 0;
  if (splitting) {
    why = code_pages::describe(splitting) + " ends in byte 0x5C in " + page +
          ", which the self-extractor takes for a folder separator";
    return false;
  }
  return true;
}

// The name's bytes in the code page and its UTF-8 text, or false with why not.
bool convert_name(const IntakeEntry& e, unsigned code_page, const NameEncoding& encoding,
                  std::string& bytes, std::string& text, std::string& why) {
  if (encoding.kind == NameEncoding::raw) {
    bytes = e.name;
    text = code_pages::to_utf8(code_page, e.name);
    const char32_t splitting = splitting_character(code_page, bytes);
    if (!splitting) return true;
    why = code_pages::describe(splitting) + " ends in byte 0x5C in code page " +
          std::to_string(code_page) + ", which the self-extractor takes for a folder separator";
    return false;
  }
  if (!name_as_text(e, encoding, text)) {
    text = e.name;
    why = "its bytes are not UTF-8";
    return false;
  }
  return in_code_page(code_page, text, true, bytes, why);
}

// One header with the name's new bytes, no UTF-8 flag, and the Unicode Path field first.
void rewrite(HeaderParts& parts, uint32_t flags_at, const std::string& bytes,
             const std::string& text) {
  parts.name = bytes;
  put16(&parts.fixed[flags_at], static_cast<uint16_t>(get16(&parts.fixed[flags_at]) & ~FLAG_UTF8));
  Bytes extra = is_ascii(bytes) ? Bytes() : unicode_path_block(bytes, text);
  const Bytes kept = without_extra_blocks(parts.extra, {EXTRA_UNICODE_PATH});
  extra.insert(extra.end(), kept.begin(), kept.end());
  parts.extra = extra;
}

}  // namespace

const char* const refused_names_heading =
    "the self-extractor cannot hold these names and texts as they are";

unsigned parse_ansi_code_page(const std::string& text, const std::string& option) {
  const bool digits = !text.empty() && text.size() <= 4 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const unsigned n = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
  const bool ansi =
      n == 874 || n == 932 || n == 936 || n == 949 || n == 950 || (n >= 1250 && n <= 1258);
  if (!ansi)
    throw UsageError(option +
                     " takes a Windows ANSI code page: 874, 932, 936, 949, 950 or 1250-1258, "
                     "not '" +
                     text + "'");
  return n;
}

HeaderStrings header_in_code_page(const HeaderStrings& utf8, unsigned code_page,
                                  std::vector<std::string>& problems) {
  HeaderStrings out;
  for (const HeaderField& f : header_fields) {
    std::string why;
    const bool path = f.member == &HeaderStrings::folder;
    if (!in_code_page(code_page, utf8.*f.member, path, out.*f.member, why))
      problems.push_back(std::string(f.option) + ": " + why);
  }
  return out;
}

void names_in_code_page(IntakeArchive& archive, unsigned code_page, const NameEncoding& encoding,
                        std::vector<std::string>& problems) {
  for (IntakeEntry& e : archive.entries) {
    std::string bytes, text, why;
    if (!convert_name(e, code_page, encoding, bytes, text, why)) {
      problems.push_back(quoted_name(text) + ": " + why);
      e.name_refused = true;
      continue;
    }
    HeaderParts local = local_header_parts(e.local_header);
    HeaderParts central = central_header_parts(e.central_header);
    rewrite(local, LH_FLAGS, bytes, text);
    rewrite(central, CH_FLAGS, bytes, text);
    const std::string shown = quoted_name(text);
    e.local_header = local_header_of(local, shown);
    e.central_header = central_header_of(central, shown);
    e.name = bytes;
    e.text = text;
  }
}
