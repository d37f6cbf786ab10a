// The question before an existing file is overwritten.
#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/paths.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "ui/main_dialog.h"

BOOL confirm_overwrite() {
  if (extraction.overwrite_without_prompt) return TRUE;
  if (!path_exists(extraction.entry_path)) return TRUE;
  // The meter stays current while the question is open.
  if (extraction.meter_visible) report_progress();
  lstrcpynA(extraction.display_path, extraction.entry_path, DISPLAY_PATH_SIZE);
  wsprintfA(message_buffer, catalog_text(16), extraction.entry_path);
  switch (MessageBoxA(main_dialog, message_buffer, program_caption, MB_YESNOCANCEL)) {
    case IDCANCEL:
      unwind_to_abort_point(UNWIND_CANCEL);
    case IDYES:
      return TRUE;
    default:
      return FALSE;
  }
}
