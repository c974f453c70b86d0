# Runs an example that converts a whole system (SCRIPT, run by RUN, a list
# joined by "|") on the sample data: every kind converted into one folder,
# limits.dat and stats.dat among them, and the check of CHECK (the folder as
# the script names it) finding nothing. Then on a copy without users.bbs: the
# users conversion fails, so the script stops there with its status and
# converts no later kind. SAMPLE_RUN runs the sample writer.

string(REPLACE "|" ";" RUN "${RUN}")
string(REPLACE "|" ";" SAMPLE_RUN "${SAMPLE_RUN}")

function(run_migrate old new)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TAMUP=${TAMUP} TAMDUMP=${TAMDUMP} ${RUN} ${SCRIPT} ${old} ${new}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The command interpreter of Windows ends its lines with CR LF.
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(status ${status} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect)
  if(NOT (${ARGN}))
    string(JOIN " " condition ${ARGN})
    message(FATAL_ERROR "expected ${condition}\n--- stdout\n${out}\n--- stderr\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/old)
execute_process(COMMAND ${SAMPLE_RUN} ${SAMPLE} ${WORK}/old RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the sample data set could not be written")
endif()

run_migrate(${WORK}/old ${WORK}/new)
expect(status EQUAL 0)
foreach(name msg.dat msg.idx echolink.dat file.dat file.idx fecholnk.dat events.dat users.dat users.idx stats.dat
        limits.dat nodes.dat packer.dat)
  expect(EXISTS ${WORK}/new/${name})
endforeach()
string(FIND "${out}" "--check ${CHECK}\n${CHECK}msg.dat: 9 records, no findings\n" at)
expect(NOT at EQUAL -1)
string(REGEX MATCHALL "no findings\n" clean "${out}")
list(LENGTH clean clean_files)
expect(clean_files EQUAL 13)
string(REGEX MATCH "packer.dat: 3 records, no findings\n$" last "${out}")
string(LENGTH "${last}" matched)
expect(matched GREATER 0)

file(REMOVE_RECURSE ${WORK}/broken)
file(COPY ${WORK}/old/ DESTINATION ${WORK}/broken)
file(REMOVE ${WORK}/broken/users.bbs)
run_migrate(${WORK}/broken ${WORK}/stopped)
expect(status EQUAL 2)
expect(EXISTS ${WORK}/stopped/events.dat)
expect(NOT EXISTS ${WORK}/stopped/limits.dat)
string(FIND "${err}" "users.bbs: No such file or directory\n" at)
expect(NOT at EQUAL -1)
string(FIND "${err}" "ended with exit status 2; the kinds after it were not converted" at)
expect(NOT at EQUAL -1)
string(FIND "${out}" "--check" at)
expect(at EQUAL -1)
