// Loading the built-in text catalog and finding its entries.
#include "startup/catalog.h"

#include "inflate/inflater.h"
#include "resources/catalog_data.h"
#include "startup/abort_point.h"

BYTE* catalog_block;

namespace {

const BYTE guard_first = 0xDE;
const BYTE guard_second = 0xAD;

}  // namespace

void load_catalog_from(const BYTE* stream, DWORD length, DWORD text_length) {
  BYTE* work = static_cast<BYTE*>(LocalAlloc(LPTR, CATALOG_BLOCK_SIZE));
  if (!work) fatal_header_corrupt();
  // The decoder may fill the whole block but never goes past it, so a catalog too long for the
  // block shows up as a changed guard.
  work[CATALOG_INFLATED_LIMIT] = guard_first;
  work[CATALOG_INFLATED_LIMIT + 1] = guard_second;
  // The decoder's result is not looked at: the guards alone tell whether the output fitted.
  decode_into_memory(stream, length, work, CATALOG_BLOCK_SIZE);

  BYTE* block = nullptr;
  if (work[CATALOG_INFLATED_LIMIT] == guard_first &&
      work[CATALOG_INFLATED_LIMIT + 1] == guard_second) {
    // Only the texts: the template's UTF-16 bytes must stay as they are.
    OemToCharBuffA(reinterpret_cast<LPCSTR>(work), reinterpret_cast<LPSTR>(work), text_length);
    HGLOBAL handle = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, CATALOG_BLOCK_SIZE);
    if (handle) block = static_cast<BYTE*>(GlobalLock(handle));
    if (block) __builtin_memcpy(block, work, CATALOG_BLOCK_SIZE);
  }
  LocalFree(work);
  if (!block) fatal_header_corrupt();
  catalog_block = block;
}

void load_catalog() {
  load_catalog_from(catalog_stream, catalog_stream_length, message_offsets[CATALOG_TEMPLATE_ENTRY]);
}

const char* catalog_text(int n) {
  return reinterpret_cast<const char*>(catalog_block + message_offsets[n]);
}
