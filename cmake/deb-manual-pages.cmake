# Run by CPack in the staging folder of a package, after the install and
# before the package is made: in a Debian package manual pages are kept
# compressed with gzip -9n (no name or time inside, so the same page gives
# the same bytes).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${page} failed: ${status}")
  endif()
endforeach()
