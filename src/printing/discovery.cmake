# Printer discovery: the print queues as printer records, USB presence and
# network reachability probes.
# ICU lower-cases device names the same way under every locale.
pkg_check_modules(TAMVO_ICU REQUIRED IMPORTED_TARGET GLOBAL icu-uc)

add_library(tamvo_printing_discovery STATIC
  child_process.cc
  cups_printers.cc
  device_uri.cc
  dnssd.cc
  ioreg.cc
  lpstat.cc
  percent_decode.cc
  presence.cc
  probe_pool.cc
  probes.cc
  raw_printer.cc
  reachability.cc
  run_command.cc
  text_rules.cc
  tool_path.cc
  usb_match.cc
)
target_include_directories(tamvo_printing_discovery PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tamvo_printing_discovery PUBLIC tamvo_core PRIVATE PkgConfig::TAMVO_ICU)

# Scripted stand-ins of the system tools, for tests.
add_library(tamvo_printing_test_support STATIC loopback_listener.cc scripted_tools.cc)
target_include_directories(tamvo_printing_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tamvo_printing_test_support PUBLIC Threads::Threads)

add_executable(printing_discovery_tests
  cups_printers_test.cc
  device_uri_test.cc
  dnssd_test.cc
  ioreg_test.cc
  lpstat_test.cc
  percent_decode_test.cc
  presence_test.cc
  probe_channel_test.cc
  probe_pool_test.cc
  probes_test.cc
  raw_printer_test.cc
  reachability_test.cc
  run_command_test.cc
  text_rules_test.cc
  usb_match_test.cc
)
target_link_libraries(printing_discovery_tests PRIVATE
  tamvo_printing_discovery tamvo_printing_test_support GTest::gtest_main)
gtest_discover_tests(printing_discovery_tests)

# Fuzz targets for the readers (clang's libFuzzer); see scripts/fuzz.sh.
if(TAMVO_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(tamvo_printing_discovery PRIVATE -fsanitize=fuzzer-no-link)
    add_subdirectory(fuzz)
  else()
    message(WARNING "TAMVO_FUZZ needs clang; the printing fuzz targets are left out")
  endif()
endif()
