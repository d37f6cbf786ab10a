// Recognising the program's own texts in the message boxes it shows, placeholders filled in.
#pragma once

#include <string>

// What program_text_of finds besides the catalog's indices 0 to 51.
enum ProgramText : int {
  NOT_A_PROGRAM_TEXT = -1,
  HEADER_CORRUPT = -2,   // the fixed text of a start-up that cannot trust its own file
  NO_TABLE_MEMORY = -3,  // the decoder could not allocate its tables
};

// Catalog messages that the extraction's boxes show, by their index.
enum CatalogMessage : int {
  NO_PASSWORD = 5,
  WRONG_PASSWORD = 6,
  OVERWRITE_QUESTION = 16,
  UNZIPPED = 21,
  CANNOT_CREATE_FILE = 28,
  UNSUPPORTED_METHOD = 29,
  BAD_CRC = 30,
  INVALID_HEADER = 31,
  CANNOT_CREATE_FOLDER = 32,
  WRITE_ERROR = 35,
  READ_ERROR = 36,
  CANNOT_POSITION = 37,
  DAMAGED_FILE = 39,
  INVALID_DRIVE = 45,
  NAME_TOO_LONG = 50,
};

// True when `text` is the wsprintf format `format` with its placeholders (%s, %d, %08lx, ...)
// filled in by anything.
bool matches_format(const std::string& text, const std::string& format);

// The catalog index of the message that `text` is, or one of the ProgramText values. A read
// error counts as message 36 only with its code (" <n>", n from 1 to 14) appended.
int program_text_of(const std::string& text);

// The code a read error's text ends with, or 0 when the text is no read error.
int read_error_code(const std::string& text);

// "message 30 (ZIP damaged: ...)" and the like, for failure reports.
std::string describe_program_text(int which);
