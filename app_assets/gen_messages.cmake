# Generates the message accessors of S and the two message tables from l10n/*.json.
# Called at configure time; editing a table re-runs configure, so a build picks it up.

function(_app_assets_cxx_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  # "??x" would be a trigraph in older modes; keep it harmless anyway.
  string(REPLACE "??" "?\"\"?" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(velunar_generate_messages l10n_dir out_dir)
  file(READ ${l10n_dir}/zh_CN.json zh_json)
  file(READ ${l10n_dir}/en.json en_json)
  file(READ ${l10n_dir}/param_types.json types_json)
  string(JSON count LENGTH "${zh_json}")
  string(JSON en_count LENGTH "${en_json}")
  math(EXPR last "${count} - 1")
  math(EXPR en_last "${en_count} - 1")

  set(cxx_keywords and register and_eq bitand bitor compl not not_eq or or_eq xor xor_eq
      delete default new union class struct template this operator private public protected
      switch case return goto while do for if else break continue const static friend virtual
      namespace using typename explicit inline signals slots emit)

  set(decls "")
  set(defs "")
  set(entries "")
  set(keys "")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${zh_json}" ${i})
    string(JSON zh GET "${zh_json}" "${key}")
    list(APPEND keys "${key}")
    string(JSON en ERROR_VARIABLE en_err GET "${en_json}" "${key}")
    _app_assets_cxx_literal(zh_lit "${zh}")
    if(en_err)
      set(en_lit "nullptr")
    else()
      _app_assets_cxx_literal(en_lit "${en}")
    endif()
    string(APPEND entries "    {\"${key}\", ${zh_lit}, ${en_lit}},\n")

    set(fn "${key}")
    if(key IN_LIST cxx_keywords)
      set(fn "${key}_")
    endif()

    string(REGEX MATCHALL "{[A-Za-z_][A-Za-z0-9_]*}" holders "${zh}")
    list(REMOVE_DUPLICATES holders)
    set(params "")
    set(args "")
    foreach(h IN LISTS holders)
      string(REGEX REPLACE "[{}]" "" name "${h}")
      string(JSON type ERROR_VARIABLE type_err GET "${types_json}" "${key}" "${name}")
      if(type_err OR NOT type STREQUAL "int")
        list(APPEND params "const QString& ${name}")
        list(APPEND args "{QStringLiteral(\"${name}\"), ${name}}")
      else()
        list(APPEND params "int ${name}")
        list(APPEND args "{QStringLiteral(\"${name}\"), QString::number(${name})}")
      endif()
    endforeach()
    list(JOIN params ", " params)
    list(JOIN args ", " args)
    string(APPEND decls "    QString ${fn}(${params}) const;\n")
    if(args)
      string(APPEND defs "QString S::${fn}(${params}) const { return lookup(${i}, {${args}}); }\n")
    else()
      string(APPEND defs "QString S::${fn}() const { return lookup(${i}, {}); }\n")
    endif()
  endforeach()

  # Every English key must exist in the Chinese table, whose text is the default.
  foreach(i RANGE ${en_last})
    string(JSON key MEMBER "${en_json}" ${i})
    if(NOT key IN_LIST keys)
      message(FATAL_ERROR "l10n/en.json has \"${key}\", which l10n/zh_CN.json lacks")
    endif()
  endforeach()

  set(inc "// Generated from app_assets/l10n by gen_messages.cmake; edit the tables, not this file.\n${decls}")
  set(cpp "// Generated from app_assets/l10n by gen_messages.cmake; edit the tables, not this file.
#include \"app_assets/s.h\"

const MessageEntry* S::entries(std::size_t* count) {
    static const MessageEntry kEntries[] = {
${entries}    };
    *count = sizeof(kEntries) / sizeof(kEntries[0]);
    return kEntries;
}

${defs}")
  file(MAKE_DIRECTORY ${out_dir}/app_assets)
  # Written only when changed, so an unrelated reconfigure does not rebuild every user of S.
  file(CONFIGURE OUTPUT ${out_dir}/app_assets/s_accessors.inc CONTENT "${inc}" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/s_messages.cpp CONTENT "${cpp}" @ONLY)
endfunction()
