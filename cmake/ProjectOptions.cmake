# Flags shared by every target. Each program and each routine runner links
# console_drills_options, so warnings, floating-point rules and sanitizers are
# set here and nowhere else. LINKS_STATICALLY is true where the C library is
# linked into each program (Windows, and Linux for another processor).

option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(WARNINGS_AS_ERRORS "Stop the build at the first warning (on in CI)" OFF)

add_library(console_drills_options INTERFACE)

target_compile_options(console_drills_options INTERFACE
  -Wall
  -Wextra
  -Wpedantic
  -Wshadow                # a local that hides another name
  -Wconversion            # float y = x * 0.017; narrows a double result to float
  -Wsign-conversion       # signed and unsigned mixed without a cast
  -Wformat=2              # printf and scanf formats checked against their arguments
  -Wimplicit-fallthrough  # a case that runs into the next without [[fallthrough]]
  -Wcast-qual             # a cast that drops const
  # Float results must not depend on the compiler or the optimiser: no fused
  # multiply-add, every operation rounded as written.
  -ffp-contract=off
  # __FILE__ names a source by its path from the top of the workspace
  # (macrodemo/main.cpp), wherever the tree and the build directory are.
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
  # Nor does the debugging information hold the path of the tree or of the
  # build directory: it names the sources from the top of each, as ./starter/
  # main.cpp. The linker's build ID is a hash of the whole executable, that
  # information included, so without these two the same commit built in two
  # directories gave two different executables, and packages. gdb finds the
  # sources when started from the top of the workspace. When the build
  # directory lies inside the tree, its own map applies to its files: g++
  # takes the last map that matches, clang++ the longest.
  -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.
  -fdebug-prefix-map=${PROJECT_BINARY_DIR}=.
)

# The programs use only the C library. Without --as-needed some toolchains
# (clang++ on Debian, for one) record libstdc++, libm and libgcc_s as needed
# all the same, and every start then loads and relocates them: ten times the
# instructions of an empty C program and about 1.5 MiB more resident memory
# for a dialogue of a few lines. Libraries that a program does use are kept.
# wasm-ld links every program whole and takes no such option.
if(NOT EMSCRIPTEN)
  target_link_options(console_drills_options INTERFACE -Wl,--as-needed)
endif()

if(WARNINGS_AS_ERRORS)
  target_compile_options(console_drills_options INTERFACE -Werror)
endif()

if(MINGW)
  # MinGW-w64's own C99 printf and scanf in place of those of the Windows C
  # library (msvcrt.dll), whose %e writes a three-digit exponent
  # (1.000000e+006) and whose infinity prints as 1.#INF. g++ picks them
  # already when a libstdc++ header such as <cstdio> comes first; the define
  # makes it so for every source, whatever it includes.
  target_compile_definitions(console_drills_options INTERFACE __USE_MINGW_ANSI_STDIO=1)
  # One self-contained .exe: libgcc, libstdc++ and winpthread are linked in, so
  # a program needs no DLL beyond the system's kernel32 and msvcrt.
  target_link_options(console_drills_options INTERFACE -static)
  set(LINKS_STATICALLY TRUE)
  if(SANITIZE)
    message(FATAL_ERROR "SANITIZE: MinGW-w64 has no AddressSanitizer runtime")
  endif()
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  # 32-bit x86: the x87 unit computes every float and double operation in
  # 80-bit registers and rounds only when a value is stored, so a result
  # would depend on which intermediates the optimiser keeps in registers
  # (celsius gives -97.4 for -143.23 there, -97.3 everywhere else). SSE2
  # arithmetic rounds each operation to its type, as on every other
  # processor. The programs then need a processor with SSE2 (Pentium 4,
  # Athlon 64 and later).
  target_compile_options(console_drills_options INTERFACE -msse2 -mfpmath=sse)
endif()

# Whatever the processor, the compiler must round every float operation as
# written: a configure that would build with wider intermediates (any
# FLT_EVAL_METHOD but 0) stops here instead of giving other bytes. The
# processor options above (-m...) are what decide it.
get_target_property(float_flags console_drills_options INTERFACE_COMPILE_OPTIONS)
list(FILTER float_flags INCLUDE REGEX "^-m")
list(JOIN float_flags " " CMAKE_REQUIRED_FLAGS)
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <cfloat>
#if FLT_EVAL_METHOD != 0
#error float operations are not rounded to their type
#endif
int main() { return 0; }
]] FLOAT_OPERATIONS_ROUND_AS_WRITTEN)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT FLOAT_OPERATIONS_ROUND_AS_WRITTEN)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} computes float operations in wider precision"
                      " (FLT_EVAL_METHOD is not 0) with the flags of ProjectOptions.cmake:"
                      " the programs' float results would differ from other builds")
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CROSSCOMPILING)
  # A program built for another processor is linked statically, so that it
  # runs without the target's loader and libraries: natively where the
  # machine can (32-bit x86 on x86-64), otherwise under a user-mode emulator.
  target_link_options(console_drills_options INTERFACE -static)
  set(LINKS_STATICALLY TRUE)
  if(SANITIZE)
    message(FATAL_ERROR "SANITIZE: the sanitizers need a dynamic link; a cross build is static")
  endif()
endif()

if(EMSCRIPTEN)
  # WebAssembly, each program a NAME.js that node runs with NAME.wasm beside
  # it (cmake/wasm32-emscripten.cmake). The program works on this machine's
  # own files and descriptors, as a native one does (NODERAWFS: standard
  # input, output and error are node's descriptors 0, 1 and 2, and a failed
  # write or read sets errno as the system's call did); it ends as a native
  # program ends, its atexit functions and the flush of its streams
  # included, with its own status (EXIT_RUNTIME); its .wasm is compiled as
  # it starts, and main runs at once (WASM_ASYNC_COMPILATION=0); and
  # tools/wasm32_prelude.js gives it node's environment rather than
  # emscripten's defaults, and spares its start what it does not use.
  # Each is compiled and linked with its line table (-g, whatever the
  # build type), from which the build makes its source map and takes the
  # DWARF out again (cmake/Dialogues.cmake).
  set(prelude ${PROJECT_SOURCE_DIR}/tools/wasm32_prelude.js)
  target_compile_options(console_drills_options INTERFACE -g)
  target_link_options(console_drills_options INTERFACE -g
    -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0
    "SHELL:--pre-js ${prelude}")
  set_property(TARGET console_drills_options APPEND PROPERTY INTERFACE_LINK_DEPENDS ${prelude})
  if(SANITIZE)
    message(FATAL_ERROR "SANITIZE: the wasm32 build has no sanitizer runtime here")
  endif()
endif()

if(SANITIZE)
  set(sanitizer_flags
    -fsanitize=address,undefined
    -fno-sanitize-recover=all   # stop at the first report
    -fno-omit-frame-pointer)
  target_compile_options(console_drills_options INTERFACE ${sanitizer_flags})
  target_link_options(console_drills_options INTERFACE ${sanitizer_flags})
  # The leak check before a program's own _Exit (tools/leak_check_at_exit.cpp).
  # A static library, so that an executable takes one copy of it whatever
  # else it links.
  add_library(leak_check_at_exit STATIC ${PROJECT_SOURCE_DIR}/tools/leak_check_at_exit.cpp)
  target_compile_options(leak_check_at_exit PRIVATE ${sanitizer_flags})
  target_link_options(console_drills_options INTERFACE -Wl,--wrap=_Exit)
  target_link_libraries(console_drills_options INTERFACE leak_check_at_exit)
endif()
