# cmake -DREADME=README.md -DEXAMPLE=examples/NAME.cpp -P ReadmeShowsExample.cmake
# The README shows an example program after a line "<!-- examples/NAME.cpp -->", in the ```cpp
# block that follows it. Fails unless that block is the program's file, character for character.
cmake_minimum_required(VERSION 3.25)

file(READ ${README} readme)
file(READ ${EXAMPLE} example)
cmake_path(GET EXAMPLE FILENAME name)
set(marker "<!-- examples/${name} -->\n```cpp\n")
string(FIND "${readme}" "${marker}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no block after \"<!-- examples/${name} -->\"")
endif()
string(LENGTH "${marker}" length)
math(EXPR start "${start} + ${length}")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${README}: the block of examples/${name} is not closed")
endif()
string(SUBSTRING "${rest}" 0 ${end} shown)
if(NOT shown STREQUAL example)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/readme-${name} "${shown}")
  message(FATAL_ERROR "the README's examples/${name} differs from the file; "
    "diff ${EXAMPLE} ${CMAKE_CURRENT_BINARY_DIR}/readme-${name}")
endif()
