# velunar_app_tests(<prefix> LIBS ...): one test per test_*.cpp of the calling folder, with
# a Qt application object; *_ui.cpp tests get a QApplication and run offscreen.
function(velunar_app_tests prefix)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(n ${t} NAME_WE)
    set(ui)
    if(n MATCHES "_ui$")
      set(ui UI)
    endif()
    velunar_add_test(${prefix}_${n} ${ui} NO_GTEST_MAIN
      SOURCES ${t} ${PROJECT_SOURCE_DIR}/tests/app/qt_gtest_main.cpp
      LIBS ${A_LIBS} Qt6::Test)
    if(ui)
      target_compile_definitions(${prefix}_${n} PRIVATE VELUNAR_TEST_GUI)
    endif()
    if(TARGET velunar_ui_assets)
      add_dependencies(${prefix}_${n} velunar_ui_assets)
    endif()
  endforeach()
endfunction()
