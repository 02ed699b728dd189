# The shell's toolkit-free policies and hooks: navigation, the system opener,
# the shortcut toggle, title-bar buttons, the command dispatch and when the
# main window's page is loaded again after its web process ended.

# The test build opens addresses with a recorder instead of the desktop's
# opener, so that tests can see what would have been opened. The release
# build has no such switch: its opener is fixed.
# Its recorder is found in the helpers folder beside the running program, so
# that a copy of the program's folder (run as another user) uses its own.
if(TAMVO_TEST_HOSTS)
  set(TAMVO_OPENER_RECORDER_DIR ${TAMVO_HELPER_DIR})
  set(TAMVO_SYSTEM_OPENER_PATH helpers/test-opener)
  set(TAMVO_OPENER_BESIDE_PROGRAM 1)
elseif(APPLE)
  set(TAMVO_OPENER_RECORDER_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(TAMVO_SYSTEM_OPENER_PATH /usr/bin/open)
else()
  set(TAMVO_OPENER_RECORDER_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(TAMVO_SYSTEM_OPENER_PATH /usr/bin/xdg-open)
endif()

add_executable(tamvo_opener_recorder opener_recorder.cc)
set_target_properties(tamvo_opener_recorder PROPERTIES
  OUTPUT_NAME test-opener
  RUNTIME_OUTPUT_DIRECTORY ${TAMVO_OPENER_RECORDER_DIR})

add_library(tamvo_shell STATIC
  dispatch_command.cc
  navigation_policy.cc
  reload_rule.cc
  system_opener.cc
  title_buttons.cc
  toggle_main_window.cc
)
target_include_directories(tamvo_shell PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tamvo_shell PUBLIC tamvo_core tamvo_config_core tamvo_config_hosts)
target_compile_definitions(tamvo_shell PRIVATE TAMVO_SYSTEM_OPENER="${TAMVO_SYSTEM_OPENER_PATH}")
if(TAMVO_OPENER_BESIDE_PROGRAM)
  target_compile_definitions(tamvo_shell PRIVATE TAMVO_OPENER_BESIDE_PROGRAM=1)
endif()
if(TAMVO_TEST_HOSTS)
  # Whatever links the shell in the test build finds its opener built.
  add_dependencies(tamvo_shell tamvo_opener_recorder)
endif()

add_executable(shell_policy_tests
  dispatch_command_test.cc
  navigation_policy_test.cc
  reload_rule_test.cc
  title_buttons_test.cc
  toggle_main_window_test.cc
)
target_link_libraries(shell_policy_tests PRIVATE tamvo_shell GTest::gtest_main)
gtest_discover_tests(shell_policy_tests)

add_executable(system_opener_tests system_opener_test.cc)
target_link_libraries(system_opener_tests PRIVATE tamvo_shell GTest::gtest_main)
target_compile_definitions(system_opener_tests PRIVATE
  TAMVO_OPENER_RECORDER="$<TARGET_FILE:tamvo_opener_recorder>"
  TAMVO_OPENER_IS_RECORDER=$<BOOL:${TAMVO_TEST_HOSTS}>)
add_dependencies(system_opener_tests tamvo_opener_recorder)
gtest_discover_tests(system_opener_tests)
