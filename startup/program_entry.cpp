// The process entry: cut the program's own name off the command line and run the program.
#include "platform/win32.h"
#include "startup/command_line.h"
#include "startup/program_state.h"

extern "C" void program_entry() {
  LPSTR tail = command_line_tail(GetCommandLineA());
  ExitProcess(static_cast<UINT>(program_main(GetModuleHandleA(nullptr), nullptr, tail, 0)));
}
