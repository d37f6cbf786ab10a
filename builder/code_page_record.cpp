// The code page record: a private extra field of the archive's first central directory header.
#include "builder/code_page_record.h"

#include "builder/header_fields.h"
#include "builder/zip_format.h"
#include "platform/host/code_pages.h"

void record_code_page(IntakeArchive& archive, unsigned code_page) {
  for (IntakeEntry& e : archive.entries) {
    HeaderParts central = central_header_parts(e.central_header);
    central.extra = without_extra_blocks(central.extra, {EXTRA_CODE_PAGE});
    e.central_header = central_header_of(central, quoted_name(e.text));
  }
  if (archive.central_order.empty()) return;
  // Where the record goes: the stub passes over the central directory reading only each
  // header's fixed fields and name and skipping its extra field by length, so a private block
  // there changes no byte it uses, where the header strings or a local header could. ZIP
  // readers pass over a block whose ID they do not know. One record for the package is enough,
  // and the first header is the one a reader reaches from the end record without walking the
  // entries.
  IntakeEntry& first = archive.entries[archive.central_order.front()];
  HeaderParts central = central_header_parts(first.central_header);
  Bytes value;
  append16(value, static_cast<uint16_t>(code_page));
  const Bytes block = extra_field_block(EXTRA_CODE_PAGE, value);
  central.extra.insert(central.extra.end(), block.begin(), block.end());
  first.central_header = central_header_of(central, quoted_name(first.text));
}

std::optional<unsigned> recorded_code_page(const uint8_t* extra, size_t length) {
  const std::optional<ExtraBlock> block = find_extra_block(extra, length, EXTRA_CODE_PAGE);
  if (!block || block->size != 2) return std::nullopt;
  const unsigned code_page = get16(block->data);
  if (!code_pages::known(code_page)) return std::nullopt;
  return code_page;
}
