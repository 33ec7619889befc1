# velunar_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [UI] [QT_MAIN | NO_GTEST_MAIN]
#                  [TIMEOUT s] [ENV ...])
# The label of the top-level folder (host, engine, app, ...) is derived from where the
# test lives under tests/; UI tests also get the "ui" label and run offscreen. QT_MAIN runs
# the tests under tests/support's Qt main (a QApplication for UI tests); NO_GTEST_MAIN
# leaves main to the sources.
include(GoogleTest)

function(velunar_add_test name)
  cmake_parse_arguments(T "UI;QT_MAIN;NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  add_executable(${name} ${T_SOURCES})
  if(T_QT_MAIN)
    if(T_UI)
      target_link_libraries(${name} PRIVATE ${T_LIBS} velunar_test_main_gui GTest::gtest)
    else()
      target_link_libraries(${name} PRIVATE ${T_LIBS} velunar_test_main GTest::gtest)
    endif()
  elseif(T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  # Folders come from build_paths.h at run time, never from this test's compile line.
  target_link_libraries(${name} PRIVATE velunar_build_paths)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  _velunar_test_optimization(${name})
  # Qt tests share the precompiled Qt and GoogleTest headers.
  if(T_LIBS MATCHES "Qt6::")
    _velunar_use_test_pch(${name})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${top} ${T_LABELS})
  set(env ${T_ENV} "VELUNAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "VELUNAR_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(T_UI)
    list(APPEND labels ui)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()

# Test code is compiled at -O1 where the product is optimised: a test unit takes a quarter
# less time than at -O2 (9.5 s against 12.8 s of CPU for the home view's) and the product's
# libraries it links stay as built. Not -O0: it would not match the precompiled header's
# __OPTIMIZE__ and would read every header as text.
function(_velunar_test_optimization name)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VELUNAR_FUZZ)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
  endif()
endfunction()

# One precompiled header for the Qt test programs: the Qt, QCoro, JSON and GoogleTest headers
# nearly every test reads, compiled once per build tree and reused by each test
# (REUSE_FROM). GCC takes a precompiled header only where every macro defined when it was
# made is defined alike, so it carries none of the per-module ones (QT_WIDGETS_LIB, ...),
# only what every Qt test has: QT_NO_DEBUG outside Debug and GTEST_HAS_PTHREAD. Where GCC
# still refuses it, -Winvalid-pch says so and the same headers are read as text.
option(VELUNAR_TEST_PCH "Share one precompiled header among the Qt test programs" ON)

function(_velunar_use_test_pch name)
  if(NOT VELUNAR_TEST_PCH OR VELUNAR_HOST_ONLY OR VELUNAR_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     OR NOT TARGET Qt6::Widgets OR NOT TARGET QCoro6::Core OR NOT TARGET GTest::gtest)
    return()
  endif()
  if(NOT TARGET velunar_test_pch)
    add_library(velunar_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    set_target_properties(velunar_test_pch PROPERTIES AUTOMOC OFF)
    foreach(dep Qt6::Widgets Qt6::Network QCoro6::Core GTest::gtest)
      target_include_directories(velunar_test_pch SYSTEM PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_compile_definitions(velunar_test_pch PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG> GTEST_HAS_PTHREAD=1)
    target_compile_options(velunar_test_pch PRIVATE -fPIC)
    _velunar_test_optimization(velunar_test_pch)
    target_precompile_headers(velunar_test_pch PRIVATE
      <functional> <map> <memory> <optional> <string> <vector>
      <QCoreApplication> <QApplication> <QObject> <QPointer> <QString> <QTimer> <QWidget>
      <QJsonDocument> <QJsonObject> <QCoroTask> <nlohmann/json.hpp> <gtest/gtest.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM velunar_test_pch)
  # The headers' own folders, for a compiler that reads them as text instead.
  target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:velunar_test_pch,INCLUDE_DIRECTORIES>)
endfunction()
