# Writes the sample data set into WORK/old and migrates the whole system
# into WORK/new with tamup migrate. Then lists what was written, checks it
# with tamdump and shows the users and message areas as tables.

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/old)
execute_process(COMMAND ${SAMPLE} ${WORK}/old RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the sample data set could not be written")
endif()

message(STATUS "tamup migrate old new")
execute_process(COMMAND ${TAMUP} migrate old new WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tamup migrate ended with exit status ${result}")
endif()

message(STATUS "Written:")
file(GLOB written ${WORK}/new/*)
foreach(path IN LISTS written)
  file(SIZE ${path} size)
  file(RELATIVE_PATH name ${WORK} ${path})
  message(STATUS "  ${name}  ${size} bytes")
endforeach()

# Runs tamdump in WORK with the given arguments, its output on the screen.
function(tamdump)
  string(JOIN " " shown ${ARGN})
  message(STATUS "tamdump ${shown}")
  execute_process(COMMAND ${TAMDUMP} ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tamdump ${shown} ended with exit status ${result}")
  endif()
endfunction()

tamdump(--check new/)
tamdump(--fields Name,Alias,Level,LevelName,Calls new/users.dat)
tamdump(--fields Key,Name,StorageType,Path,EchoTag new/msg.dat)
