# The release being built, before project(): its version and date, from
# the newest section of CHANGELOG.md ("## VERSION (YYYY-MM-DD)"), the one
# place that says them, and the time that the artefacts carry wherever a
# format asks for one (the exe's PE header, the entries of the ZIP):
# SOURCE_DATE_EPOCH, the caller's if set (dpkg-buildpackage sets it from
# debian/changelog), else the time of the commit checked out, else noon
# UTC of the release's day (as debian/changelog says it) in a tree that
# is no git checkout. Sets VASWALK_VERSION, VASWALK_RELEASE_DATE
# and VASWALK_SOURCE_DATE_EPOCH.

set(changelog ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} heading REGEX "^## " LIMIT_COUNT 1)
if(NOT heading MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
  message(FATAL_ERROR "CHANGELOG.md: the newest section's heading is not \"## MAJOR.MINOR.PATCH (YYYY-MM-DD)\": ${heading}")
endif()
set(VASWALK_VERSION ${CMAKE_MATCH_1})
set(release_year ${CMAKE_MATCH_2})
set(release_month ${CMAKE_MATCH_3})
set(release_day ${CMAKE_MATCH_4})
set(VASWALK_RELEASE_DATE ${release_year}-${release_month}-${release_day})

# Seconds from 1970-01-01 to noon UTC of a day (from 1970 on),
# counted in whole 400-year eras of 146097 days from 0000-03-01, so that
# a leap day ends its year.
function(vaswalk_noon_utc year month day result)
  math(EXPR year "${year}")
  math(EXPR month "${month}")
  math(EXPR day "${day}")
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR seconds "(${era} * 146097 + ${day_of_era} - 719468) * 86400 + 43200")
  set(${result} ${seconds} PARENT_SCOPE)
endfunction()

set(source ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH source)
cmake_path(REMOVE_FILENAME source)
set(VASWALK_SOURCE_DATE_EPOCH)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a count of seconds: $ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(VASWALK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  # The commit's time, only where this tree is the top of a checkout (not
  # a tree unpacked inside another project's), and read again when the
  # checkout moves to another commit.
  find_program(VASWALK_GIT git)
  mark_as_advanced(VASWALK_GIT)
  if(VASWALK_GIT)
    execute_process(COMMAND ${VASWALK_GIT} -C ${source} rev-parse --show-toplevel --absolute-git-dir
                    OUTPUT_VARIABLE checkout ERROR_QUIET RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
      string(REPLACE "\n" ";" checkout "${checkout}")
      list(GET checkout 0 top)
      list(GET checkout 1 git_folder)
      cmake_path(APPEND top "")
      if(top STREQUAL source)
        execute_process(COMMAND ${VASWALK_GIT} -C ${source} log -1 --format=%ct
                        OUTPUT_VARIABLE commit_time ERROR_QUIET RESULT_VARIABLE status
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
          set(VASWALK_SOURCE_DATE_EPOCH ${commit_time})
        endif()
        foreach(moved IN ITEMS HEAD logs/HEAD)
          if(EXISTS ${git_folder}/${moved})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_folder}/${moved})
          endif()
        endforeach()
      endif()
    endif()
  endif()
  if("${VASWALK_SOURCE_DATE_EPOCH}" STREQUAL "")
    vaswalk_noon_utc(${release_year} ${release_month} ${release_day} VASWALK_SOURCE_DATE_EPOCH)
  endif()
endif()
if(NOT "${VASWALK_SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no time for the release's artefacts: \"${VASWALK_SOURCE_DATE_EPOCH}\"")
endif()
