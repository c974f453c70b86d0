# Runs the example that migrates a whole system (SCRIPT, run by RUN, a list
# joined by "|") on the sample data: every kind into one folder, limits.dat
# and stats.dat among them, with the last line of standard error telling so.
# Then the same again, which finds the folder holds that migration and does
# nothing, with status 0, and a dry run, which the script passes on.
# SAMPLE_RUN runs the sample writer.

string(REPLACE "|" ";" RUN "${RUN}")
string(REPLACE "|" ";" SAMPLE_RUN "${SAMPLE_RUN}")

function(run_migrate)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TAMUP=${TAMUP} ${RUN} ${SCRIPT} ${ARGN}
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
execute_process(COMMAND ${SAMPLE_RUN} ${SAMPLE} ${WORK}/old/ RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the sample data set could not be written")
endif()

run_migrate(${WORK}/old ${WORK}/new)
expect(status EQUAL 0)
foreach(name msg.dat msg.idx echolink.dat file.dat file.idx fecholnk.dat events.dat users.dat users.idx stats.dat
        limits.dat nodes.dat packer.dat)
  expect(EXISTS ${WORK}/new/${name})
endforeach()
string(REGEX MATCH "tamup[^:]*: check: no damage found in the 13 new files\ntamup[^:]*: migrate: migrated into [^\n]*new/\ntamup[^:]*: migrate: every line of it is in [^\n]*new/tamup-migrate.log[^\n]*\n$"
       verdict "${err}")
string(LENGTH "${verdict}" matched)
expect(matched GREATER 0)

expect(EXISTS ${WORK}/new/tamup-migrate.log)

run_migrate(${WORK}/old ${WORK}/new)
expect(status EQUAL 0)
string(FIND "${err}" "already holds the migration of" at)
expect(NOT at EQUAL -1)

run_migrate(${WORK}/old ${WORK}/other --dry-run)
expect(status EQUAL 0)
expect(NOT EXISTS ${WORK}/other)
string(FIND "${err}" "dry run: every kind converted and checked" at)
expect(NOT at EQUAL -1)
