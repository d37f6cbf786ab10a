// A stand-in self-extractor that proves the e2e rig: a box or a dialog, answered by exit code.
// A message box exits with its answer; the dialog exits with what it finds in its controls.
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// A quote, a backslash and a byte above 127 (e acute in code page 1252) test the rig's
// escaping of texts; the line break makes it a two-line box.
const char kBoxText[] = "Unpack \"demo\" to C:\\Temp?\nCaf\xE9 files will be replaced.";

// An in-memory dialog template, as the self-extractor builds its own dialogs.
class DialogTemplate {
 public:
  DialogTemplate(const wchar_t* font, WORD point_size, short cx, short cy, WORD items) {
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT);
    dword(0);
    words({items, 10, 10, static_cast<WORD>(cx), static_cast<WORD>(cy)});
    words({0, 0, 0});  // no menu, the default class, and the title comes at run time
    word(point_size);
    text(font);
  }
  void item(WORD atom, DWORD style, short x, short y, short cx, short cy, WORD id,
            const wchar_t* label) {
    if (words_.size() % 2) word(0);  // items start on a DWORD boundary
    dword(WS_CHILD | WS_VISIBLE | style);
    dword(0);
    words({static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(cx), static_cast<WORD>(cy),
           id, 0xFFFF, atom});
    text(label);
    word(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void word(WORD w) { words_.push_back(w); }
  void words(std::initializer_list<WORD> list) { words_.insert(words_.end(), list); }
  void dword(DWORD d) { words({LOWORD(d), HIWORD(d)}); }
  void text(const wchar_t* s) {
    for (; *s; ++s) word(*s);
    word(0);
  }
  std::vector<WORD> words_;
};

const WORD kButton = 0x0080, kEdit = 0x0081;
const WORD kFolder = 106, kOverwrite = 102, kLater = 3;

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetWindowTextA(dialog, "Rig Dialog");
    SetDlgItemTextA(dialog, kFolder, "C:\\first");
    return TRUE;
  }
  if (message == WM_COMMAND && wparam == IDOK) {
    // What the rig typed and ticked comes back as the exit code.
    char folder[MAX_PATH] = "";
    GetDlgItemTextA(dialog, kFolder, folder, sizeof folder);
    bool ticked = IsDlgButtonChecked(dialog, kOverwrite) == BST_CHECKED;
    EndDialog(dialog, (ticked ? 100 : 0) + static_cast<INT_PTR>(std::strlen(folder)));
    return TRUE;
  }
  return FALSE;
}

int show_dialog() {
  DialogTemplate t(L"MS Shell Dlg", 8, 180, 60, 4);
  t.item(kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 6, 110, 12, kFolder, L"");
  t.item(kButton, BS_AUTOCHECKBOX | WS_TABSTOP, 6, 24, 110, 10, kOverwrite, L"&Overwrite");
  t.item(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 124, 6, 50, 14, IDOK, L"&Done");
  t.item(kButton, BS_PUSHBUTTON | WS_DISABLED, 124, 24, 50, 14, kLater, L"&Later");
  return static_cast<int>(
      DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.get(), nullptr, dialog_proc, 0));
}

}  // namespace

// The word on the command line chooses what is shown: "question" (the default), "error" and
// "plain" boxes, "dialog", or "quiet" for nothing at all and a long sleep, for the rig's own
// timeouts.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  if (std::strstr(command_line, "dialog")) return show_dialog();
  if (std::strstr(command_line, "quiet")) {
    Sleep(60000);
    return 99;
  }
  UINT type = MB_YESNO | MB_ICONQUESTION;
  if (std::strstr(command_line, "error")) type = MB_OK | MB_ICONERROR;
  if (std::strstr(command_line, "plain")) type = MB_OKCANCEL;
  return MessageBoxA(nullptr, kBoxText, "Rig Check", type);
}
