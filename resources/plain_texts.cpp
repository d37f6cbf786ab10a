// The plain texts; they exist from the first instruction on.
#include "resources/plain_texts.h"

const char program_caption[] = "Tarvex Self-Extractor";
const char header_corrupt_text[] =
    "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char no_table_memory_text[] = "not enough memory";
const char no_resource_memory_text[] = "no memory for resources";
const char unsupported_folder_text[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";
