// The built-in text catalog: inflated once at start-up, then read by entry number.
#pragma once

#include "platform/win32.h"
#include "startup/program_state.h"

// The inflated catalog, texts in the ANSI code page, in fixed global memory until teardown;
// none before load_catalog.
extern BYTE* catalog_block;

// Inflates the built-in catalog into catalog_block. Returns only on success: every failure is
// the header-corrupt message, since no other text exists yet.
void load_catalog();
// The same over a catalog stream of the caller's, whose first text_length bytes are texts.
void load_catalog_from(const BYTE* stream, DWORD length, DWORD text_length);
// Frees catalog_block, if there is one, and clears it.
inline void release_catalog() {
  free_fixed_block(catalog_block);
  catalog_block = nullptr;
}
// Entry n: the texts 0 to 51, and the main dialog template as 52. No range check.
const char* catalog_text(int n);
