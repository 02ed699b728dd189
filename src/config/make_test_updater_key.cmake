# Makes the test build's updater key pair: a Minisign key whose secret half
# has no password, so that tests can sign update archives without a prompt.
#   cmake -DOUT_DIR=<dir> -DMINISIGN=<minisign> -P make_test_updater_key.cmake
# Writes updater.pub and updater.key (readable by the owner only) into OUT_DIR.
cmake_minimum_required(VERSION 3.25)

# The secret key is made in a folder that only the owner can enter.
set(work "${OUT_DIR}/work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(CHMOD "${work}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

execute_process(
  COMMAND "${MINISIGN}" -G -W -p "${work}/updater.pub" -s "${work}/updater.key"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err INPUT_FILE /dev/null)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "minisign -G failed: ${err}")
endif()
file(READ "${work}/updater.pub" public_key)
if(NOT public_key MATCHES "^untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]+=*\n$")
  message(FATAL_ERROR "minisign -G wrote no public key file: ${work}/updater.pub")
endif()

# Move the pair into place together, the secret key readable by the owner only.
file(CHMOD "${work}/updater.key" PERMISSIONS OWNER_READ OWNER_WRITE)
foreach(f updater.key updater.pub)
  file(RENAME "${work}/${f}" "${OUT_DIR}/${f}")
endforeach()
file(REMOVE_RECURSE "${work}")
