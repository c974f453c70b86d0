# Installs the build BUILD into WORK as `cmake --install` does, with no
# options, and looks at what it put there: the programs without their debug
# data (smaller than the ones built), the manual pages (on Windows a
# plain-text copy beside the programs) and the example that converts a
# whole system. WIN32 tells which it is; EXE is the suffix of programs.

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with ${status}\n${out}\n${err}")
endif()

function(expect_file path)
  if(NOT EXISTS ${WORK}/${path})
    file(GLOB_RECURSE installed RELATIVE ${WORK} ${WORK}/*)
    message(FATAL_ERROR "${path} was not installed; installed: ${installed}")
  endif()
endfunction()

foreach(program tamup tamup240 tamdump)
  expect_file(bin/${program}${EXE})
  file(SIZE ${WORK}/bin/${program}${EXE} installed_size)
  file(SIZE ${BUILD}/${program}${EXE} built_size)
  if(NOT installed_size LESS built_size)
    message(FATAL_ERROR "bin/${program}${EXE} was installed with its debug data "
                        "(${installed_size} bytes, built ${built_size})")
  endif()
endforeach()

if(WIN32)
  expect_file(bin/tamup.txt)
  expect_file(bin/tamdump.txt)
  expect_file(bin/MIGRATE.BAT)
  file(READ ${WORK}/bin/tamup.txt page)
  if(NOT page MATCHES "EXIT STATUS")
    message(FATAL_ERROR "bin/tamup.txt is not the manual page:\n${page}")
  endif()
else()
  expect_file(share/man/man1/tamup.1)
  expect_file(share/man/man1/tamdump.1)
  expect_file(share/doc/tamup/examples/migrate.sh)
endif()
