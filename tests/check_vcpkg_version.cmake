# Fails unless the version in VCPKG_JSON ("version" or "version-string") is
# PROJECT_VERSION, the version of project() in CMakeLists.txt.
file(READ "${VCPKG_JSON}" manifest)
string(JSON version ERROR_VARIABLE no_version GET "${manifest}" "version")
if(no_version)
  string(JSON version ERROR_VARIABLE no_version GET "${manifest}" "version-string")
endif()
if(no_version)
  message(FATAL_ERROR "${VCPKG_JSON} has no \"version\" or \"version-string\"")
endif()
if(NOT version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${VCPKG_JSON} says version ${version}, CMakeLists.txt says "
                      "${PROJECT_VERSION}: make them equal")
endif()
message(STATUS "vcpkg.json and CMakeLists.txt both say ${version}")
