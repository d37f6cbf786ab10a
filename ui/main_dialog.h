// The main dialog, owner of every message box once it exists.
#pragma once

#include "platform/win32.h"

// The template's controls.
enum {
  ID_UNZIP = 1,
  ID_CLOSE = 2,
  ID_INTRODUCTION = 101,
  ID_OVERWRITE = 102,
  ID_HELP = 104,
  ID_FOLDER = 106,
  ID_STATUS = 109,
  ID_UNUSED_CHECK = 111,
  ID_ABOUT = 112,
  ID_RUN_ARCHIVER = 113,
  ID_BROWSE = 115,
  ID_METER = 201
};

enum {
  METER_TIMER = 69,
  METER_TIMER_DELAY = 500,  // ms
  // Below this end-record offset an archive is small: the meter waits for the timer.
  SMALL_ARCHIVE_LIMIT = 0x80000,
  LONGEST_NAME_IN_INTRODUCTION = 24,
  FOLDER_FIELD_LIMIT = 260,
  // Message 38 with the longest file name the program's path can have.
  HELP_TEXT_SIZE = 640
};

// None until the dialog's initialisation, so that earlier boxes have no owner.
extern HWND main_dialog;
// The running meter timer, or 0.
extern UINT_PTR meter_timer;

intptr_t CALLBACK main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void show_help();
