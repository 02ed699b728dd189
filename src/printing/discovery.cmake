# Printer discovery: the print queues as printer records, USB presence and
# network reachability probes.
add_library(tamvo_printing_discovery STATIC
  child_process.cc
  cups_printers.cc
  device_uri.cc
  lpstat.cc
  percent_decode.cc
  raw_printer.cc
  run_command.cc
  text_rules.cc
  tool_path.cc
)
target_include_directories(tamvo_printing_discovery PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tamvo_printing_discovery PUBLIC tamvo_platform_core)

# Scripted stand-ins of the system tools, for tests.
add_library(tamvo_printing_test_support STATIC scripted_tools.cc)
target_include_directories(tamvo_printing_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src)

add_executable(printing_discovery_tests
  cups_printers_test.cc
  device_uri_test.cc
  lpstat_test.cc
  percent_decode_test.cc
  raw_printer_test.cc
  run_command_test.cc
  text_rules_test.cc
)
target_link_libraries(printing_discovery_tests PRIVATE
  tamvo_printing_discovery tamvo_printing_test_support GTest::gtest_main)
gtest_discover_tests(printing_discovery_tests)
