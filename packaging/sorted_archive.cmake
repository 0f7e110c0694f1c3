# Run by cpack after it makes a .tar.gz or .zip: the archive is made again with its entries in
# sorted order. cpack adds them in the order the file system lists the staging folder, which
# differs between file systems (ext4 hashes names with a seed of its own), so two builds of
# one commit could otherwise differ in order alone. Time stamps come from SOURCE_DATE_EPOCH.
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  return()
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT files)
set(list_file "${CPACK_TOPLEVEL_DIRECTORY}/archive-files.txt")
string(REPLACE ";" "\n" text "${files}")
file(WRITE "${list_file}" "${text}\n")

# string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH when that is set.
string(TIMESTAMP epoch "%s" UTC)
string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)
# archive_sorted.py also leaves out what cmake -E tar would store of the build: each file's
# access and change times in a .zip, the builder's user in a .tar.gz. cmake -E tar stands in
# only where python3 is not found (it is on every system that runs the tests).
find_program(FRMCMP_PYTHON3 NAMES python3 python)
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${archive}")
  if(FRMCMP_PYTHON3)
    set(command "${FRMCMP_PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/archive_sorted.py" "${archive}"
                "${CPACK_TEMPORARY_DIRECTORY}" "${epoch}")
  elseif(CPACK_GENERATOR STREQUAL "ZIP")
    set(command "${CMAKE_COMMAND}" -E tar cf "${archive}" --format=zip "--mtime=${mtime}"
                "--files-from=${list_file}")
  else()
    set(command "${CMAKE_COMMAND}" -E tar czf "${archive}" --format=gnutar "--mtime=${mtime}"
                "--files-from=${list_file}")
  endif()
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not make ${archive} again in sorted order")
  endif()
endforeach()
