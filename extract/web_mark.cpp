// The zone stream of the program's own file, read once per run and copied to each output file.
#include "extract/web_mark.h"

#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/paths.h"

enum { WEB_MARK_SIZE = 4096, STREAM_PATH_SIZE = ENTRY_PATH_SIZE + 17 };

static const char zone_stream[] = ":Zone.Identifier";
static char web_mark[WEB_MARK_SIZE];
static UINT web_mark_length;

// "X:\" or "\\server\share\" of the target folder.
static void target_volume_root(char* root) {
  lstrcpyA(root, extraction.target_folder);
  int separators = root[0] == '\\' && root[1] == '\\' ? 4 : 1;
  for (char* p = root; *p; p++) {
    if ((*p == '\\' || *p == '/') && --separators == 0) {
      p[1] = 0;
      return;
    }
  }
  append_separator(root);
}

static void stream_path(char* path, const char* file) {
  lstrcpyA(path, file);
  lstrcatA(path, zone_stream);
}

void read_web_mark() {
  web_mark_length = 0;
  char path[STREAM_PATH_SIZE];
  target_volume_root(path);
  DWORD flags;
  if (!GetVolumeInformationA(path, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      !(flags & FILE_NAMED_STREAMS)) {
    return;
  }
  stream_path(path, extraction.archive_path);
  HFILE mark = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
  if (mark == HFILE_ERROR) return;
  // A longer mark keeps its first part, where the zone is named.
  UINT length = _lread(mark, web_mark, WEB_MARK_SIZE);
  _lclose(mark);
  if (length != static_cast<UINT>(HFILE_ERROR)) web_mark_length = length;
}

void pass_on_web_mark() {
  if (!web_mark_length) return;
  char path[STREAM_PATH_SIZE];
  stream_path(path, extraction.entry_path);
  HFILE mark = _lcreat(path, 0);
  if (mark == HFILE_ERROR) return;
  _lwrite(mark, web_mark, web_mark_length);
  _lclose(mark);
}
