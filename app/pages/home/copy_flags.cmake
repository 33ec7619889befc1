# cmake -DSRC=<folder of code.png> -DDST=<flags folder> -P copy_flags.cmake
file(MAKE_DIRECTORY ${DST})
file(GLOB flags ${SRC}/*.png)
foreach(f IN LISTS flags)
  get_filename_component(code ${f} NAME_WE)
  string(TOLOWER ${code} code)
  file(COPY_FILE ${f} ${DST}/flag_${code}.png ONLY_IF_DIFFERENT)
endforeach()
