# Packaged builds give the source tree one fixed absolute path, so that the program
# holds (and its log lines show) the same paths wherever it was built, and the build
# folder leaves no trace either (it reaches the binary through the build ID, which is
# computed before stripping, over the debugging information).
set(FIELDPOLL_MAPPED_SOURCE_DIR "" CACHE STRING
  "Absolute path that stands for the source tree in the program (packages: /usr/src/fieldpoll); empty: the real one")
if(FIELDPOLL_MAPPED_SOURCE_DIR)
  if(NOT IS_ABSOLUTE "${FIELDPOLL_MAPPED_SOURCE_DIR}")
    message(FATAL_ERROR "FIELDPOLL_MAPPED_SOURCE_DIR must be an absolute path")
  endif()
  # GCC applies the last matching map: the build folder may lie inside the source tree.
  add_compile_options(
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=${FIELDPOLL_MAPPED_SOURCE_DIR}"
    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=${FIELDPOLL_MAPPED_SOURCE_DIR}/build")
endif()
