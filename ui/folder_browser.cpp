// Browse: the shell's folder browser, reached through the entry points start-up looked up.
#include "extract/extraction_state.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "ui/folder_browser.h"
#include "ui/main_dialog.h"

typedef LPITEMIDLIST(WINAPI* BrowseForFolderProc)(BROWSEINFOA* info);
typedef HRESULT(WINAPI* GetMallocProc)(IMalloc** allocator);
typedef BOOL(WINAPI* GetPathFromIdListProc)(LPCITEMIDLIST list, LPSTR path);

// The entry points are kept as the untyped addresses GetProcAddress gives.
template <typename Proc>
static Proc typed(FARPROC entry_point) {
  // Nothing checks the cast, so the caller must name the type that belongs to the entry point.
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(entry_point));
}

void browse_for_folder(HWND dialog) {
  IMalloc* allocator;
  // The allocator is fetched first because the list returned later has to be freed through it.
  if (typed<GetMallocProc>(shell_entry_points.get_malloc)(&allocator) < 0) return;
  char display_name[MAX_PATH];
  BROWSEINFOA info;
  // Zeroed fields mean no callback and the desktop as root.
  __builtin_memset(&info, 0, sizeof info);
  info.hwndOwner = dialog;
  info.pszDisplayName = display_name;
  info.lpszTitle = catalog_text(48);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  LPITEMIDLIST list = typed<BrowseForFolderProc>(shell_entry_points.browse_for_folder)(&info);
  // Null after Cancel, which leaves the folder and its field as they were.
  if (list) {
    // Writes straight into the target folder, which must hold MAX_PATH characters.
    if (typed<GetPathFromIdListProc>(shell_entry_points.get_path_from_id_list)(
            list, extraction.target_folder))
      SetDlgItemTextA(dialog, ID_FOLDER, extraction.target_folder);
    // Freed whether or not the list gave a path.
    allocator->Free(list);
  }
  allocator->Release();
}
