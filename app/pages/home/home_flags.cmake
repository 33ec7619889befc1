# Country flags for the node list: Debian's famfamfam-flag-png images copied into the asset
# bundle as assets/images/flags/flag_<code>.png (lower-case codes, as the backend sends
# them). Without the package the flags show as empty boxes.
set(VELUNAR_FLAG_SOURCE "/usr/share/flags/countries/16x11" CACHE PATH "Folder of <code>.png country flags")
set(_flag_dest ${VELUNAR_OUT_DIR}/data/tressel_assets/assets/images/flags)
set(_flag_stamp ${CMAKE_CURRENT_BINARY_DIR}/flags.stamp)
if(EXISTS ${VELUNAR_FLAG_SOURCE})
  file(GLOB _flag_files CONFIGURE_DEPENDS ${VELUNAR_FLAG_SOURCE}/*.png)
  add_custom_command(OUTPUT ${_flag_stamp}
    COMMAND ${CMAKE_COMMAND} -DSRC=${VELUNAR_FLAG_SOURCE} -DDST=${_flag_dest}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/copy_flags.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${_flag_stamp}
    DEPENDS ${_flag_files} ${CMAKE_CURRENT_SOURCE_DIR}/copy_flags.cmake
    COMMENT "Copying country flags")
  add_custom_target(velunar_flag_assets ALL DEPENDS ${_flag_stamp})
else()
  message(STATUS "No country flags at ${VELUNAR_FLAG_SOURCE} (famfamfam-flag-png): flags show as empty boxes")
  add_custom_target(velunar_flag_assets)
endif()
if(TARGET app_pages_home)
  add_dependencies(app_pages_home velunar_flag_assets)
endif()
