# The page commands of the printing bridge: the printer list and its JSON
# form, the watcher, "print_page" and the silent print job's decisions.
add_library(tamvo_printing_commands STATIC
  commands.cc
  paper.cc
  paper_choice.cc
  lookup_gate.cc
  print_job.cc
  print_page.cc
  printer_lookup.cc
  printer_watcher.cc
  printer_words.cc
  printers_answer.cc
  printers_json.cc
  shared_listing.cc
)
target_include_directories(tamvo_printing_commands PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tamvo_printing_commands PUBLIC tamvo_printing_discovery tamvo_core)

add_executable(printing_commands_tests
  paper_choice_test.cc
  paper_test.cc
  print_job_test.cc
  print_page_test.cc
  printer_lookup_test.cc
  printer_watcher_test.cc
  printers_answer_test.cc
  printers_json_test.cc
  shared_listing_test.cc
)
target_link_libraries(printing_commands_tests PRIVATE tamvo_printing_commands GTest::gtest_main)
gtest_discover_tests(printing_commands_tests)

# The list and the look-up on the test CUPS scheduler.
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/cups/CMakeLists.txt)
  add_executable(printing_commands_cups_tests printer_lookup_cups_test.cc shared_listing_cups_test.cc)
  target_link_libraries(printing_commands_cups_tests PRIVATE
    tamvo_printing_commands tamvo_test_cups tamvo_printing_test_support GTest::gtest_main)
  gtest_discover_tests(printing_commands_cups_tests PROPERTIES TIMEOUT 120)
endif()
