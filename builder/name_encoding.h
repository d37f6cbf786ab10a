// How an archive's entry names are read as text: by what the archive says of each (the UTF-8
// flag, a Unicode Path field, the system it was made on), or by what the user says of all.
#pragma once

#include <string>

#include "builder/byte_io.h"
#include "builder/zip_intake.h"

// --name-encoding: how the names of an archive given with --zip are read.
struct NameEncoding {
  enum Kind {
    as_archive_says,
    raw,    // the bytes are in the target code page already and stay as they are
    given,  // every name in `code_page`, or UTF-8 for UTF8_NAMES
  } kind = as_archive_says;
  unsigned code_page = 0;
};

const unsigned UTF8_NAMES = 65001;

// "utf-8", "raw" or a known code page ("437", "850", "1252", ...); a UsageError otherwise.
NameEncoding parse_name_encoding(const std::string& text);

// The entry's name as UTF-8, read as `encoding` says (never raw). Without an override: UTF-8 when
// flag bit 11 is set; else the name of the central header's Unicode Path field, when it is
// of version 1 and whose CRC is that of the header's name; else UTF-8 when the entry was
// made on Unix and the bytes are UTF-8; else code page 437, as the ZIP format says. False when
// the bytes are taken to be UTF-8 and are not.
bool name_as_text(const IntakeEntry& entry, const NameEncoding& encoding, std::string& text);

// A Unicode Path field's block for a header whose name is `name_bytes`.
Bytes unicode_path_block(const std::string& name_bytes, const std::string& utf8);
