// The program's spine: prepare the environment, run every start-up check in its order, show the
// main dialog until the user closes it, and tear down.
#include "extract/extraction_state.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "resources/catalog_data.h"
#include "startup/catalog.h"
#include "startup/command_line.h"
#include "startup/prepare_archive.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

static AbortPoint startup_abort;

static const char shell_library_name[] = "Shell32.dll";
static const char kernel_library_name[] = "kernel32.dll";
static const char set_dll_directories_name[] = "SetDefaultDllDirectories";
static const char browse_for_folder_name[] = "SHBrowseForFolder";
static const char get_malloc_name[] = "SHGetMalloc";
static const char get_path_from_id_list_name[] = "SHGetPathFromIDList";
static const char info_switch[] = "-info";

enum { MODULE_PATH_BUFFER = 512, MAIN_TEMPLATE_BLOCK = 1024 };

typedef BOOL(WINAPI* SetDllDirectoriesProc)(DWORD flags);

// The program often runs from a downloads folder, which start-up also makes the current folder:
// a DLL planted there must never be loaded in place of a system one. Windows versions that know
// SetDefaultDllDirectories are told to search the system folder only.
static void restrict_dll_search() {
  HMODULE kernel = GetModuleHandleA(kernel_library_name);
  if (!kernel) return;
  SetDllDirectoriesProc restrict_search = reinterpret_cast<SetDllDirectoriesProc>(
      reinterpret_cast<void*>(GetProcAddress(kernel, set_dll_directories_name)));
  if (restrict_search) restrict_search(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Shell32.dll by its full path in the system folder, for the same reason.
static void load_shell_library() {
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  if (path[n - 1] != '\\') path[n++] = '\\';
  lstrcpyA(path + n, shell_library_name);
  shell_library = LoadLibraryA(path);
  if (!shell_library) return;
  shell_entry_points.browse_for_folder = GetProcAddress(shell_library, browse_for_folder_name);
  shell_entry_points.get_malloc = GetProcAddress(shell_library, get_malloc_name);
  shell_entry_points.get_path_from_id_list =
      GetProcAddress(shell_library, get_path_from_id_list_name);
}

static void create_substitute_font() {
  UINT code_page = GetACP();
  if (code_page != 874 && code_page != 932 && code_page != 936 && code_page != 949 &&
      code_page != 950)
    return;
  LOGFONTA font;
  __builtin_memset(&font, 0, sizeof font);
  font.lfHeight = 14;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_LH_ANGLES | CLIP_STROKE_PRECIS;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
  lstrcpyA(font.lfFaceName, "Helv");
  substitute_font = CreateFontIndirectA(&font);
}

// The program's own folder becomes the current folder; a program in a drive's root folder
// leaves the bare drive ("C:").
static void enter_program_folder() {
  char path[MODULE_PATH_BUFFER];
  if (!GetModuleFileNameA(nullptr, path, MODULE_PATH_BUFFER)) return;
  char* last = nullptr;
  for (char* p = path; *p; p++) {
    if (*p == '\\') last = p;
  }
  if (!last) return;
  *last = 0;
  SetCurrentDirectoryA(path);
}

void use_long_file_name(char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  char* last = path;
  for (char* p = path; *p; p++) {
    if (*p == '\\' || *p == '/') last = p + 1;
  }
  // The path's field holds 261 bytes; a long name that would not fit keeps the form it had.
  int room = PATH_FIELD - static_cast<int>(last - path);
  if (lstrlenA(found.cFileName) < room) lstrcpyA(last, found.cFileName);
  FindClose(search);
}

// A Windows 95 family system older than 4 ends the program; NT 3.x runs without the browser.
static BOOL windows_version_accepted(DWORD version) {
  DWORD major = version & 0xFF;
  new_shell = FALSE;
  if (version & 0x80000000u) {
    if (major < 4) {
      show_box(catalog_text(10), MB_OK);
      return FALSE;
    }
    new_shell = TRUE;
  } else {
    new_shell = major >= 4;
  }
  return TRUE;
}

// The builder's optional question before anything else is shown; false when it is declined.
static BOOL prompt_accepted() {
  if (!prompt_text) return TRUE;
  DWORD options = stub_config.options;
  const char* caption = (options & OPT_CAPTION) && caption_text[0] ? caption_text : program_caption;
  UINT type = MB_OK;
  if (options & OPT_PROMPT_CHOICE) type = (options & OPT_PROMPT_OK_CANCEL) ? MB_OKCANCEL : MB_YESNO;
  int answer = MessageBoxA(nullptr, prompt_text, caption, type | MB_TASKMODAL);
  if (answer == IDNO || answer == IDCANCEL) return FALSE;
  LocalFree(prompt_text);
  prompt_text = nullptr;
  return TRUE;
}

// Without room for the dialog, or when it cannot be made, nothing can be unzipped: that ends
// the program as a failure.
static void run_main_dialog() {
  exit_status = EXIT_FATAL;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, MAIN_TEMPLATE_BLOCK);
  if (!block) return;
  void* dialog_template = GlobalLock(block);
  if (dialog_template) {
    __builtin_memcpy(dialog_template, catalog_text(CATALOG_TEMPLATE_ENTRY), MAIN_TEMPLATE_BLOCK);
    exit_status = EXIT_DONE;
    if (DialogBoxIndirectParamA(program_instance, static_cast<LPCDLGTEMPLATEA>(dialog_template),
                                nullptr, main_dialog_proc, 0) == -1)
      exit_status = EXIT_FATAL;
    GlobalUnlock(block);
  }
  GlobalFree(block);
}

static void tear_down() {
  release_archive_resources();
  release_text_blocks();
  release_catalog();
  if (shell_library) FreeLibrary(shell_library);
  shell_library = nullptr;
}

// Every return gives the exit status: EXIT_DONE, EXIT_GAVE_UP or EXIT_FATAL.
int program_main(HINSTANCE instance, HINSTANCE, LPSTR command_tail, int) {
  exit_status = EXIT_DONE;
  restrict_dll_search();
  create_substitute_font();
  wait_cursor = LoadCursorA(nullptr, IDC_WAIT);
  arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);
  enter_program_folder();
  program_instance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  DWORD version = GetVersion();
  load_shell_library();

  if (!allocate_text_blocks()) {
    // No abort point yet: a start-up failure like any other, with the one text there is.
    MessageBoxA(nullptr, header_corrupt_text, program_caption, MB_ICONERROR);
    return EXIT_FATAL;
  }

  GetModuleFileNameA(nullptr, extraction.archive_path, PATH_FIELD);
  use_long_file_name(extraction.archive_path);

  abort_point_in_force = &startup_abort;
  if (PLATFORM_SETJMP(startup_abort.buffer) != 0) return exit_status;

  prepare_archive();
  if (!check_entry_point()) {
    show_box(catalog_text(39), MB_ICONERROR);
    return EXIT_FATAL;
  }
  if (has_info_request(command_tail, info_switch)) {
    MessageBoxA(nullptr, info_text, program_caption, MB_OK);
    return EXIT_DONE;
  }
  if (!windows_version_accepted(version)) return EXIT_FATAL;
  if (stub_config.completion_mark == 0) {
    show_box(catalog_text(0), MB_ICONERROR);
    return EXIT_FATAL;
  }

  extraction.overwrite_without_prompt = (stub_config.options & OPT_OVERWRITE) ? 1 : 0;
  extraction.entry_encrypted = (stub_config.options & OPT_ENCRYPTED) ? 1 : 0;
  register_meter_class(program_instance);
  if (!prompt_accepted()) return EXIT_GAVE_UP;
  if (stub_config.options & OPT_AUTO) auto_mode = TRUE;
  parse_auto_option(command_tail);

  run_main_dialog();
  tear_down();
  return exit_status;
}
