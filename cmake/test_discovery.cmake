# GoogleTest's test listing, with more time than its five-second default.
# Listing a test program's cases runs the program at build time; under the
# sanitizers on a busy or small machine it can take longer than that, and a
# listing that times out fails the build. A call may still give its own
# DISCOVERY_TIMEOUT.
include(GoogleTest)

function(gtest_discover_tests target)
  _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${ARGN})
endfunction()
