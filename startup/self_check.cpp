// The program's checks of its own file: the CRC of the stub and header, and the PE entry point.
#include "extract/extraction_state.h"
#include "inflate/crc32.h"
#include "startup/abort_point.h"
#include "startup/prepare_archive.h"
#include "startup/stub_config_block.h"

enum { DOS_HEADER_SIZE = 64, NEW_HEADER_POINTER = 60, PE_ENTRY_POINT = 40 };

static DWORD read_dword(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

BOOL stub_copy_matches(BYTE* copy, DWORD length, DWORD expected, const BYTE* marker,
                       BOOL from_sections) {
  // The first marker wins. Its CRC field must lie inside the copy, or the block would be
  // cleared beyond its end.
  const DWORD crc_field_end = STUB_CONFIG_MARKER_SIZE + 4;
  if (length < crc_field_end) return FALSE;
  DWORD at = 0;
  for (;; at++) {
    if (at > length - crc_field_end) return FALSE;
    if (copy[at] == marker[0] && __builtin_memcmp(copy + at, marker, STUB_CONFIG_MARKER_SIZE) == 0)
      break;
  }
  __builtin_memset(copy + at + CONFIG_STUB_CRC, 0, 4);

  DWORD start = 0;
  if (from_sections) {
    // The DOS header and PE headers stay outside the sum; the range must still hold something.
    if (length < DOS_HEADER_SIZE) return FALSE;
    DWORD pe_offset = read_dword(copy + NEW_HEADER_POINTER);
    if (pe_offset >= length || length - pe_offset <= PE_HEADERS_BEFORE_SECTIONS) return FALSE;
    start = pe_offset + PE_HEADERS_BEFORE_SECTIONS;
  }
  extraction.running_crc = 0xFFFFFFFFu;
  crc_accumulate(copy + start, length - start);
  extraction.running_crc = ~extraction.running_crc;
  return extraction.running_crc == expected;
}

void verify_stub_crc(DWORD length, DWORD expected, const BYTE* marker) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
  BYTE* copy = handle ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr;
  if (!copy) {
    if (handle) GlobalFree(handle);
    fatal_header_corrupt();
  }
  BOOL from_sections = (stub_config.options & OPT_CRC_FROM_SECTIONS) != 0;
  BOOL verified = _llseek(extraction.archive_file, 0, FILE_BEGIN) == 0 && length != 0 &&
                  _lread(extraction.archive_file, copy, length) == length &&
                  stub_copy_matches(copy, length, expected, marker, from_sections);
  // The copy exists only for the check.
  GlobalUnlock(handle);
  GlobalFree(handle);
  if (!verified) fatal_header_corrupt();
}

BOOL check_entry_point() {
  BYTE* headers = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, PE_HEADERS_BEFORE_SECTIONS));
  if (!headers) return FALSE;
  BOOL same = FALSE;
  HFILE file = _lopen(extraction.archive_path, OF_READ | OF_SHARE_DENY_NONE);
  if (file != HFILE_ERROR) {
    if (_lread(file, headers, DOS_HEADER_SIZE) == DOS_HEADER_SIZE) {
      DWORD pe_offset = read_dword(headers + NEW_HEADER_POINTER);
      if (seek_to(file, pe_offset) &&
          _lread(file, headers, PE_HEADERS_BEFORE_SECTIONS) == PE_HEADERS_BEFORE_SECTIONS) {
        same = read_dword(headers + PE_ENTRY_POINT) == stub_config.entry_point_rva;
      }
    }
    _lclose(file);
  }
  LocalFree(headers);
  return same;
}
