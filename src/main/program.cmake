# The program: start-up, the setup hook and the entry that wires the shell's
# policies to the window layer.
if(NOT TARGET tamvo_gtk)
  return()
endif()

add_library(tamvo_program STATIC
  setup_app.cc
  startup.cc
)
target_include_directories(tamvo_program PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tamvo_program PUBLIC tamvo_shell tamvo_gtk tamvo_config tamvo_printing_commands)

add_executable(tamvo main.cc)
target_link_libraries(tamvo PRIVATE tamvo_program tamvo_updater tamvo_plugins)

add_executable(startup_tests startup_test.cc)
target_link_libraries(startup_tests PRIVATE tamvo_program GTest::gtest_main)
target_compile_definitions(startup_tests PRIVATE TAMVO_PROGRAM="$<TARGET_FILE:tamvo>")
add_dependencies(startup_tests tamvo)
gtest_discover_tests(startup_tests)
