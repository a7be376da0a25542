# Run by CPack on the installed tree before it makes the Debian package
# (CPACK_PRE_BUILD_SCRIPTS): what Debian asks of a package beyond the plain
# installation. The manual pages are compressed (gzip -9n, no name or time
# inside, so the same tree gives the same package), the programs lose their
# symbols and the .comment and .note sections, and the package's copyright,
# changelog and lintian overrides (packaging/) are put in place.
cmake_minimum_required(VERSION 3.20)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr)
if(NOT IS_DIRECTORY ${usr})
  message(FATAL_ERROR "no usr/ in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${failed}")
  endif()
endfunction()

file(GLOB pages ${usr}/share/man/man1/*.1)
foreach(page IN LISTS pages)
  run(gzip -9nf ${page})
endforeach()

file(GLOB programs LIST_DIRECTORIES false ${usr}/bin/* ${usr}/libexec/updisk/*)
foreach(program IN LISTS programs)
  if(NOT IS_SYMLINK ${program} AND NOT program MATCHES "\\.exe$")
    run(${CPACK_UPDISK_STRIP} --strip-unneeded --remove-section=.comment
        --remove-section=.note ${program})
  endif()
endforeach()

set(doc ${usr}/share/doc/updisk)
file(COPY ${CPACK_UPDISK_SOURCE_DIR}/packaging/copyright DESTINATION ${doc})
file(COPY_FILE ${CPACK_UPDISK_SOURCE_DIR}/packaging/changelog ${doc}/changelog)
run(gzip -9nf ${doc}/changelog)
file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
file(COPY_FILE ${CPACK_UPDISK_SOURCE_DIR}/packaging/lintian-overrides
     ${usr}/share/lintian/overrides/updisk)
