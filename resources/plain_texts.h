// Texts held in the program's data as they stand, outside the compressed catalog.
#pragma once

extern const char program_caption[];          // caption of every message box
extern const char header_corrupt_text[];      // the one fatal text that exists before the catalog
extern const char no_table_memory_text[];     // the decoder cannot allocate its tables
extern const char no_resource_memory_text[];  // no room to unpack the password dialog
extern const char unsupported_folder_text[];  // a folder whose double-byte text holds a separator
