// Spanned disk sets.
#include "extract/spanned_disks.h"

#include "startup/abort_point.h"

// Spanned sets are not read yet: a self-extractor marked as spanned is refused as damaged, at
// the first point where start-up would ask for its first disk.
void request_disk(WORD, BOOL) {
  fatal_header_corrupt();
}
