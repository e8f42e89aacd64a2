# The objects pane and the catalog under it: listing thousands of tables,
# a very wide table, the filter box on every key; see catalog_bench.cpp.
add_executable(catalog_bench ${CMAKE_CURRENT_LIST_DIR}/catalog_bench.cpp)
target_link_libraries(catalog_bench PRIVATE tessaly_gui tessaly_warnings)

# The editor's completion list after "x." on a 1,000-column table with its
# columns cached; see completion_bench.cpp.
add_executable(completion_bench ${CMAKE_CURRENT_LIST_DIR}/completion_bench.cpp)
target_link_libraries(completion_bench PRIVATE tessaly_gui tessaly_warnings)
