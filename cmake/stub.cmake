# The stub: a PE32 i386 GUI program without C or C++ runtime, as small as it can be.

set(SFX_STUB_COMPILE_FLAGS
  -Os                               # size before speed: the stub travels inside every archive
  -fno-exceptions                   # no unwinding tables or handlers; errors use the abort point
  -fno-rtti                         # no type information objects
  -fno-asynchronous-unwind-tables   # no .eh_frame, nothing walks the stack
  -fno-stack-protector              # the canary needs the C runtime
  -fno-threadsafe-statics           # one thread; guards would need the C++ runtime
  -ffunction-sections               # one section a function, so unused ones can be dropped
  # No -fdata-sections: for PE targets it puts zero-filled variables into .data, where their
  # zeros would take room in the file, instead of .bss.
  -fno-ident                        # no compiler banner in the image
  -Wall -Wextra
)

set(SFX_STUB_LINK_FLAGS
  -nostdlib                         # no C runtime start-up, no libstdc++: our own entry point
  -Wl,-e,_program_entry             # the process starts in program_entry
  -Wl,--subsystem,windows           # a GUI program: no console window
  -Wl,--gc-sections                 # drop every section that nothing reaches
  -Wl,--disable-dynamicbase         # a fixed base: no relocation table to carry
  -Wl,--disable-reloc-section       # and so no .reloc section
  -Wl,--no-insert-timestamp         # the same sources give the same bytes
  -Wl,-Map,${CMAKE_BINARY_DIR}/sfxstub.map  # where every byte went, for size work
  -s                                # no symbol table appended after the sections
)

# Only the system libraries the stub names, not the toolchain's default list.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_C_STANDARD_LIBRARIES "")

add_executable(sfxstub WIN32 ${SFX_LOGIC_SOURCES} ${SFX_STUB_SOURCES})
target_include_directories(sfxstub PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(sfxstub PRIVATE ${SFX_STUB_COMPILE_FLAGS})
target_link_options(sfxstub PRIVATE ${SFX_STUB_LINK_FLAGS})
# libgcc supplies the 64-bit arithmetic helpers that i386 code may call.
target_link_libraries(sfxstub PRIVATE kernel32 user32 gdi32 advapi32 gcc)
set_target_properties(sfxstub PROPERTIES CXX_STANDARD 17)

add_custom_command(TARGET sfxstub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:sfxstub> -P ${CMAKE_SOURCE_DIR}/cmake/print_size.cmake
  VERBATIM)
