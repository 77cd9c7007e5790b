# The product version, kept in one place: the file VERSION (X.Y.Z). A build
# may override it (-DLUMORA_VERSION_OVERRIDE=X.Y.Z), as scripts/package does
# to make a newer package for the upgrade test. Windows Installer compares
# only these three fields, so there is no fourth one to change unnoticed.
set(LUMORA_VERSION_OVERRIDE "" CACHE STRING "Product version X.Y.Z in place of the VERSION file's")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../VERSION)
if(LUMORA_VERSION_OVERRIDE)
  set(LUMORA_VERSION "${LUMORA_VERSION_OVERRIDE}")
else()
  file(READ ${CMAKE_CURRENT_LIST_DIR}/../VERSION LUMORA_VERSION)
  string(STRIP "${LUMORA_VERSION}" LUMORA_VERSION)
endif()
if(NOT LUMORA_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "version '${LUMORA_VERSION}' is not X.Y.Z")
endif()
set(LUMORA_VERSION_MAJOR ${CMAKE_MATCH_1})
set(LUMORA_VERSION_MINOR ${CMAKE_MATCH_2})
set(LUMORA_VERSION_PATCH ${CMAKE_MATCH_3})
# The limits of a Windows Installer product version.
if(LUMORA_VERSION_MAJOR GREATER 255 OR LUMORA_VERSION_MINOR GREATER 255 OR LUMORA_VERSION_PATCH GREATER 65535)
  message(FATAL_ERROR "version '${LUMORA_VERSION}' exceeds 255.255.65535")
endif()
# What scripts/package reads, so the package says the version the programs carry.
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${LUMORA_VERSION}\n")

# Gives a shipped program its version resource: file and product version
# from above, its description and file name.
function(lumora_version_resource target description)
  set(LUMORA_FILE_DESCRIPTION "${description}")
  set(LUMORA_INTERNAL_NAME "${target}")
  set(LUMORA_ORIGINAL_FILENAME "${target}.exe")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/res/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
