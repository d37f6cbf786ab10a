// Writing an entry's output: the buffer's flush with CRC, progress and the message pump, the
// file's time, the status line, and the read-error report.
#include "extract/output.h"

#include "extract/extraction_state.h"
#include "extract/paths.h"
#include "extract/web_mark.h"
#include "inflate/crc32.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "ui/main_dialog.h"
#include "ui/message_pump.h"
#include "ui/meter.h"

static const char read_error_code_format[] = " <%d>";

enum { PROGRESS_STEP = 0x10000, PATH_IN_MESSAGE = 263 };

void fatal_with_path(int message, const char* path) {
  // The longest message with a path still leaves room for this much of the path.
  char cut[PATH_IN_MESSAGE + 1];
  lstrcpynA(cut, path, sizeof cut);
  wsprintfA(message_buffer, catalog_text(message), cut);
  fatal_message(message_buffer);
}

void report_read_error(int code) {
  wsprintfA(message_buffer, catalog_text(36), extraction.archive_path);
  wsprintfA(message_buffer + lstrlenA(message_buffer), read_error_code_format, code);
  fatal_message(message_buffer);
}

void create_output_file() {
  lstrcpynA(extraction.display_path, extraction.entry_path, DISPLAY_PATH_SIZE);
  HFILE file = _lcreat(extraction.entry_path, 0);
  if (file == HFILE_ERROR) fatal_with_path(28, extraction.display_path);
  extraction.output_file = file;
  pass_on_web_mark();
}

DWORD progress_percent(DWORD done, DWORD total) {
  // A block without a total has nothing to measure against: call it done.
  if (!total) return 100;
  // done * 100 / total without a 64-bit division, which would bring in the compiler's helpers:
  // the 39-bit product is divided one bit at a time. The remainder stays below total, so its
  // doubling fits in 33 bits; quotient bits above 32 fall away as in the 32-bit result.
  unsigned long long product = static_cast<unsigned long long>(done) * 100;
  unsigned long long remainder = 0;
  DWORD quotient = 0;
  for (int bit = 38; bit >= 0; bit--) {
    remainder = (remainder << 1) | ((product >> bit) & 1);
    quotient <<= 1;
    if (remainder >= total) {
      remainder -= total;
      quotient |= 1;
    }
  }
  return quotient;
}

void report_progress() {
  if (extraction.meter_visible) {
    DWORD percent = progress_percent(extraction.bytes_out_total, stub_config.total_uncompressed);
    SendDlgItemMessageA(main_dialog, ID_METER, METER_SETPOS, static_cast<WORD>(percent), 0);
  }
  InvalidateRect(GetDlgItem(main_dialog, ID_METER), nullptr, FALSE);
  UpdateWindow(main_dialog);
}

void check_write(UINT written) {
  if (written == static_cast<UINT>(HFILE_ERROR) ||
      written != static_cast<UINT>(extraction.output_count)) {
    fatal_with_path(35, extraction.display_path);
  }
  if (pump_messages()) abort_extraction();
}

void report_bad_crc(DWORD computed) {
  wsprintfA(message_buffer, catalog_text(30), extraction.display_path, computed,
            extraction.entry_header.crc32);
  fatal_message(message_buffer);
}

void write_output() {
  DWORD count = static_cast<DWORD>(extraction.output_count);
  const BYTE* data = take_waiting_output();
  crc_accumulate(data, count);
  // More output than the header declared is a damaged entry, whatever its CRC would say at the
  // end: the run stops before the excess is written, so that a small entry can never fill the
  // disk. The CRC shown is that of the data so far.
  if (count > extraction.entry_header.uncompressed_left) report_bad_crc(~extraction.running_crc);
  extraction.entry_header.uncompressed_left -= count;
  check_write(
      _lwrite(extraction.output_file, reinterpret_cast<LPCSTR>(data), static_cast<UINT>(count)));
}

void flush_output() {
  if (extraction.memory_mode) {
    extraction.output_count = 0;
    return;
  }
  extraction.bytes_out_total += static_cast<DWORD>(extraction.output_count);
  if (extraction.bytes_out_total >= extraction.bytes_out_reported + PROGRESS_STEP) {
    extraction.bytes_out_reported = extraction.bytes_out_total;
    report_progress();
  }
  write_output();
  extraction.output_cursor = extraction.output_buffer;
  extraction.output_count = 0;
}

// Fields outside their range are brought to the nearest valid value, one by one.
static WORD clamp_field(WORD value, int shift, WORD mask, WORD low, WORD high) {
  WORD field = static_cast<WORD>((value >> shift) & mask);
  WORD clamped = field < low ? low : field > high ? high : field;
  return static_cast<WORD>((value & ~(mask << shift)) | (clamped << shift));
}

void set_entry_time() {
  WORD time = extraction.entry_header.mod_time;
  WORD date = extraction.entry_header.mod_date;
  time = clamp_field(time, 0, 0x1F, 0, 29);   // seconds / 2
  time = clamp_field(time, 5, 0x3F, 0, 59);   // minutes
  time = clamp_field(time, 11, 0x1F, 0, 23);  // hours
  date = clamp_field(date, 0, 0x1F, 1, 31);   // day
  date = clamp_field(date, 5, 0x0F, 1, 12);   // month
  FILETIME local, universal;
  // A clamped date may still not exist (31 February): the file then keeps the time it was
  // written at.
  if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &universal)) {
    return;
  }
  HANDLE file = reinterpret_cast<HANDLE>(static_cast<intptr_t>(extraction.output_file));
  SetFileTime(file, &universal, &universal, &universal);
}

void format_unzip_status(char* buffer) {
  // An entry's name part is at most 200 bytes; cut anything longer so the text fits its buffer.
  char name[MAX_ENTRY_NAME + 1];
  lstrcpynA(name, file_name_part(extraction.display_path), sizeof name);
  wsprintfA(buffer, catalog_text(34), name);
}

void show_unzip_status() {
  char text[STATUS_TEXT_SIZE];
  format_unzip_status(text);
  if (extraction.meter_visible) return;
  SetDlgItemTextA(main_dialog, ID_STATUS, text);
  InvalidateRect(GetDlgItem(main_dialog, ID_STATUS), nullptr, FALSE);
}
