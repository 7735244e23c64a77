# Sources are found by convention so that adding a unit never means editing CMake:
# every .cpp below a folder, minus the files of other platforms (Name_win.cpp).
function(quillane_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  list(FILTER result EXCLUDE REGEX "_win\\.cpp$")
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every .cpp below Root except those below the named subfolders.
function(quillane_collect_sources_except out root)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(dir IN LISTS ARGN)
    list(FILTER found EXCLUDE REGEX "^${root}/${dir}/")
  endforeach()
  list(FILTER found EXCLUDE REGEX "_win\\.cpp$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
