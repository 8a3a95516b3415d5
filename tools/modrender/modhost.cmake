# mod_host: the MOD player's firmware sources with the heap and the debug
# print, over a host shim of the board, for modrender, its tests and fuzzing.
if(TARGET mod_host)
  return()
endif()
file(GLOB mod_host_fw CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/firmware/mod/*.cpp)
add_library(mod_host STATIC ${mod_host_fw}
  ${CMAKE_SOURCE_DIR}/firmware/memory/heap.cpp
  ${CMAKE_SOURCE_DIR}/firmware/console/debug.cpp
  ${CMAKE_SOURCE_DIR}/tools/modrender/shim.cpp)
target_include_directories(mod_host PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(mod_host PRIVATE -fno-exceptions -fno-rtti)
