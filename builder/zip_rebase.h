// Laying a taken-in archive out again at its place inside the self-extractor.
#pragma once

#include "builder/zip_intake.h"

struct RebasedArchive {
  Bytes bytes;
  uint32_t end_record = 0;  // offset of the end record from the archive's first byte
};

// Writes the entries one after the other from the first byte, then the central directory and
// the end record, with every recorded offset counted from the file's start: `base` is where
// the archive's first byte will lie. The entries' data is copied from `zip` unchanged.
RebasedArchive rebase_archive(const Bytes& zip, const IntakeArchive& archive, uint32_t base);
