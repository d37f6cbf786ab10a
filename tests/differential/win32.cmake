# The table of platform calls as a Win32 program, run under Wine by the differential test, and
# the program that prints Windows' own code page conversions for the host's tables to be checked
# against. Test tools, not shipped: the normal mingw runtime, linked in statically.
add_executable(platform_calls ${CMAKE_SOURCE_DIR}/tests/differential/platform_calls.cpp)
add_executable(code_page_conversions ${CMAKE_SOURCE_DIR}/tests/differential/code_page_conversions.cpp)
foreach(tool platform_calls code_page_conversions)
  target_include_directories(${tool} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${tool} PRIVATE -Wall -Wextra)
  target_link_options(${tool} PRIVATE -static -s)
  target_link_libraries(${tool} PRIVATE user32 kernel32)
endforeach()
