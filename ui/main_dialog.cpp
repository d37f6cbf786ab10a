// The main dialog: the introduction, the folder and the overwrite option, and the commands that
// unzip, hand over to the full archiver, browse, and explain.
#include "ui/main_dialog.h"

#include "extract/extraction_state.h"
#include "extract/paths.h"
#include "extract/walker.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "ui/archiver.h"
#include "ui/centre_on_screen.h"
#include "ui/default_folder.h"
#include "ui/folder_browser.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"

static const char title_format[] = "%s - %s";
static const char current_folder_name[] = ".";
static const char empty_text[] = "";

static void send_substitute_font(HWND dialog, int id) {
  SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(substitute_font), TRUE);
}

static void set_status(HWND dialog, const char* text) {
  SetDlgItemTextA(dialog, ID_STATUS, text);
}

static void show_control(HWND dialog, int id, int command) {
  ShowWindow(GetDlgItem(dialog, id), command);
}

// The fixed caption and the archive's name, or the builder's caption when it asks for that.
static void set_dialog_title(HWND dialog, const char* name) {
  wsprintfA(message_buffer, title_format, program_caption, name);
  const char* title = message_buffer;
  if (stub_config.options & OPT_CAPTION_TITLE)
    title = caption_text[0] ? caption_text : catalog_text(8);
  SetWindowTextA(dialog, title);
}

static BOOL browsing_available() {
  return new_shell && shell_entry_points.browse_for_folder && shell_entry_points.get_malloc &&
         shell_entry_points.get_path_from_id_list;
}

static void initialise(HWND dialog) {
  if (substitute_font)
    SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(substitute_font), TRUE);
  centre_on_screen(dialog);
  if (!browsing_available()) DestroyWindow(GetDlgItem(dialog, ID_BROWSE));
  SendDlgItemMessageA(dialog, ID_OVERWRITE, BM_SETCHECK,
                      static_cast<WPARAM>(extraction.overwrite_without_prompt), 0);
  show_control(dialog, ID_METER, SW_HIDE);
  extraction.extracting = FALSE;

  // The introduction's box has room for a name of 24 characters; the title takes any name.
  const char* name = file_name_part(extraction.archive_path);
  wsprintfA(message_buffer, catalog_text(22),
            lstrlenA(name) > LONGEST_NAME_IN_INTRODUCTION ? catalog_text(51) : name);
  SetDlgItemTextA(dialog, ID_INTRODUCTION, message_buffer);
  set_dialog_title(dialog, name);

  SendDlgItemMessageA(dialog, ID_FOLDER, EM_LIMITTEXT, FOLDER_FIELD_LIMIT, 0);
  char* folder = extraction.target_folder;
  if (!folder[0]) {
    default_folder(folder);
  } else if (!lstrcmpiA(folder, current_folder_name)) {
    current_folder(folder, PATH_FIELD);
  }
  SetDlgItemTextA(dialog, ID_FOLDER, folder);

  main_dialog = dialog;
  show_control(dialog, ID_UNUSED_CHECK, SW_HIDE);
  set_status(dialog, empty_text);
  if (auto_mode) {
    // Unattended, only a completed run counts as done.
    exit_status = EXIT_GAVE_UP;
    PostMessageA(dialog, WM_COMMAND, ID_UNZIP, 0);
  }
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
}

// The meter takes the status line's place at the bottom of the dialog.
static void show_meter(HWND dialog, HWND meter) {
  show_control(dialog, ID_STATUS, SW_HIDE);
  extraction.meter_visible = TRUE;
  ShowWindow(meter, SW_SHOW);
}

static void stop_meter_timer(HWND dialog) {
  if (meter_timer) KillTimer(dialog, METER_TIMER);
  meter_timer = 0;
}

static void repaint(HWND dialog) {
  InvalidateRect(dialog, nullptr, FALSE);
  UpdateWindow(dialog);
}

// A small archive shows its meter only when the run is still young at the timer's first tick,
// so that a quick run never flashes it; a large or spanned one shows it from the start.
static void start_meter(HWND dialog) {
  extraction.meter_visible = FALSE;
  HWND meter = GetDlgItem(dialog, ID_METER);
  if (!meter) return;
  SendMessageA(meter, METER_SETPOS, 0, 0);
  SendMessageA(meter, METER_SETRANGE, 100, 0);
  meter_timer = 0;
  if (stub_config.end_record_offset < SMALL_ARCHIVE_LIMIT && !(stub_config.options & OPT_SPANNED))
    meter_timer = SetTimer(dialog, METER_TIMER, METER_TIMER_DELAY, nullptr);
  if (!meter_timer) show_meter(dialog, meter);
}

static void run_extraction(HWND dialog) {
  start_meter(dialog);
  extraction.bytes_out_total = 0;
  extraction.bytes_out_reported = 0;
  extraction.files_extracted = 0;
  int result = extract_archive();

  stop_meter_timer(dialog);
  SendDlgItemMessageA(dialog, ID_METER, METER_SETPOS, 100, 0);
  repaint(dialog);
  if (extraction.meter_visible) {
    show_control(dialog, ID_METER, SW_HIDE);
    show_control(dialog, ID_STATUS, SW_SHOW);
  }
  repaint(dialog);
  set_status(dialog, empty_text);
  if (result) {
    set_status(dialog, catalog_text(13));
    EndDialog(dialog, 1);
    return;
  }
  exit_status = EXIT_DONE;
  wsprintfA(message_buffer, catalog_text(21), extraction.files_extracted);
  set_status(dialog, message_buffer);
  if (auto_mode) {
    PostMessageA(dialog, WM_COMMAND, ID_CLOSE, 0);
  } else {
    show_box(message_buffer, MB_OK);
  }
}

// Close stays the default button from the first Unzip on, so that Enter after a run closes.
static BOOL unzip(HWND dialog) {
  SendMessageA(dialog, DM_SETDEFID, ID_CLOSE, 0);
  SendDlgItemMessageA(dialog, ID_UNZIP, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, ID_CLOSE, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  HWND unzip_button = GetDlgItem(dialog, ID_UNZIP);
  // A disabled control loses the focus, and with none the keys come to the dialog as system
  // keys, which ask nothing: after a click on Unzip no key could stop the run. Close takes it.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, ID_CLOSE)), TRUE);
  EnableWindow(unzip_button, FALSE);
  extraction.overwrite_without_prompt =
      static_cast<BOOL>(SendDlgItemMessageA(dialog, ID_OVERWRITE, BM_GETCHECK, 0, 0));
  char* folder = extraction.target_folder;
  GetDlgItemTextA(dialog, ID_FOLDER, folder, PATH_FIELD);
  if (!folder[0]) {
    show_box(catalog_text(17), MB_ICONERROR);
  } else if (has_unsupported_chars(folder)) {
    show_box(unsupported_folder_text, MB_ICONERROR);
  } else {
    set_status(dialog, empty_text);
    if (!ask_password(dialog)) {
      EnableWindow(unzip_button, TRUE);
      return TRUE;
    }
    run_extraction(dialog);
  }
  EnableWindow(unzip_button, TRUE);
  return FALSE;
}

// The first tick with no box in front decides, once, whether the meter comes up.
static void meter_tick(HWND dialog, WPARAM id) {
  if (id != METER_TIMER || GetLastActivePopup(dialog) != dialog) return;
  stop_meter_timer(dialog);
  HWND meter = GetDlgItem(dialog, ID_METER);
  if (meter && extraction.extracting &&
      extraction.bytes_out_total < stub_config.total_uncompressed / 3) {
    show_meter(dialog, meter);
    InvalidateRect(meter, nullptr, FALSE);
  }
}

void show_help() {
  // The name is never shortened here, so the text can pass the shared message buffer's size.
  char help[HELP_TEXT_SIZE];
  wsprintfA(help, catalog_text(38), file_name_part(extraction.archive_path));
  show_box(help, MB_OK);
}

static BOOL command(HWND dialog, WPARAM id) {
  switch (id) {
    case ID_UNZIP:
      return unzip(dialog);
    case ID_CLOSE:
      EndDialog(dialog, 1);
      return TRUE;
    case ID_HELP:
      show_help();
      break;
    case ID_ABOUT:
      show_box(catalog_text(43), MB_OK);
      break;
    case ID_RUN_ARCHIVER:
      if (run_archiver()) EndDialog(dialog, 1);
      break;
    case ID_BROWSE:
      browse_for_folder(dialog);
      break;
  }
  return FALSE;
}

intptr_t CALLBACK main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      initialise(dialog);
      return TRUE;
    case WM_SETFONT:
      if (substitute_font) {
        send_substitute_font(dialog, ID_INTRODUCTION);
        send_substitute_font(dialog, ID_STATUS);
      }
      return FALSE;
    case WM_COMMAND:
      return command(dialog, wparam);
    case WM_TIMER:
      meter_tick(dialog, wparam);
      return FALSE;
    default:
      return FALSE;
  }
}
