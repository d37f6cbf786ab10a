// The plain texts; they exist from the first instruction on.
#include "resources/plain_texts.h"

const char program_caption[] = "Tarvex Self-Extractor";
const char header_corrupt_text[] =
    "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char no_table_memory_text[] = "not enough memory";
