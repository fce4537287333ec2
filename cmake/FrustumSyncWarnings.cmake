# The stricter warnings for the project's own code: implicit conversions that
# can change a value or its sign, and names that hide other names. They go on
# the targets built from src/, tests/, bench/ and fuzz/ only; the libraries the
# project uses come in through imported targets, whose headers are system
# headers, and nothing built from their sources sees these flags.
#
#   frustum_sync_warnings                  INTERFACE target carrying the flags
#   frustum_sync_own_warnings(FOLDER...)   links it into every target defined in
#                                          the given source folders and their
#                                          subfolders (call after add_subdirectory)

add_library(frustum_sync_warnings INTERFACE)
if(NOT MSVC)
  # GCC (Linux and mingw-w64) and clang (the fuzz preset) take the same three.
  target_compile_options(frustum_sync_warnings INTERFACE -Wconversion -Wsign-conversion -Wshadow)
endif()

function(frustum_sync_own_warnings)
  foreach(folder IN LISTS ARGN)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      # Programs and libraries that compile sources; an INTERFACE library has
      # none of its own, and its users are own targets that get the flags anyway.
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_link_libraries(${target} PRIVATE frustum_sync_warnings)
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    if(subfolders)
      frustum_sync_own_warnings(${subfolders})
    endif()
  endforeach()
endfunction()
