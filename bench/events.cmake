# Memory of the UI process while pages register many event listeners and reload.
#   <build>/bin/events_listener_rss_bench      (starts a private Xvfb when DISPLAY is unset)
if(NOT TARGET tamvo_bridge)
  return()
endif()

add_executable(events_listener_rss_bench ${CMAKE_CURRENT_LIST_DIR}/events_listener_rss.cc)
target_link_libraries(events_listener_rss_bench PRIVATE tamvo_bridge tamvo_acl PkgConfig::GTK3 PkgConfig::WEBKIT)
target_compile_definitions(events_listener_rss_bench PRIVATE
  TAMVO_EXTENSION_DIR="${TAMVO_EXTENSION_DIR}"
  TAMVO_PAGE_API_DIR="${PROJECT_SOURCE_DIR}/src/platform/page_api")
