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

if(CPACK_GENERATOR STREQUAL "ZIP")
  set(mode cf)
  set(format zip)
else()
  set(mode czf)
  set(format gnutar)
endif()
# string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH when that is set.
string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${archive}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${mode} "${archive}" --format=${format}
                          "--mtime=${mtime}" "--files-from=${list_file}"
                  WORKING_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not make ${archive} again in sorted order")
  endif()
endforeach()
