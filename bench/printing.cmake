# The printing commands on the test CUPS scheduler:
#   xvfb-run -a <build>/bin/printing_print_page_bench   "print_page" call to null answer, median of 20
#   <build>/bin/printing_watcher_bench [seconds]         the watcher's CPU share over 60 s, 10 queues
#   <build>/bin/printing_printers_bench [calls]         2,000 "printers" calls in flight: time, peak threads
#                                                       and children, 5 queues, 1,024 open files
add_executable(printing_print_page_bench ${CMAKE_CURRENT_LIST_DIR}/printing_print_page_bench.cc)
target_include_directories(printing_print_page_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(printing_print_page_bench PRIVATE
  tamvo_printing_commands tamvo_print_run tamvo_test_cups benchmark::benchmark)

add_executable(printing_watcher_bench ${CMAKE_CURRENT_LIST_DIR}/printing_watcher_bench.cc)
target_include_directories(printing_watcher_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(printing_watcher_bench PRIVATE
  tamvo_printing_commands tamvo_test_cups tamvo_printing_test_support PkgConfig::GLIB)

add_executable(printing_printers_bench ${CMAKE_CURRENT_LIST_DIR}/printing_printers_bench.cc)
target_link_libraries(printing_printers_bench PRIVATE tamvo_printing_commands tamvo_test_cups tamvo_printing_test_support)
