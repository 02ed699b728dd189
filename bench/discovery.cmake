# Printer discovery against the test CUPS scheduler, and the record maker.
#   <build>/bin/discovery_bench
add_executable(discovery_bench ${CMAKE_CURRENT_LIST_DIR}/discovery_bench.cc)
target_link_libraries(discovery_bench PRIVATE
  tamvo_printing_discovery tamvo_test_cups tamvo_printing_test_support benchmark::benchmark)
