// Storage of the process-wide extraction record.
#include "extract/extraction_state.h"

ExtractionState extraction;
