# Start-up of the program against a bare WebKitGTK window program (the floor):
# time until the window is mapped, and the UI process's peak memory.
#   <build>/bin/startup_bench
if(NOT TARGET tamvo)
  return()
endif()

add_executable(startup_floor ${CMAKE_CURRENT_LIST_DIR}/startup_floor.cc)
target_link_libraries(startup_floor PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)

add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cc)
target_link_libraries(startup_bench PRIVATE benchmark::benchmark PkgConfig::X11)
target_compile_definitions(startup_bench PRIVATE
  TAMVO_PROGRAM="$<TARGET_FILE:tamvo>" STARTUP_FLOOR="$<TARGET_FILE:startup_floor>")
add_dependencies(startup_bench tamvo startup_floor)
