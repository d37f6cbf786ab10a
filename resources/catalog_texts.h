// The catalog's messages as written, and their stored encoding; used by the build step and tests.
#pragma once

#include <cstddef>

enum { CATALOG_MESSAGE_COUNT = 52 };

struct CatalogText {
  int index;
  const char* text;  // in the ANSI code page (1252); "\n" is one line-feed byte
};

// One entry per message, each naming its index; the build step puts them in index order.
extern const CatalogText catalog_texts[CATALOG_MESSAGE_COUNT];

// The OEM code page (437) form of an ANSI (1252) character above 0x7F, or 0 when 437 has no
// such character. The catalog is stored in the OEM code page and converted back at start-up.
unsigned char ansi_to_oem(unsigned char ansi);
