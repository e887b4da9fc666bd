# Removes what the installations of a build tree put in: every file its
# install manifest names, then each directory they made (noted beside the
# manifest in install_dirs_made.txt, or install_dirs_made_COMPONENT.txt for
# install_manifest_COMPONENT.txt) that is left empty, deepest first.
# What is gone already is passed over, so it may run any number of times.
#
#   cmake -DMANIFEST=<build dir>/install_manifest.txt -P uninstall.cmake

if(NOT DEFINED MANIFEST)
  message(FATAL_ERROR "usage: cmake -DMANIFEST=<install_manifest.txt> -P uninstall.cmake")
endif()

if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" files)
else()
  message(STATUS "Nothing to remove: ${MANIFEST} is not there (nothing was installed)")
  set(files)
endif()
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()

# install_manifest_COMPONENT.txt goes with install_dirs_made_COMPONENT.txt.
cmake_path(GET MANIFEST PARENT_PATH build_dir)
cmake_path(GET MANIFEST FILENAME manifest_name)
string(REPLACE "install_manifest" "install_dirs_made" record_name "${manifest_name}")
set(dirs)
if(EXISTS "${build_dir}/${record_name}")
  file(STRINGS "${build_dir}/${record_name}" dirs)
endif()
# In reverse order of their names, a directory comes before its parent.
list(SORT dirs)
list(REVERSE dirs)
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    file(GLOB left LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
    if(NOT left)
      message(STATUS "Removing the empty directory ${dir}")
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endforeach()

# A directory removed is no longer the installations' to remove: made
# again by someone else before the next installation, it must stay.
set(kept)
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY "${dir}")
    list(APPEND kept "${dir}")
  endif()
endforeach()
if(EXISTS "${build_dir}/${record_name}")
  list(SORT kept)
  list(JOIN kept "\n" text)
  file(WRITE "${build_dir}/${record_name}" "${text}\n")
endif()
