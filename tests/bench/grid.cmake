# The result grid's benchmark: after-open to painted, scrolling and resizing
# on a million rows, and the grid's memory beyond the result storage.
find_package(benchmark REQUIRED)
add_executable(grid_bench ${CMAKE_CURRENT_LIST_DIR}/grid_bench.cpp)
target_link_libraries(grid_bench PRIVATE tessaly_gui benchmark::benchmark tessaly_warnings)
