# Run by cpack on the staged files before it makes each package. A .deb gets what Debian asks
# of every binary package: manual pages compressed, and in usr/share/doc/<package>/ the
# changelog as changelog.gz and a machine-readable copyright file made from LICENSE. Every
# manual page found is compressed, whichever program installed it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -9n: best compression, and neither the file's name nor its time in the header, so the
# bytes depend on the content alone.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

file(GLOB_RECURSE pages "${root}/usr/share/man/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    compress("${page}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${doc}")
file(CHMOD "${root}/usr/share/doc" "${doc}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file("${CPACK_FRMCMP_SOURCE_DIR}/packaging/changelog" "${doc}/changelog" COPYONLY)
compress("${doc}/changelog")

# The copyright file in Debian's machine-readable format: the LICENSE's copyright line and its
# text, whose empty lines become " ." and every other line gets one leading space. The MIT
# licence is called Expat there.
file(STRINGS "${CPACK_FRMCMP_SOURCE_DIR}/LICENSE" lines)
set(holder "")
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$" AND holder STREQUAL "")
    set(holder "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
# The licence title and the copyright line are fields of their own, not part of the text.
string(REGEX REPLACE "^ MIT License\n( \\.\n)*" "" text "${text}")
if(holder STREQUAL "")
  message(FATAL_ERROR "LICENSE has no copyright line")
endif()
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat
${text}")
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" PERMISSIONS
     OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
