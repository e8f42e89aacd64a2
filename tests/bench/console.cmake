# The console's responsiveness: time from Cancel to idle, and the longest
# the GUI thread's event loop stays away while a million rows are fetched
# and shown.
add_executable(console_bench ${CMAKE_CURRENT_LIST_DIR}/console_bench.cpp)
target_link_libraries(console_bench PRIVATE tessaly_gui tessaly_warnings)
