# The Windows programs of the end-to-end tests, built beside the stub by the mingw build.
# The driver works a self-extractor's windows under Wine; the box program proves the rig; the
# record program stands in for the full archiver and records how it was started.
# Test tools, not shipped: they use the normal mingw runtime, linked in statically so that the
# Wine prefix needs no runtime DLLs.
set(SFX_E2E_SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)

add_executable(e2e_driver
  ${SFX_E2E_SOURCE_DIR}/driver/driver.cpp
  ${SFX_E2E_SOURCE_DIR}/driver/snapshot.cpp)
add_executable(e2e_box_program WIN32 ${SFX_E2E_SOURCE_DIR}/box_program.cpp)
add_executable(e2e_record_program WIN32 ${SFX_E2E_SOURCE_DIR}/record_program.cpp)

foreach(tool e2e_driver e2e_box_program e2e_record_program)
  target_include_directories(${tool} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${tool} PRIVATE -Wall -Wextra)
  target_link_options(${tool} PRIVATE -static -s)
  # The stub's build empties the default system libraries, so they are named here.
  target_link_libraries(${tool} PRIVATE user32 gdi32 kernel32)
endforeach()
