# Builds for WebAssembly (wasm32) with Debian's emscripten (package
# emscripten, which brings its own clang, wasm-ld and a prebuilt C library).
# Each program is a NAME.js beside its NAME.wasm, run by node; cmake/Node.cmake
# runs the tests. Flags that every such build needs are in ProjectOptions.cmake.
#
#   cmake --workflow --preset wasm32

# Debian's Emscripten.cmake calls the processor x86 unless told otherwise,
# which would bring in the 32-bit x86 flags of ProjectOptions.cmake.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)

find_program(EMSCRIPTEN_CXX em++ DOC "emscripten's C++ compiler")
if(NOT EMSCRIPTEN_CXX)
  message(FATAL_ERROR "em++ not found: the wasm32 build needs emscripten"
                      " (Debian: apt-get install emscripten)")
endif()
# /usr/bin/em++ is a link into emscripten's own directory, which holds the
# platform file.
get_filename_component(emscripten_root ${EMSCRIPTEN_CXX} REALPATH)
get_filename_component(emscripten_root ${emscripten_root} DIRECTORY)
set(EMSCRIPTEN_ROOT_PATH ${emscripten_root})
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

# em++ links with node scripts of its own that need Debian's node-acorn, in
# /usr/share/nodejs, where Debian's node looks and a node installed from
# elsewhere does not: the link names it.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
