# Runs the replaying main, linked with throwing_harness.cpp, over corpus folders made here, and
# fails unless each replay ends with the expected status and texts:
#   cmake -DREPLAY=<executable> -DWORK=<scratch folder> -DCHECK=no_corpus|escaped \
#         -P replay_checks.cmake
# A replay that passes over nothing, or over a harness that threw, would hide every finding.

set(failures "")

# Replays the folder `corpus`; `status` and `message` are the exit status and the text expected
# on stderr, `shown` a text expected on stdout (may be empty).
function(expect_replay corpus status message shown)
  execute_process(COMMAND ${REPLAY} ${corpus} RESULT_VARIABLE got OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  string(FIND "${err}" "${message}" at)
  string(FIND "${out}" "${shown}" shown_at)
  if(NOT "${got}" STREQUAL "${status}" OR at EQUAL -1 OR shown_at EQUAL -1)
    string(APPEND failures "\nreplay of ${corpus}: expected status ${status}, \"${message}\" on"
           " stderr and \"${shown}\" on stdout; got status ${got}\n  stdout: ${out}\n"
           "  stderr: ${err}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

function(corpus_folder name)
  file(REMOVE_RECURSE ${WORK}/${name})
  file(MAKE_DIRECTORY ${WORK}/${name})
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The harness accepts a quiet input, so the folder alone decides the outcome.
corpus_folder(quiet)
file(WRITE ${WORK}/quiet/a "quiet")
file(WRITE ${WORK}/quiet/b "")
expect_replay(${WORK}/quiet 0 "" "2 inputs replayed")

if(CHECK STREQUAL "no_corpus")
  expect_replay(${WORK}/missing 2 "no corpus inputs in ${WORK}/missing" "")
  corpus_folder(empty)
  expect_replay(${WORK}/empty 2 "no corpus inputs in ${WORK}/empty" "")
  # Only regular files are inputs: a folder holding only a folder holds none.
  corpus_folder(nested)
  file(MAKE_DIRECTORY ${WORK}/nested/inner)
  file(WRITE ${WORK}/nested/inner/a "quiet")
  expect_replay(${WORK}/nested 2 "no corpus inputs in ${WORK}/nested" "")
elseif(CHECK STREQUAL "escaped")
  # The replay fails naming the input that threw, after accepting the one before it.
  corpus_folder(std)
  file(WRITE ${WORK}/std/1_quiet "quiet")
  file(WRITE ${WORK}/std/2_throws "std")
  file(WRITE ${WORK}/std/3_quiet "quiet")
  expect_replay(${WORK}/std 1 "${WORK}/std/2_throws: escaped exception: thrown by the harness"
                "replaying ${WORK}/std/1_quiet")
  corpus_folder(other)
  file(WRITE ${WORK}/other/1_throws "other")
  expect_replay(${WORK}/other 1 "${WORK}/other/1_throws: escaped exception\n"
                "replaying ${WORK}/other/1_throws")
else()
  message(FATAL_ERROR "unknown CHECK: ${CHECK}")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
