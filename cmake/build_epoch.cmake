# FIELDPOLL_BUILD_EPOCH: the time, in seconds since the Unix epoch, that the program counts
# as its build, so that it can tell a clock that was never set. SOURCE_DATE_EPOCH when the
# build gives it (package builds set it from the commit, which keeps them reproducible),
# else the time of the checked-out commit, else the time of configuring.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(FIELDPOLL_BUILD_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT FIELDPOLL_BUILD_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a count of seconds: ${FIELDPOLL_BUILD_EPOCH}")
  endif()
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE FIELDPOLL_BUILD_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT FIELDPOLL_BUILD_EPOCH MATCHES "^[0-9]+$")
    string(TIMESTAMP FIELDPOLL_BUILD_EPOCH "%s" UTC)
  endif()
endif()
