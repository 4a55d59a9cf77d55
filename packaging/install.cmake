# What `cmake --install` puts where. With the prefix /usr (the packages) the
# configuration goes to /etc/fieldpoll and the unit to /lib/systemd/system, as
# Debian has them; under any other prefix both stay below the prefix.
include(GNUInstallDirs)

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(fieldpoll_unit_dir /lib/systemd/system)
  set(fieldpoll_config_dir /etc/fieldpoll)
else()
  set(fieldpoll_unit_dir lib/systemd/system)
  set(fieldpoll_config_dir ${CMAKE_INSTALL_SYSCONFDIR}/fieldpoll)
endif()

# The unit names the installed paths.
set(FIELDPOLL_BIN_DIR ${CMAKE_INSTALL_FULL_BINDIR})
set(FIELDPOLL_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
if(IS_ABSOLUTE ${fieldpoll_config_dir})
  set(FIELDPOLL_CONFIG_DIR ${fieldpoll_config_dir})
else()
  set(FIELDPOLL_CONFIG_DIR ${CMAKE_INSTALL_PREFIX}/${fieldpoll_config_dir})
endif()
# fieldpoll.service reads config.json; the template fieldpoll@NAME.service reads NAME.json,
# one collector per file. Both come from one source, so their sandbox is written once.
set(FIELDPOLL_UNIT_ROLE "The collector of config.json.")
set(FIELDPOLL_UNIT_DESCRIPTION "fieldpoll: Modbus TCP meters to InfluxDB")
set(FIELDPOLL_UNIT_CONFIG config.json)
configure_file(${CMAKE_CURRENT_LIST_DIR}/fieldpoll.service.in
  ${CMAKE_BINARY_DIR}/packaging/fieldpoll.service @ONLY)
set(FIELDPOLL_UNIT_ROLE "fieldpoll@NAME.service: one collector per configuration file NAME.json.")
set(FIELDPOLL_UNIT_DESCRIPTION "fieldpoll %i: Modbus TCP meters to InfluxDB")
set(FIELDPOLL_UNIT_CONFIG %i.json)
configure_file(${CMAKE_CURRENT_LIST_DIR}/fieldpoll.service.in
  ${CMAKE_BINARY_DIR}/packaging/fieldpoll@.service @ONLY)

install(TARGETS fieldpoll RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/config.json DESTINATION ${CMAKE_INSTALL_DATADIR}/fieldpoll)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/fieldpoll.service ${CMAKE_BINARY_DIR}/packaging/fieldpoll@.service
  DESTINATION ${fieldpoll_unit_dir})
# Holds the store's token: never readable by others, not even before the
# package's postinst hands it to group fieldpoll.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/config.json DESTINATION ${fieldpoll_config_dir}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

# The tools are optional targets that may be defined after this file is read.
function(fieldpoll_install_tools)
  foreach(tool fieldpoll-sim fieldpoll-probe)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL fieldpoll_install_tools)

# The Debian packages are made from these rules.
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
