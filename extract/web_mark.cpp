// The zone stream of the program's own file, read once per run and copied to each output file.
#include "extract/web_mark.h"

#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/paths.h"

enum { WEB_MARK_SIZE = 4096, STREAM_PATH_SIZE = ENTRY_PATH_SIZE + 17 };

static const char zone_stream[] = ":Zone.Identifier";
static char web_mark[WEB_MARK_SIZE];
static UINT web_mark_length;

// "X:\" or "\\server\share\" of the target folder; none for a relative one, which lies on the
// current folder's volume.
static const char* target_volume_root(char* root) {
  lstrcpyA(root, extraction.target_folder);
  if (root[1] == ':') {
    root[2] = '\\';
    root[3] = 0;
    return root;
  }
  if (root[0] != '\\' || root[1] != '\\') return nullptr;
  int separators = 4;
  for (char* p = root; *p; p++) {
    if ((*p == '\\' || *p == '/') && --separators == 0) {
      p[1] = 0;
      return root;
    }
  }
  append_separator(root);
  return root;
}

static void stream_path(char* path, const char* file) {
  lstrcpyA(path, file);
  lstrcatA(path, zone_stream);
}

void read_web_mark() {
  web_mark_length = 0;
  char path[STREAM_PATH_SIZE];
  DWORD flags;
  if (!GetVolumeInformationA(target_volume_root(path), nullptr, 0, nullptr, nullptr, &flags,
                             nullptr, 0) ||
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
