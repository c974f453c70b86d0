# Writes the sample data set into WORK/old, converts every kind into WORK/new
# (limits.dat and stats.dat land in WORK itself, the current directory of the
# run) and lists what was written.

set(KINDS msg echolink file filelink sched users limits nodes packers)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/old ${WORK}/new)
execute_process(COMMAND ${SAMPLE} ${WORK}/old RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the sample data set could not be written")
endif()

foreach(kind IN LISTS KINDS)
  message(STATUS "tamup ${kind} old/ new/")
  execute_process(COMMAND ${TAMUP} ${kind} old/ new/ WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tamup ${kind} ended with exit status ${result}")
  endif()
endforeach()

message(STATUS "Written:")
file(GLOB written ${WORK}/new/* ${WORK}/*.dat)
foreach(path IN LISTS written)
  file(SIZE ${path} size)
  file(RELATIVE_PATH name ${WORK} ${path})
  message(STATUS "  ${name}  ${size} bytes")
endforeach()
