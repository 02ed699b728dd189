# Round trip of a page call through the command bridge against the web view's
# own bare script-message round trip, in the same run.
#   <build>/bin/bridge_roundtrip_bench
if(NOT TARGET tamvo_bridge)
  return()
endif()

add_executable(bridge_roundtrip_bench ${CMAKE_CURRENT_LIST_DIR}/bridge_roundtrip.cc)
target_link_libraries(bridge_roundtrip_bench PRIVATE tamvo_bridge tamvo_acl PkgConfig::GTK3 PkgConfig::WEBKIT)
target_compile_definitions(bridge_roundtrip_bench PRIVATE
  TAMVO_EXTENSION_DIR="${TAMVO_EXTENSION_DIR}"
  TAMVO_PAGE_API_DIR="${PROJECT_SOURCE_DIR}/src/platform/page_api")
