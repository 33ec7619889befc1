# Deployment values are build settings, one place; development defaults point at loopback.
set(VELUNAR_APP_VERSION "2.7.3" CACHE STRING "App version text")

# velunar_app_component(<target>): the static library joins data/app.so whole.
function(velunar_app_component target)
  set_property(GLOBAL APPEND PROPERTY VELUNAR_APP_COMPONENTS ${target})
  if(VELUNAR_STARTUP_ORDER)
    # A section per function, so the link can place what start-up runs together.
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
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
  # Project targets that do not exist yet are skipped, so a shared folder builds early.
  set(links)
  foreach(l IN LISTS G_LINKS)
    if(l MATCHES "::")
      list(APPEND links ${l})
    else()
      list(APPEND links "$<TARGET_NAME_IF_EXISTS:${l}>")
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${links})
  if(G_COMPONENT)
    velunar_app_component(${target})
  endif()
endfunction()

# ---- Deployment settings ---------------------------------------------------------------
# Packagers set these on the cmake command line; the defaults are for local runs against
# tools/devserver on loopback port 18080 (see tools/devserver/README.md).
set(VELUNAR_DEV_ORIGIN "http://127.0.0.1:18080")
set(VELUNAR_API_ORIGIN "${VELUNAR_DEV_ORIGIN}" CACHE STRING "Default API origin (scheme://host[:port])")
set(VELUNAR_DELIVERY_ORIGIN "${VELUNAR_DEV_ORIGIN}" CACHE STRING "Primary bootstrap origin")
set(VELUNAR_BACKUP_ORIGIN "${VELUNAR_DEV_ORIGIN}" CACHE STRING "Secondary bootstrap origin, also serves rule templates")
set(VELUNAR_DOH_URLS
  "${VELUNAR_DEV_ORIGIN}/dns-query;${VELUNAR_DEV_ORIGIN}/dns-query;${VELUNAR_DEV_ORIGIN}/dns-query"
  CACHE STRING "The three DNS-over-HTTPS resolver URLs, in order, separated by ';'")
set(VELUNAR_RSA_PUBLIC_KEY "${PROJECT_SOURCE_DIR}/tools/devserver/keys/dev_rsa_public.pem"
  CACHE FILEPATH "PEM public key the request parameters are encrypted with")
set(VELUNAR_AES_KEY "qamorte$%^735816" CACHE STRING "16-character key shared with the web registration page")
set(VELUNAR_REGISTRATION_HOST "127.0.0.1:18080" CACHE STRING "Default web registration host (no scheme)")
set(VELUNAR_TERMS_HOST "${VELUNAR_DEV_ORIGIN}" CACHE STRING "Origin of the terms and privacy pages")
set(VELUNAR_WEBSITE_HOST "${VELUNAR_DEV_ORIGIN}" CACHE STRING "Official website origin (website, invitation and group-purchase pages)")
set(VELUNAR_CHAT_HOST "${VELUNAR_DEV_ORIGIN}" CACHE STRING "Origin of the support chat page")
set(VELUNAR_ANALYTICS_ORIGIN "${VELUNAR_DEV_ORIGIN}" CACHE STRING "Origin of the usage-event collection service (/mp/collect)")
set(VELUNAR_SOCIAL_TELEGRAM_URL "${VELUNAR_DEV_ORIGIN}/social/telegram" CACHE STRING "The service's Telegram account page")
set(VELUNAR_SOCIAL_X_URL "${VELUNAR_DEV_ORIGIN}/social/x" CACHE STRING "The service's account page on x.com")
set(VELUNAR_REPORTING_ENDPOINT "http://devkey@127.0.0.1:18080/1" CACHE STRING "Error-reporting endpoint (key@server/project)")

list(LENGTH VELUNAR_DOH_URLS _velunar_doh_count)
if(NOT _velunar_doh_count EQUAL 3)
  message(FATAL_ERROR "VELUNAR_DOH_URLS needs exactly three URLs separated by ';'")
endif()
string(LENGTH "${VELUNAR_AES_KEY}" _velunar_aes_len)
if(NOT _velunar_aes_len EQUAL 16)
  message(FATAL_ERROR "VELUNAR_AES_KEY must be 16 characters")
endif()

# A released client must not carry a session over plain http: every origin is https, or
# http on loopback (the development server). Debug builds may point anywhere.
function(_velunar_check_origin var value)
  if(NOT value MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)")
    message(FATAL_ERROR "${var}: \"${value}\" is no origin (scheme://host[:port])")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" _scheme)
  set(_authority "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^.*@" "" _authority "${_authority}")  # user info
  if(_authority MATCHES "^\\[([^]]*)\\]")
    set(_host "${CMAKE_MATCH_1}")
  else()
    string(REGEX REPLACE ":[0-9]*$" "" _host "${_authority}")
  endif()
  string(TOLOWER "${_host}" _host)
  if(_scheme STREQUAL "https")
    return()
  endif()
  if(_scheme STREQUAL "http" AND (_host STREQUAL "localhost" OR _host STREQUAL "::1"
                                  OR _host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$"))
    return()
  endif()
  get_property(_multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(_multi OR CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    message(FATAL_ERROR "${var}: a release build needs https (or http on loopback), not \"${value}\"")
  endif()
  message(WARNING "${var}: \"${value}\" is plain http off loopback; a release build refuses it")
endfunction()
foreach(_var VELUNAR_API_ORIGIN VELUNAR_DELIVERY_ORIGIN VELUNAR_BACKUP_ORIGIN VELUNAR_TERMS_HOST
             VELUNAR_WEBSITE_HOST VELUNAR_CHAT_HOST VELUNAR_REPORTING_ENDPOINT)
  _velunar_check_origin(${_var} "${${_var}}")
endforeach()
foreach(_url IN LISTS VELUNAR_DOH_URLS)
  _velunar_check_origin(VELUNAR_DOH_URLS "${_url}")
endforeach()

# C++ string literal of a setting (quotes and backslashes escaped).
function(_velunar_cxx_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(_velunar_settings_body "")
foreach(pair
    "kApiOrigin=VELUNAR_API_ORIGIN" "kDeliveryOrigin=VELUNAR_DELIVERY_ORIGIN"
    "kBackupOrigin=VELUNAR_BACKUP_ORIGIN" "kAesKey=VELUNAR_AES_KEY"
    "kRegistrationHost=VELUNAR_REGISTRATION_HOST" "kTermsHost=VELUNAR_TERMS_HOST"
    "kWebsiteHost=VELUNAR_WEBSITE_HOST" "kChatHost=VELUNAR_CHAT_HOST" "kAnalyticsOrigin=VELUNAR_ANALYTICS_ORIGIN"
    "kSocialTelegramUrl=VELUNAR_SOCIAL_TELEGRAM_URL" "kSocialXUrl=VELUNAR_SOCIAL_X_URL"
    "kReportingEndpoint=VELUNAR_REPORTING_ENDPOINT" "kAppVersion=VELUNAR_APP_VERSION")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 _name)
  list(GET pair 1 _var)
  _velunar_cxx_literal(_lit "${${_var}}")
  string(APPEND _velunar_settings_body "inline constexpr const char* ${_name} = ${_lit};\n")
endforeach()
set(_velunar_doh_items "")
foreach(url IN LISTS VELUNAR_DOH_URLS)
  _velunar_cxx_literal(_lit "${url}")
  list(APPEND _velunar_doh_items "${_lit}")
endforeach()
list(JOIN _velunar_doh_items ", " _velunar_doh_items)
string(APPEND _velunar_settings_body
  "inline constexpr std::array<const char*, 3> kDohUrls = {${_velunar_doh_items}};\n")
set(VELUNAR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${VELUNAR_GENERATED_DIR}/velunar_build_settings.h CONTENT
"#pragma once
// Generated by cmake/VelunarSettings.cmake from the VELUNAR_* cache variables; do not edit.
#include <array>

namespace velunar::settings {
@_velunar_settings_body@
// Asset key of the public key the request parameters are encrypted with.
inline constexpr const char* kPublicKeyAsset = \"assets/data/windows_public_key.pem\";
}  // namespace velunar::settings
" @ONLY)

add_library(velunar_build_settings INTERFACE)
target_include_directories(velunar_build_settings INTERFACE ${VELUNAR_GENERATED_DIR})

# Shipped files of the backend side: the public key from the setting and the rule templates
# the template cache falls back to, under data/tressel_assets like every other asset.
set(VELUNAR_ASSET_DIR ${VELUNAR_OUT_DIR}/data/tressel_assets)
file(GLOB _velunar_json_assets ${PROJECT_SOURCE_DIR}/assets/json/*.json)
set(_velunar_asset_outputs ${VELUNAR_ASSET_DIR}/assets/data/windows_public_key.pem)
set(_velunar_asset_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELUNAR_ASSET_DIR}/assets/data ${VELUNAR_ASSET_DIR}/assets/json
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELUNAR_RSA_PUBLIC_KEY}
          ${VELUNAR_ASSET_DIR}/assets/data/windows_public_key.pem)
foreach(f IN LISTS _velunar_json_assets)
  get_filename_component(_n ${f} NAME)
  list(APPEND _velunar_asset_outputs ${VELUNAR_ASSET_DIR}/assets/json/${_n})
  list(APPEND _velunar_asset_commands
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${VELUNAR_ASSET_DIR}/assets/json/${_n})
endforeach()
add_custom_command(OUTPUT ${_velunar_asset_outputs}
  ${_velunar_asset_commands}
  DEPENDS ${VELUNAR_RSA_PUBLIC_KEY} ${_velunar_json_assets}
  COMMENT "Copying backend assets")
add_custom_target(velunar_backend_assets ALL DEPENDS ${_velunar_asset_outputs})

# velunar_trim_automoc(): AUTOMOC off for every target below this folder whose sources (and
# the headers named like them, which AUTOMOC reads too) declare no Qt meta-objects. For
# those it only scanned the files and compiled an empty moc unit: about a second of CPU per
# target, for most of the tests. A file that does not exist yet (generated) keeps it on.
# The files read become configure dependencies, so a target that gains its first Q_OBJECT
# gets AUTOMOC back at the next build.
function(velunar_trim_automoc)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${here})
    list(APPEND dirs ${subdirs})
  endwhile()
  set(watched)
  set(meta_regex "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#[ \t]*include[ \t]*[\"<](moc_|[^\">]*\\.moc)")
  foreach(t IN LISTS targets)
    get_target_property(automoc ${t} AUTOMOC)
    get_target_property(type ${t} TYPE)
    if(NOT automoc OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(srcdir ${t} SOURCE_DIR)
    set(needs_moc FALSE)
    set(read)
    foreach(s IN LISTS srcs)
      if(s MATCHES "\\$<")
        continue()  # objects of another target
      endif()
      if(NOT IS_ABSOLUTE "${s}")
        set(s "${srcdir}/${s}")
      endif()
      set(files "${s}")
      if(s MATCHES "\\.(cpp|cc|cxx)$")
        string(REGEX REPLACE "\\.[^.]+$" "" stem "${s}")
        foreach(ext h hpp)
          if(EXISTS "${stem}.${ext}")
            list(APPEND files "${stem}.${ext}")
          endif()
        endforeach()
      endif()
      foreach(f IN LISTS files)
        if(NOT EXISTS "${f}")
          set(needs_moc TRUE)
          break()
        endif()
        if(f MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
          list(APPEND read "${f}")
          file(STRINGS "${f}" hits REGEX "${meta_regex}" LIMIT_COUNT 1)
          if(hits)
            set(needs_moc TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needs_moc)
        break()
      endif()
    endforeach()
    if(NOT needs_moc)
      set_target_properties(${t} PROPERTIES AUTOMOC OFF)
      list(APPEND watched ${read})
    endif()
  endforeach()
  # One spelling per file: ninja refuses two rules for one path.
  set(normal)
  foreach(f IN LISTS watched)
    file(REAL_PATH "${f}" f)
    list(APPEND normal "${f}")
  endforeach()
  list(REMOVE_DUPLICATES normal)
  set_property(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${normal})
endfunction()
