// Reading input files whole and putting an output file in place only once it is complete.
#pragma once

#include <string>

#include "builder/byte_io.h"

// Reads the whole file; `what` names its role in the error ("stub", "archive", ...).
Bytes read_whole_file(const std::string& path, const std::string& what);

// Writes `data` to a temporary file in the target's folder and renames it over `path`, so that
// a failure at any point leaves no partial output and any earlier file of that name untouched.
// `executable` adds execute permission wherever read permission is granted.
void write_file_in_place(const std::string& path, const Bytes& data, bool executable);
