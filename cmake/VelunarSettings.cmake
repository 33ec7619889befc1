# Deployment values are build settings, one place; development defaults point at loopback.
set(VELUNAR_APP_VERSION "2.7.3" CACHE STRING "App version text")

# velunar_app_component(<target>): the static library joins data/app.so whole.
function(velunar_app_component target)
  set_property(GLOBAL APPEND PROPERTY VELUNAR_APP_COMPONENTS ${target})
endfunction()

# velunar_glob_library(<target> [COMPONENT] LINKS ...): a static library of every .cpp/.h
# below the current folder. For folders that several pieces of work add files to.
function(velunar_glob_library target)
  cmake_parse_arguments(G "COMPONENT" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${G_LINKS})
  if(G_COMPONENT)
    velunar_app_component(${target})
  endif()
endfunction()
