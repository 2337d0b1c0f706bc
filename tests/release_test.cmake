# What cmake/release.cmake makes of a tree: the version, the date and the
# time of the artefacts, from a CHANGELOG.md of each case's own, in a tree
# of its own under SCRATCH (inside this build, so inside no checkout of
# its own), with and without SOURCE_DATE_EPOCH, and in a git checkout of
# its own where git is at hand. The times are those `date -u -d` gives.
# Run as: cmake -DSOURCE=<the sources> -DSCRATCH=<a folder> -P release_test.cmake

file(REMOVE_RECURSE ${SCRATCH})
set(failures 0)

# release CASE HEADING EPOCH OUTCOME: the tree's newest section's HEADING;
# EPOCH the SOURCE_DATE_EPOCH it is configured with ("-" for none);
# OUTCOME the "version date time" it must give, or "fails: TEXT", TEXT in
# the error.
function(release name heading epoch expected)
  set(tree ${SCRATCH}/${name})
  file(MAKE_DIRECTORY ${tree}/cmake)
  file(COPY ${SOURCE}/cmake/release.cmake DESTINATION ${tree}/cmake)
  file(WRITE ${tree}/CHANGELOG.md "# Changes\n\n${heading}\n\n- A change.\n\n## 0.0.1 (1999-01-01)\n\n- The first.\n")
  file(WRITE ${tree}/show.cmake "include(\${CMAKE_CURRENT_LIST_DIR}/cmake/release.cmake)\n"
       "message(\"\${VASWALK_VERSION} \${VASWALK_RELEASE_DATE} \${VASWALK_SOURCE_DATE_EPOCH}\")\n")
  if(ARGC GREATER 4)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${tree} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: the tree could not be made: ${ARGN}")
    endif()
  endif()
  if(epoch STREQUAL "-")
    set(environment --unset=SOURCE_DATE_EPOCH)
  else()
    set(environment SOURCE_DATE_EPOCH=${epoch})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${CMAKE_COMMAND} -P ${tree}/show.cmake
                  RESULT_VARIABLE status ERROR_VARIABLE said)
  string(STRIP "${said}" said)
  if(expected MATCHES "^fails: (.*)")
    string(FIND "${said}" "${CMAKE_MATCH_1}" found)
    if(status EQUAL 0 OR found EQUAL -1)
      message(SEND_ERROR "${name}: status ${status}, said \"${said}\"; should fail saying \"${CMAKE_MATCH_1}\"")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(NOT status EQUAL 0 OR NOT said STREQUAL expected)
    message(SEND_ERROR "${name}: status ${status}, said \"${said}\"; should say \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# No checkout and no SOURCE_DATE_EPOCH: noon UTC of the release's day,
# across leap days and centuries.
release(day "## 1.1.0 (2026-12-26)" - "1.1.0 2026-12-26 1798286400")
release(leap_day "## 2.0.10 (2000-02-29)" - "2.0.10 2000-02-29 951825600")
release(after_leap_day "## 0.1.0 (2000-03-01)" - "0.1.0 2000-03-01 951912000")
release(century "## 3.0.0 (2100-03-01)" - "3.0.0 2100-03-01 4107585600")
release(first_day "## 1.0.0 (1970-01-01)" - "1.0.0 1970-01-01 43200")
# The caller's time wins, and must be a count of seconds.
release(callers_time "## 1.1.0 (2026-12-26)" 1234567890 "1.1.0 2026-12-26 1234567890")
release(callers_time_not_seconds "## 1.1.0 (2026-12-26)" 12ab "fails: SOURCE_DATE_EPOCH is not a count of seconds")
# Only the newest section counts, and it must say a version and a date.
release(no_patch "## 1.1 (2026-12-26)" - "fails: the newest section's heading")
release(unreleased "## Unreleased" - "fails: the newest section's heading")
release(no_date "## 1.1.0" - "fails: the newest section's heading")

# A checkout of its own: the time of its commit.
find_program(git git)
if(git)
  release(commit "## 1.1.0 (2026-12-26)" - "1.1.0 2026-12-26 1700000000"
          ${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=@1700000000 GIT_AUTHOR_DATE=@1600000000
          GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null
          sh -c "git init -q . && git add . && git -c user.name=t -c user.email=t@t.invalid commit -q -m t")
  release(commit_but_callers_time "## 1.1.0 (2026-12-26)" 42 "1.1.0 2026-12-26 42"
          ${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=@1700000000 GIT_CONFIG_GLOBAL=/dev/null
          GIT_CONFIG_SYSTEM=/dev/null
          sh -c "git init -q . && git add . && git -c user.name=t -c user.email=t@t.invalid commit -q -m t")
else()
  message(STATUS "no git: the case of a checkout is left out")
endif()

file(REMOVE_RECURSE ${SCRATCH})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases failed")
endif()
