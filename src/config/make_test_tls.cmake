# Makes the test build's certificates: a test CA, and a server certificate
# signed by it for the names in the test host settings ("tlsNames").
#   cmake -DHOSTS_FILE=<test-hosts.json> -DOUT_DIR=<dir> -DOPENSSL=<openssl> -P make_test_tls.cmake
# Writes ca.pem, ca.key, server.pem and server.key into OUT_DIR.
cmake_minimum_required(VERSION 3.25)

file(READ "${HOSTS_FILE}" hosts_text)
string(JSON name_count LENGTH "${hosts_text}" tlsNames)
if(name_count EQUAL 0)
  message(FATAL_ERROR "${HOSTS_FILE}: tlsNames is empty")
endif()
math(EXPR last "${name_count} - 1")
set(alt_names "")
foreach(i RANGE ${last})
  string(JSON name GET "${hosts_text}" tlsNames ${i})
  if(NOT name MATCHES "^(\\*\\.)?[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
    message(FATAL_ERROR "${HOSTS_FILE}: tlsNames has an invalid host name: '${name}'")
  endif()
  if(i EQUAL 0)
    set(common_name "${name}")
  endif()
  list(APPEND alt_names "DNS:${name}")
endforeach()
list(JOIN alt_names "," alt_names_text)

set(work "${OUT_DIR}/work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/server.ext"
  "basicConstraints=critical,CA:FALSE\n"
  "keyUsage=critical,digitalSignature,keyEncipherment\n"
  "extendedKeyUsage=serverAuth\n"
  "subjectAltName=${alt_names_text}\n")

function(run_openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN}
    WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGV0} failed: ${err}")
  endif()
endfunction()

run_openssl(req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
  -subj "/CN=Tamvo Test CA" -keyout ca.key -out ca.pem
  -addext "basicConstraints=critical,CA:TRUE"
  -addext "keyUsage=critical,keyCertSign,cRLSign")
run_openssl(req -new -newkey rsa:2048 -nodes -sha256
  -subj "/CN=${common_name}" -keyout server.key -out server.csr)
run_openssl(x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial
  -sha256 -days 825 -extfile server.ext -out server.pem)

# Move the finished files into place together, the keys readable by the owner only.
foreach(f ca.key server.key)
  file(CHMOD "${work}/${f}" PERMISSIONS OWNER_READ OWNER_WRITE)
endforeach()
foreach(f ca.key ca.pem server.key server.pem)
  file(RENAME "${work}/${f}" "${OUT_DIR}/${f}")
endforeach()
file(REMOVE_RECURSE "${work}")
