# Run by CPack on the staged tree before it is packed: the changelog and
# the manual pages compressed as Debian packages carry them (gzip -9n:
# no name or time stamp, so the same build gives the same package).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/man/man1/[^/]+\\.1$|/share/doc/[^/]+/changelog$")
if(NOT staged)
  message(FATAL_ERROR "no manual pages or changelog staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(f IN LISTS staged)
  execute_process(COMMAND gzip -9nf "${f}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${f} failed: ${rc}")
  endif()
endforeach()
