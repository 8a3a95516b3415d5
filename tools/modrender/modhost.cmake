# The MOD player's firmware sources with the heap and the debug print, over a
# host shim of the board (mod_core). mod_host adds a pretend card holding one
# file, for modrender, modcheck, their tests and fuzzing; mod_board leaves the
# card to a tool with its own file layer (mkcard reads a card image).
if(TARGET mod_host)
  return()
endif()
file(GLOB mod_host_fw CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/firmware/mod/*.cpp)
add_library(mod_core OBJECT ${mod_host_fw}
  ${CMAKE_SOURCE_DIR}/firmware/memory/heap.cpp
  ${CMAKE_SOURCE_DIR}/firmware/console/debug.cpp
  ${CMAKE_SOURCE_DIR}/tools/modrender/shim.cpp)
target_include_directories(mod_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(mod_core PRIVATE -fno-exceptions -fno-rtti)
add_library(mod_board STATIC $<TARGET_OBJECTS:mod_core>)
target_include_directories(mod_board PUBLIC ${CMAKE_SOURCE_DIR})
add_library(mod_host STATIC $<TARGET_OBJECTS:mod_core> ${CMAKE_SOURCE_DIR}/tools/modrender/shimfile.cpp)
target_include_directories(mod_host PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(mod_host PRIVATE -fno-exceptions -fno-rtti)
# What the tools tell of a module: its kind and whether its song ends. The
# song walk reads patterns through the player's file_fread, so a tool links
# it with mod_host or with its own file layer and mod_board.
add_library(mod_verdict STATIC ${CMAKE_SOURCE_DIR}/tools/common/modkind.cpp
  ${CMAKE_SOURCE_DIR}/tools/common/songwalk.cpp)
target_include_directories(mod_verdict PUBLIC ${CMAKE_SOURCE_DIR})
