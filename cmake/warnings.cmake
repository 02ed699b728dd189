# Project-wide warning flags; a warning is a fault to mend.
add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GTK's and GLib's casting macros trip this one in every file that uses them.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-cast-function-type>)
endif()
