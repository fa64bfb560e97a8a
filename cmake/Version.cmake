# The tool's version and the git commit the build is configured from, for the
# result files. CMake configures again when HEAD moves (a commit, a checkout),
# so the header follows the commit without a full rebuild.
set(APIDUEL_REVISION "unknown")
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(NOT failed AND NOT revision STREQUAL "")
  set(APIDUEL_REVISION ${revision})
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --absolute-git-dir
                  OUTPUT_VARIABLE gitDir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute --git-common-dir
                  OUTPUT_VARIABLE commonDir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --symbolic-full-name HEAD
                  OUTPUT_VARIABLE headRef OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(watched ${gitDir}/HEAD ${commonDir}/${headRef} ${commonDir}/packed-refs)
    if(EXISTS ${watched} AND NOT IS_DIRECTORY ${watched})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${watched})
    endif()
  endforeach()
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/apiduel_version.h.in ${CMAKE_BINARY_DIR}/generated/apiduel_version.h)
