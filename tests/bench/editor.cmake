# The SQL editor's cost per key press: finding and marking the statement under
# the caret in a 10,000-line script.
find_package(benchmark REQUIRED)
add_executable(editor_bench ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(editor_bench PRIVATE tessaly_gui benchmark::benchmark tessaly_warnings)
