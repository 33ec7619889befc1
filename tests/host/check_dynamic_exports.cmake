# The dynamic symbol table of an ELF module holds exactly the expected names, besides the
# markers the linker adds to every module (section ends, init and fini) and, in the
# sanitizer build, the sanitizers' own hooks. An executable also re-exports the inline code
# it carries that a library it loads defines as well (the C++ standard library's, and in an
# unoptimised build the engine's and Qt's inline members), so the library's copies bind to
# the same code; with STD_ALLOWED those are let through: names in namespace std, and weak
# definitions, which C++ gives only to inline and template code. A second copy of a
# library's own (strong) functions still fails.
#   cmake -DNM=<nm> -DMODULE=<file> -DEXPECTED="a;b" [-DSTD_ALLOWED=ON] -P check_dynamic_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${dump}")
set(linker_markers _init _fini _edata _end __bss_start _IO_stdin_used)
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    if(STD_ALLOWED AND (name MATCHES "^_Z(N|NK|TI|TS|TV|ZN)?St" OR type MATCHES "^[WVu]$"))
      continue()
    endif()
    if(NOT name IN_LIST linker_markers AND NOT name MATCHES "^__(asan|ubsan|lsan|sanitizer)_")
      list(APPEND names "${name}")
    endif()
  endif()
endforeach()
list(SORT names)
list(REMOVE_DUPLICATES names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  list(LENGTH names count)
  list(SUBLIST names 0 40 shown)
  message(FATAL_ERROR "${MODULE} exports ${count} names, expected '${expected}'; first ones: ${shown}")
endif()
message(STATUS "exports of ${MODULE}: ${names}")
