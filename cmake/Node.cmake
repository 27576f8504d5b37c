# The tests of a WebAssembly build (included by Dialogues.cmake when the
# build is emscripten's, cmake/wasm32-emscripten.cmake).
#
# Every program is NAME.js with NAME.wasm beside it, and runs under node
# (Debian's nodejs, which emscripten itself needs). The driver finds NAME.js
# where a test names NAME (tools/driver/settings.py), and node runs it on the
# descriptors and environment it was given (cmake/ProjectOptions.cmake), so
# each case is the native build's, but for what a case states for wasm32.
#
# Every run starts node: about 45 ms of processor time, 30 of them node's
# own start, where a native program takes 1. On two processors the tests
# take about 30 s, and platform.random-inputs about 20 s at COMPARE_COUNT 15
# (.ci/run's) and 2 minutes at 100. node runs without NODE_EXTRA_CA_CERTS:
# where the environment names extra certificates, node reads and parses
# them as it starts, which doubled the cost of a run here; the programs
# open no connection.

find_program(NODE_PROGRAM NAMES node nodejs DOC "node, which runs the wasm32 programs")
if(NOT NODE_PROGRAM)
  message(FATAL_ERROR "node not found: the wasm32 programs of the tests run under node"
                      " (Debian: apt-get install nodejs)")
endif()
find_program(ENV_PROGRAM env REQUIRED)
if(NOT DIALOGUE_WRAPPER)
  set(DIALOGUE_WRAPPER "${ENV_PROGRAM} -u NODE_EXTRA_CA_CERTS ${NODE_PROGRAM}")
endif()
message(STATUS "The wasm32 programs of the tests run under ${NODE_PROGRAM}")
set(DIALOGUE_PLATFORM wasm32)

include(${CMAKE_CURRENT_LIST_DIR}/PlatformComparison.cmake)
