# Finds dtl, the header-only diff library (Debian: libdtl-dev; vcpkg: dtl).
#
# Defines Dtl_FOUND, Dtl_INCLUDE_DIR and the imported target Dtl::Dtl, which
# carries the include folder (the one that holds dtl/dtl.hpp).

find_path(Dtl_INCLUDE_DIR NAMES dtl/dtl.hpp DOC "Folder that holds dtl/dtl.hpp")

if(Dtl_INCLUDE_DIR AND EXISTS "${Dtl_INCLUDE_DIR}/dtl/variables.hpp")
  file(STRINGS "${Dtl_INCLUDE_DIR}/dtl/variables.hpp" _dtl_version_line
       REGEX "const string version = \"[0-9.]+\"")
  if(_dtl_version_line MATCHES "\"([0-9.]+)\"")
    set(Dtl_VERSION "${CMAKE_MATCH_1}")
  endif()
  unset(_dtl_version_line)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Dtl REQUIRED_VARS Dtl_INCLUDE_DIR VERSION_VAR Dtl_VERSION)

if(Dtl_FOUND AND NOT TARGET Dtl::Dtl)
  add_library(Dtl::Dtl INTERFACE IMPORTED)
  set_target_properties(Dtl::Dtl PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${Dtl_INCLUDE_DIR}")
endif()

mark_as_advanced(Dtl_INCLUDE_DIR)
