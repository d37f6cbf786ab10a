# The table of platform calls as a Win32 program, run under Wine by the differential test. A test
# tool, not shipped: the normal mingw runtime, linked in statically.
add_executable(platform_calls ${CMAKE_SOURCE_DIR}/tests/differential/platform_calls.cpp)
target_include_directories(platform_calls PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(platform_calls PRIVATE -Wall -Wextra)
target_link_options(platform_calls PRIVATE -static -s)
target_link_libraries(platform_calls PRIVATE user32 kernel32)
