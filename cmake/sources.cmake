# The source lists that both builds share.

# The system's logic: built into the stub and, against the simulated desktop, into sfx_core.
set(SFX_LOGIC_SOURCES
  extract/extraction_state.cpp
  inflate/code_tables.cpp
  inflate/crc32.cpp
  inflate/inflate.cpp
  inflate/memory_mode.cpp
  resources/plain_texts.cpp
  startup/abort_point.cpp
  startup/stub_config_block.cpp
  ui/main_dialog.cpp
)

# Only in the stub: the process entry and what the absent C runtime would give.
set(SFX_STUB_SOURCES
  startup/program_entry.cpp
  platform/stub_runtime.cpp
)

# The simulated desktop.
set(SFX_HOST_PLATFORM_SOURCES
  platform/host/desktop.cpp
  platform/host/memory.cpp
  platform/host/message_box.cpp
)
