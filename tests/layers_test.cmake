# The layers of the program, each using only those below it: every source
# file of a folder includes headers of its own folder and the folders below
# it (the programs' entry points stand above them all), and nothing
# outside platform/ includes a header of the operating
# system (which the file layer alone may know). ROOT is the source tree.

set(below_platform "")
set(below_record "")
set(below_legacy platform record)
set(below_library platform record)
set(below_sample platform record legacy library)
set(below_driver platform record legacy library sample)
set(below_dump platform record legacy library)
set(system_headers unistd.h fcntl.h dirent.h io.h direct.h share.h windows.h aclapi.h strings.h signal.h csignal
    filesystem)

set(faults "")
foreach(layer platform record legacy library sample driver dump)
  file(GLOB sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  # A program's entry point stands above every layer.
  list(FILTER sources EXCLUDE REGEX "/(main|make_sample)[.]cpp$")
  set(allowed ${layer} ${below_${layer}})
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include [<\"]")
    foreach(line ${includes})
      if(line MATCHES "^#include \"([a-z_]+)/")
        list(FIND allowed ${CMAKE_MATCH_1} at)
        if(at EQUAL -1)
          string(APPEND faults "${source}: ${line} (${layer}/ uses only ${allowed})\n")
        endif()
      elseif(NOT layer STREQUAL "platform" AND line MATCHES "^#include <([a-z_/.]+)>")
        set(header ${CMAKE_MATCH_1})
        list(FIND system_headers ${header} named)
        if(NOT named EQUAL -1 OR header MATCHES "^sys/")
          string(APPEND faults "${source}: ${line} (only platform/ speaks to the operating system)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes across the layers:\n${faults}")
endif()
