// The process entry of the stub.
#include "platform/win32.h"

#include "extract/extraction_state.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "startup/stub_config_block.h"

// Until the extraction engine exists, the decoder's input ends at once and its output goes
// nowhere; they keep the decoder linked into the stub.
int fill_input() {
  extraction.input_avail = 0;
  return 0;
}

void flush_output() {
  extraction.output_count = 0;
}

// The start-up sequence is still to come: the entry only keeps the decoder and the CRC in the
// image, through a reference the optimiser cannot see through, and ends the process.
extern "C" void program_entry() {
  static void* volatile keep[] = {
      reinterpret_cast<void*>(&decode_stream), reinterpret_cast<void*>(&decode_into_memory),
      reinterpret_cast<void*>(&build_crc_table), reinterpret_cast<void*>(&crc_accumulate),
      const_cast<StubConfig*>(&stub_config)};
  void* volatile* kept = keep;
  ExitProcess(kept[0] ? 0 : 1);
}
