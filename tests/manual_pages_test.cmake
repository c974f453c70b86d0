# Renders each manual page as the Windows build makes its plain-text copy,
# with every warning of groff on, and fails on any warning or a page that
# lacks its exit statuses.

foreach(page tamup tamdump)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -ww ${DOCS}/${page}.1
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page}.1: groff ended with ${status}:\n${warnings}")
  endif()
  if(NOT text MATCHES "EXIT STATUS" OR NOT text MATCHES "OPTIONS")
    message(FATAL_ERROR "${page}.1 renders without its options or exit statuses:\n${text}")
  endif()
endforeach()
