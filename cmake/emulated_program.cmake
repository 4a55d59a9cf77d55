# fieldpoll_runnable_path(<target> <out-var>): a path that runs <target> from the
# build host. Natively that is the target's own file. Under cross-compilation
# with an emulator (cmake/aarch64-linux-gnu.cmake) it is a small script that
# starts the program under the emulator, so that tests which spawn the
# collector or a tool as a child process work there too without binfmt_misc.
# The script hands the program its own path as argv[0], as exec would (qemu -0).
function(fieldpoll_runnable_path target out_var)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out_var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator " '${word}'")
  endforeach()
  set(script ${CMAKE_BINARY_DIR}/emulated/${target})
  # One script per target, however many test folders ask for it.
  get_property(done GLOBAL PROPERTY fieldpoll_emulated_${target})
  if(NOT done)
    file(GENERATE OUTPUT ${script}
      CONTENT "#!/bin/sh\nexec${emulator} -0 \"$0\" '$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY fieldpoll_emulated_${target} TRUE)
  endif()
  set(${out_var} ${script} PARENT_SCOPE)
endfunction()
