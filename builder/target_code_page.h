// The ANSI code page a self-extractor is made for: the header strings and every entry's name
// written in it, and everything that cannot be written listed for one error.
#pragma once

#include <string>
#include <vector>

#include "builder/header_strings.h"
#include "builder/name_encoding.h"
#include "builder/zip_intake.h"

const unsigned DEFAULT_CODE_PAGE = 1252;

// The value of `option` (--codepage): 874, 932, 936, 949, 950 or 1250-1258, the ANSI code pages
// of Windows' system locales; a UsageError for anything else.
unsigned parse_ansi_code_page(const std::string& text, const std::string& option = "--codepage");

// The strings, given as UTF-8, in the code page. Each that cannot be is listed in `problems`.
HeaderStrings header_in_code_page(const HeaderStrings& utf8, unsigned code_page,
                                  std::vector<std::string>& problems);

// Every entry's name, read as `encoding` says, written in the code page in both its headers,
// with flag bit 11 clear and, wherever the name is not plain ASCII, a Unicode Path field that
// gives it in UTF-8 (any such field the archive had is dropped), so that other tools read the
// names as the stub writes them. Each entry's text becomes the name in UTF-8. An entry whose
// name cannot be written is listed in `problems`, marked name_refused and left as it was.
void names_in_code_page(IntakeArchive& archive, unsigned code_page, const NameEncoding& encoding,
                        std::vector<std::string>& problems);

// The heading of the one error that lists every name and text a self-extractor cannot hold.
extern const char* const refused_names_heading;
