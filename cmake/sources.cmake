# The source lists that both builds share.

# The system's logic: built into the stub and, against the simulated desktop, into sfx_core.
set(SFX_LOGIC_SOURCES
  extract/decryption.cpp
  extract/entry.cpp
  extract/extraction_state.cpp
  extract/input.cpp
  extract/output.cpp
  extract/output_path.cpp
  extract/overwrite.cpp
  extract/paths.cpp
  extract/spanned_disks.cpp
  extract/walker.cpp
  extract/web_mark.cpp
  inflate/code_tables.cpp
  inflate/crc32.cpp
  inflate/inflate.cpp
  inflate/memory_mode.cpp
  resources/plain_texts.cpp
  startup/abort_point.cpp
  startup/catalog.cpp
  startup/command_line.cpp
  startup/prepare_archive.cpp
  startup/program_main.cpp
  startup/program_state.cpp
  startup/self_check.cpp
  startup/sfx_header.cpp
  startup/stub_config_block.cpp
  ui/archiver.cpp
  ui/centre_on_screen.cpp
  ui/default_folder.cpp
  ui/folder_browser.cpp
  ui/main_dialog.cpp
  ui/main_dialog_handle.cpp
  ui/message_pump.cpp
  ui/meter.cpp
  ui/meter_painting.cpp
  ui/password_dialog.cpp
)

# Only in the stub: the process entry and what the absent C runtime would give.
set(SFX_STUB_SOURCES
  startup/program_entry.cpp
  platform/stub_runtime.cpp
)

# Only on the host, where one process runs the program again and again.
set(SFX_HOST_LOGIC_SOURCES
  startup/program_rerun.cpp
)

# The simulated desktop.
set(SFX_HOST_PLATFORM_SOURCES
  platform/host/code_pages.cpp
  platform/host/ansi_names.cpp
  platform/host/name_matching.cpp
  platform/host/desktop.cpp
  platform/host/files.cpp
  platform/host/read_only.cpp
  platform/host/unwritten_output.cpp
  platform/host/streams.cpp
  platform/host/file_times.cpp
  platform/host/folder_listings.cpp
  platform/host/known_folders.cpp
  platform/host/descriptor_walk.cpp
  platform/host/event_ring.cpp
  platform/host/folders.cpp
  platform/host/paths.cpp
  platform/host/memory.cpp
  platform/host/message_box.cpp
  platform/host/observers.cpp
  platform/host/process.cpp
  platform/host/strings.cpp
  platform/host/text.cpp
  platform/host/controls.cpp
  platform/host/dialog_template.cpp
  platform/host/dialogs.cpp
  platform/host/dialog_items.cpp
  platform/host/gdi.cpp
  platform/host/input.cpp
  platform/host/windows.cpp
  platform/host/activation.cpp
  platform/host/geometry.cpp
  platform/host/message_queue.cpp
  platform/host/timers.cpp
  platform/host/visibility.cpp
  platform/host/registry.cpp
  platform/host/keyboard.cpp
  platform/host/launch.cpp
  platform/host/shell.cpp
)
