# The speech library never changes the process locale: setlocale is not among
# the symbols it imports (its converters classify letters by Unicode category).
# cmake -DNM=nm -DLIBRARY=libwexhollow.so -P check_no_setlocale.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${NM}" -D --undefined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
if(listing MATCHES "[ \t]setlocale(@|\n|$)")
  message(FATAL_ERROR "${LIBRARY} imports setlocale")
endif()
if(NOT listing MATCHES "utf8proc")
  message(FATAL_ERROR "${LIBRARY}: no undefined symbols listed (nm output unexpected)")
endif()
