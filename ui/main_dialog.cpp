// The main dialog.
#include "ui/main_dialog.h"

#include "extract/extraction_state.h"
#include "extract/paths.h"
#include "resources/plain_texts.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"

static const char title_format[] = "%s - %s";

// The fixed caption and the archive's name, or the builder's caption when it asks for that.
static void set_dialog_title(HWND dialog) {
  wsprintfA(message_buffer, title_format, program_caption, file_name_part(extraction.archive_path));
  const char* title = message_buffer;
  if (stub_config.options & OPT_CAPTION_TITLE)
    title = caption_text[0] ? caption_text : catalog_text(8);
  SetWindowTextA(dialog, title);
}

// For now the dialog only opens with its title and closes again; unzipping comes with the
// dialog's full set of commands.
intptr_t CALLBACK main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      main_dialog = dialog;
      set_dialog_title(dialog);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDCANCEL) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
