# Run by cpack after it makes each package: SHA256SUMS in the package folder lists every
# package of this name and version there, sorted by name, in the format of sha256sum -c. A
# package just made is still in cpack's scratch folder, so it is hashed there, under the name
# it gets in the package folder; the others are hashed where they lie.
set(sums "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
set(entries "")

foreach(made IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${made}" NAME)
  if(name MATCHES "\\.(deb|tar\\.gz|zip)$")
    file(SHA256 "${made}" hash)
    list(APPEND new_names "${name}")
    list(APPEND entries "${name}|${hash}")
  endif()
endforeach()

file(GLOB present RELATIVE "${CPACK_PACKAGE_DIRECTORY}"
     "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}[-_]${CPACK_PACKAGE_VERSION}[-_]*")
foreach(name IN LISTS present)
  if(name MATCHES "\\.(deb|tar\\.gz|zip)$" AND NOT name IN_LIST new_names)
    file(SHA256 "${CPACK_PACKAGE_DIRECTORY}/${name}" hash)
    list(APPEND entries "${name}|${hash}")
  endif()
endforeach()

list(SORT entries)
set(text "")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 hash)
  string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE "${sums}" "${text}")
