// The shell's folder browser on the simulated desktop: the browse call answers from the test's
// script, its item lists come from the shell's allocator, and the path conversion reads them back.
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

struct ShellState {
  std::deque<std::string> answers;  // folders to pick; an empty one cancels
  std::vector<desktop::Browse> browses;
  std::map<void*, SIZE_T> blocks;  // handed out by the allocator and not freed
  int references = 0;              // handed out by SHGetMalloc and AddRef, less Release
};

ShellState& shell() {
  static ShellState state;
  return state;
}

// The task allocator: one object for the process, whose blocks the desktop counts.
struct ShellAllocator : IMalloc {
  HRESULT WINAPI QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return static_cast<HRESULT>(0x80004002u);  // E_NOINTERFACE: nothing else is offered
  }
  // The allocator lives as long as the process: as under Wine, the counts it answers are fixed,
  // and only the desktop's own count shows whether each reference was given back.
  ULONG WINAPI AddRef() override {
    shell().references++;
    return 2;
  }
  ULONG WINAPI Release() override {
    shell().references--;
    return 1;
  }
  void* WINAPI Alloc(SIZE_T size) override {
    if (desktop::call_fails(desktop::Call::allocation)) return nullptr;
    void* block = new char[size ? size : 1];
    shell().blocks[block] = size;
    return block;
  }
  void* WINAPI Realloc(void* block, SIZE_T size) override {
    if (!block) return Alloc(size);
    if (!size) {
      Free(block);
      return nullptr;
    }
    auto it = shell().blocks.find(block);
    if (it == shell().blocks.end()) {
      desktop::complain("the shell's allocator was asked to resize a block it never gave");
      return nullptr;
    }
    void* bigger = Alloc(size);
    if (!bigger) return nullptr;
    std::memcpy(bigger, block, it->second < size ? it->second : size);
    Free(block);
    return bigger;
  }
  void WINAPI Free(void* block) override {
    if (!block) return;
    auto it = shell().blocks.find(block);
    if (it == shell().blocks.end()) {
      desktop::complain("the shell's allocator was asked to free a block it never gave");
      return;
    }
    delete[] static_cast<char*>(block);
    shell().blocks.erase(it);
  }
  SIZE_T WINAPI GetSize(void* block) override {
    auto it = shell().blocks.find(block);
    return it == shell().blocks.end() ? static_cast<SIZE_T>(-1) : it->second;
  }
  int WINAPI DidAlloc(void* block) override {
    if (!block) return -1;
    return shell().blocks.count(block) ? 1 : 0;
  }
  void WINAPI HeapMinimize() override {}
};

ShellAllocator allocator;

// The item list of a folder: one item holding the Windows path (in UTF-8, as the shell keeps it
// in Unicode) and its zero, then the end mark.
LPITEMIDLIST make_item_list(const std::string& folder) {
  SIZE_T item = 2 + folder.size() + 1;
  BYTE* bytes = static_cast<BYTE*>(allocator.Alloc(item + 2));
  if (!bytes) return nullptr;
  bytes[0] = static_cast<BYTE>(item);
  bytes[1] = static_cast<BYTE>(item >> 8);
  std::memcpy(bytes + 2, folder.c_str(), folder.size() + 1);
  bytes[item] = bytes[item + 1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(bytes);
}

std::string display_name(const std::string& folder) {
  std::string name = folder;
  while (name.size() > 3 && name.back() == '\\') name.pop_back();
  size_t cut = name.find_last_of('\\');
  if (cut == std::string::npos || cut + 1 == name.size()) return name;
  return name.substr(cut + 1);
}

}  // namespace

HRESULT WINAPI SHGetMalloc(LPMALLOC* result) {
  if (!result) return static_cast<HRESULT>(0x80070057u);  // E_INVALIDARG
  if (desktop::call_fails(desktop::Call::shell_allocator)) {
    *result = nullptr;
    return E_FAIL;
  }
  shell().references++;
  *result = &allocator;
  return S_OK;
}

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA info) {
  if (!info) {
    desktop::complain("SHBrowseForFolderA without its BROWSEINFO");
    return nullptr;
  }
  shell().browses.push_back(desktop::Browse{
      info->hwndOwner, info->pidlRoot != nullptr, info->pszDisplayName != nullptr,
      info->lpszTitle ? info->lpszTitle : "", info->ulFlags, info->lpfn != nullptr, info->lParam});
  if (shell().answers.empty()) {
    desktop::complain("a folder browser that no test expected; it was cancelled");
    return nullptr;
  }
  std::string folder = shell().answers.front();
  shell().answers.pop_front();
  if (folder.empty()) return nullptr;
  if (info->pszDisplayName) {
    std::string room;
    const std::string name(desktop::ansi_of_utf8(display_name(folder), room));
    std::strncpy(info->pszDisplayName, name.c_str(), MAX_PATH - 1);
    info->pszDisplayName[MAX_PATH - 1] = 0;
  }
  return make_item_list(folder);
}

BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path) {
  if (!path) return FALSE;
  // A failed conversion leaves an empty path, as under Wine.
  if (!list) {
    path[0] = 0;
    return FALSE;
  }
  void* block = const_cast<ITEMIDLIST*>(list);
  if (!shell().blocks.count(block)) {
    desktop::complain("SHGetPathFromIDListA got an item list that the browser never gave");
    path[0] = 0;
    return FALSE;
  }
  if (desktop::call_fails(desktop::Call::path_from_id_list)) {
    path[0] = 0;
    return FALSE;
  }
  std::string room;
  const std::string folder(
      desktop::ansi_of_utf8(reinterpret_cast<const char*>(list->mkid.abID), room));
  std::strncpy(path, folder.c_str(), MAX_PATH - 1);
  path[MAX_PATH - 1] = 0;
  return TRUE;
}

namespace desktop {

void reset_shell() {
  ShellState& s = shell();
  for (auto& block : s.blocks) delete[] static_cast<char*>(block.first);
  s = ShellState{};
}

void expect_browse(const std::string& windows_folder) {
  if (windows_folder.empty()) {
    complain("expect_browse needs a folder; expect_browse_cancel cancels");
    return;
  }
  shell().answers.push_back(utf8_text(windows_folder));
}

void expect_browse_cancel() {
  shell().answers.push_back("");
}

size_t browses_pending() {
  return shell().answers.size();
}

const std::vector<Browse>& browses() {
  return shell().browses;
}

size_t shell_blocks_live() {
  return shell().blocks.size();
}

int shell_allocator_references() {
  return shell().references;
}

}  // namespace desktop
