# Project-wide warning flags; a warning is a fault to mend.
add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GTK's and GLib's casting macros trip this one in every file that uses them.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-cast-function-type>)
  # At -O3, GCC 12 reports impossible overlaps and uninitialised members inside
  # std::string's own inlined code (string concatenation, moves of strings in
  # aggregates); clang and GCC at -O2 see nothing there.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-restrict>
                        $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-maybe-uninitialized>)
  endif()
endif()
