# Run by the installation before it puts anything in: adds to the record
# ${corvale_dirs_record} each directory of ${corvale_install_dirs}
# (relative ones under the prefix, all under DESTDIR), and each parent of
# one, that is not there yet, so that the uninstall target removes it again
# once it is empty. Directories noted by earlier installations stay noted.

# An installation of one component (as the tests make) keeps a record of
# its own, as it writes a manifest of its own.
if(CMAKE_INSTALL_COMPONENT)
  string(REPLACE ".txt" "_${CMAKE_INSTALL_COMPONENT}.txt" corvale_dirs_record
                 "${corvale_dirs_record}")
endif()
set(made)
if(EXISTS "${corvale_dirs_record}")
  file(STRINGS "${corvale_dirs_record}" made)
endif()
foreach(dir IN LISTS corvale_install_dirs)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(SET dir NORMALIZE "$ENV{DESTDIR}${dir}")
  string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
  while(NOT EXISTS "${dir}")
    list(APPEND made "${dir}")
    cmake_path(GET dir PARENT_PATH dir)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${corvale_dirs_record}" "${text}\n")
