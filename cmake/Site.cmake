# The site of a WebAssembly build: build/wasm32/site/, a static directory
# that any web server can serve (the terminal needs the page cross-origin
# isolated: where the server does not send the headers that make it so, the
# site's service worker adds them; see site/isolation.js). tools/site.py
# writes it, the target "site", part of the build:
#
#   index.html       the programs and runners, as README.md and ./run list them
#   NAME.html        each program and runner in a terminal, run in the browser
#                    from bin/NAME.wasm (the bytes the node leg tests, its
#                    source map bin/NAME.wasm.map beside it), beside its
#                    sources (src/), with its manual page (man/)
#   assets/          the pages' scripts and styles, the terminal
#                    (@xterm/xterm) and the highlighter that colours the
#                    sources (highlight.js), from the build's node_modules
#   isolation-worker.js  the service worker that isolates the pages on a
#                    host that sends no headers, and keeps the site offline
#
# The site is made with the tests (BUILD_SITE follows BUILD_TESTING): it
# needs Python for tools/site.py, which reads the README's sessions through
# the dialogue driver, node to list each runner's routines, npm for the
# terminal and the highlighter (npm ci, from package-lock.json, into
# node_modules of the build directory, so that each build has its own and
# the tree none) and mandoc for the manual pages. A build without it needs
# none of them. Its test, web.browser, runs the pages in Debian's chromium
# through playwright-core (tests/web/); without chromium it is reported as
# not run.

option(BUILD_SITE "Write the site of the wasm32 build (target site)" ${BUILD_TESTING})
if(NOT BUILD_SITE)
  return()
endif()

set(SITE_DIR ${PROJECT_BINARY_DIR}/site)
find_python()
find_program(NODE_PROGRAM NAMES node nodejs DOC "node, which runs the wasm32 programs")
find_program(NPM_PROGRAM npm DOC "npm, which installs the site's terminal")
find_program(SITE_MANDOC_PROGRAM mandoc DOC "mandoc, which renders the manual pages of the site")
foreach(need NODE_PROGRAM:nodejs NPM_PROGRAM:npm SITE_MANDOC_PROGRAM:mandoc)
  string(REPLACE ":" ";" need ${need})
  list(GET need 0 variable)
  list(GET need 1 package)
  if(NOT ${variable})
    message(FATAL_ERROR "The site of the wasm32 build needs ${package} (Debian: apt-get"
                        " install ${package}); -DBUILD_SITE=OFF builds without it")
  endif()
endforeach()

# The npm packages, as package-lock.json pins them, in the build directory:
# package.json and package-lock.json are copied there and npm ci installs
# beside them. playwright-core brings no browser, and npm runs no package's
# scripts.
set(NPM_DIR ${PROJECT_BINARY_DIR}/npm)
set(NODE_MODULES ${NPM_DIR}/node_modules)
set(npm_stamp ${NODE_MODULES}/.package-lock.json)
add_custom_command(OUTPUT ${npm_stamp}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${NPM_DIR}
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/package.json
                           ${PROJECT_SOURCE_DIR}/package-lock.json ${NPM_DIR}
                   COMMAND ${CMAKE_COMMAND} -E env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
                           ${NPM_PROGRAM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
                   COMMAND ${CMAKE_COMMAND} -E touch ${npm_stamp}
                   DEPENDS ${PROJECT_SOURCE_DIR}/package.json ${PROJECT_SOURCE_DIR}/package-lock.json
                   WORKING_DIRECTORY ${NPM_DIR}
                   COMMENT "npm ci: the site's terminal and highlighter, and its browser tests' driver"
                   VERBATIM)

# What each executable is built from, a line each: NAME, a tab, its sources
# (tools/site.py adds the headers they include). A runner shows the
# routines' source, its program's main.cpp. The browser tests are given the
# same, a page each, as JSON (site_pages, into web-settings.json).
set(site_sources "")
set(site_pages "")
set(site_targets "")
set(site_inputs "")
macro(add_site_page name)
  set(page_sources ${ARGN})
  string(APPEND site_sources "${name}\t${page_sources}\n")
  list(JOIN page_sources "\", \"" page_sources)
  list(APPEND site_pages "\"${name}\": [\"${page_sources}\"]")
  list(APPEND site_targets ${name})
endmacro()
foreach(program IN LISTS PROGRAMS)
  get_target_property(sources ${program} SOURCES)
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/${program}/)
  add_site_page(${program} ${sources})
  # The headers a source may include, which tools/site.py shows too.
  file(GLOB_RECURSE headers ${PROJECT_SOURCE_DIR}/${program}/*.h)
  list(APPEND site_inputs ${sources} ${headers})
endforeach()
foreach(program IN LISTS DRILL_PROGRAMS)
  add_site_page(${program}-routine ${PROJECT_SOURCE_DIR}/${program}/main.cpp)
endforeach()
list(JOIN site_pages ",\n    " site_pages)
set(site_sources_file ${PROJECT_BINARY_DIR}/site-sources.txt)
file(CONFIGURE OUTPUT ${site_sources_file} CONTENT "${site_sources}" @ONLY)

file(GLOB site_assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/site/*)
file(GLOB site_tools ${PROJECT_SOURCE_DIR}/tools/driver/*.py)
get_property(cases_files GLOBAL PROPERTY DIALOGUE_CASES_FILES)
list(APPEND site_inputs ${site_assets} ${site_tools} ${PROJECT_SOURCE_DIR}/tools/site.py
     ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/programs.txt ${MANUAL_PAGES}
     ${cases_files} ${site_sources_file} ${npm_stamp})

add_custom_command(OUTPUT ${SITE_DIR}/index.html
                   COMMAND ${DIALOGUE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/site.py
                           --root ${PROJECT_SOURCE_DIR} --bin $<TARGET_FILE_DIR:rpncalc>
                           --out ${SITE_DIR} --sources ${site_sources_file}
                           --xterm ${NODE_MODULES}/@xterm/xterm
                           --xterm-fit ${NODE_MODULES}/@xterm/addon-fit
                           --highlight ${NODE_MODULES}/@highlightjs/cdn-assets
                           --node ${NODE_PROGRAM} --mandoc ${SITE_MANDOC_PROGRAM}
                   DEPENDS ${site_inputs} ${site_targets}
                   COMMENT "Writing the site into ${SITE_DIR}"
                   VERBATIM)
add_custom_target(site ALL DEPENDS ${SITE_DIR}/index.html)

# The site as one archive, a release's artifact: the target site-archive
# writes build/wasm32/console-drills-site-VERSION.tar.gz, the files of
# site/ under one directory of that name, the same bytes for the same site
# (tools/site_archive.py). Unpacked on any static host, it runs there
# (site/README.md says how).
set(SITE_ARCHIVE ${PROJECT_BINARY_DIR}/console-drills-site-${PROJECT_VERSION}.tar.gz)
add_custom_command(OUTPUT ${SITE_ARCHIVE}
                   COMMAND ${DIALOGUE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/site_archive.py
                           ${SITE_DIR} ${SITE_ARCHIVE}
                   DEPENDS ${SITE_DIR}/index.html ${PROJECT_SOURCE_DIR}/tools/site_archive.py
                   COMMENT "Writing the site's archive ${SITE_ARCHIVE}"
                   VERBATIM)
add_custom_target(site-archive DEPENDS ${SITE_ARCHIVE})

if(NOT BUILD_TESTING)
  return()
endif()

# web.browser: the pages in headless chromium, through playwright-core under
# node --test (tests/web/), two files at once. The settings file tells the
# tests where the site, the modules and the tools are, which cases files they
# type (each program's main.cases, and one routine's for each runner), and
# the pages of the site with the sources each is built from.
find_program(CHROMIUM_PROGRAM NAMES chromium chromium-browser
             DOC "chromium, in which web.browser runs the site's pages")
# The routine cases files that web.browser types into the runners' pages,
# one a runner. A normal variable, so that an edit here reaches every build
# at its next configure; -DWEB_ROUTINE_CASES=... still chooses others. A
# build configured when it was a cache entry of its own has it dropped.
get_property(help CACHE WEB_ROUTINE_CASES PROPERTY HELPSTRING)
if(help MATCHES "^The routine cases files that web.browser types")
  unset(WEB_ROUTINE_CASES CACHE)
endif()
if(NOT DEFINED WEB_ROUTINE_CASES)
  set(WEB_ROUTINE_CASES starter/tests/pr_07.cases printscan/tests/pr_06.cases
      arith/tests/upc.cases branching/tests/pr_06.cases)
endif()
set(web_cases "")
foreach(program IN LISTS PROGRAMS)
  list(APPEND web_cases "\"${PROJECT_SOURCE_DIR}/${program}/tests/main.cases\"")
endforeach()
# A runner that WEB_ROUTINE_CASES gives no file is typed the first cases
# file of its program that runs a routine.
foreach(program IN LISTS DRILL_PROGRAMS)
  set(chosen "")
  foreach(file IN LISTS WEB_ROUTINE_CASES)
    if(file MATCHES "^${program}/tests/" AND NOT chosen)
      set(chosen ${PROJECT_SOURCE_DIR}/${file})
    endif()
  endforeach()
  foreach(file IN LISTS cases_files)
    get_property(routine GLOBAL PROPERTY "dialogue routine ${file}")
    get_filename_component(directory ${file} DIRECTORY)
    if(routine AND directory STREQUAL "${PROJECT_SOURCE_DIR}/${program}/tests" AND NOT chosen)
      set(chosen ${file})
    endif()
  endforeach()
  if(chosen)
    list(APPEND web_cases "\"${chosen}\"")
  endif()
endforeach()
list(JOIN web_cases ", " web_cases)
set(web_python "")
foreach(word IN LISTS DIALOGUE_PYTHON)
  list(APPEND web_python "\"${word}\"")
endforeach()
list(JOIN web_python ", " web_python)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/web-settings.json CONTENT "{
  \"root\": \"${PROJECT_SOURCE_DIR}\",
  \"site\": \"${SITE_DIR}\",
  \"bin\": \"$<TARGET_FILE_DIR:rpncalc>\",
  \"dwarf\": \"${WASM_DWARF_DIR}\",
  \"dwarfdump\": \"${LLVM_DWARFDUMP_PROGRAM}\",
  \"chromium\": \"${CHROMIUM_PROGRAM}\",
  \"node_modules\": \"${NODE_MODULES}\",
  \"python\": [${web_python}],
  \"driver\": \"${DIALOGUE_DRIVER}\",
  \"cases\": [${web_cases}],
  \"pages\": {
    ${site_pages}
  }
}
")
# web.first-prompt: how soon each page shows its first prompt, and how soon
# a key typed into rpncalc's shows, printed; it fails on a prompt or a key
# that never shows, never on the time, which the benchmark holds to its
# goals (bench/bench.py first-prompt).
set(web ${PROJECT_SOURCE_DIR}/tests/web)
dialogue_test(web.browser ${NODE_PROGRAM} --test --test-concurrency=2
              ${web}/programs.test.mjs ${web}/statements.test.mjs ${web}/pages.test.mjs
              ${web}/axe.test.mjs
              ${web}/hygiene.test.mjs)
dialogue_test(web.first-prompt ${NODE_PROGRAM} --test ${web}/first-prompt.test.mjs)
# web.host: the site on a host that sends no headers (python3 -m
# http.server), offline once opened, opened as a file, and where its
# service worker is not allowed; web.archive: the site's archive holds its
# files and nothing else, the same bytes each time.
dialogue_test(web.host ${NODE_PROGRAM} --test ${web}/host.test.mjs)
dialogue_test(web.archive ${NODE_PROGRAM} --test ${web}/archive.test.mjs)
# web.source-map: the page's table of a source map (site/source-map.js), on
# a map made by hand and on each program's, against the line table of the
# program as linked (llvm-dwarfdump): under node alone.
dialogue_test(web.source-map ${NODE_PROGRAM} --test ${web}/source-map.test.mjs)
# The longest test of its leg, mostly waiting on the browser: started
# first, while the others run beside it.
set_tests_properties(web.browser PROPERTIES COST 100)
# web.line-discipline: the terminal's line discipline on the terminal's own
# buffer (@xterm/headless, found through NODE_PATH in what npm installs),
# under node alone: no browser, and quick.
dialogue_test(web.line-discipline ${NODE_PROGRAM} --test ${web}/line-discipline.test.mjs)
set_property(TEST web.line-discipline APPEND PROPERTY ENVIRONMENT NODE_PATH=${NODE_MODULES})
# web.screenshot: tools/screenshot.mjs makes its picture of rpncalc's page
# (site/README.md shows one), here into the build directory; it fails when
# no PNG file is made, never on what the picture shows.
dialogue_test(web.screenshot sh -c
              "rm -f \"$2\" && \"$1\" \"$0\" \"$2\" || exit
               [ \"$(od -An -tx1 -N8 \"$2\" | tr -d ' \\n')\" = 89504e470d0a1a0a ] ||
               { echo \"$2: not a PNG file\" >&2 && exit 1
               }"
              ${PROJECT_SOURCE_DIR}/tools/screenshot.mjs ${NODE_PROGRAM}
              ${PROJECT_BINARY_DIR}/web-screenshot.png)
# bench.first-prompt: the benchmark's table of the first prompt, at its
# smallest size (one run of web.first-prompt's file); it fails when the
# benchmark cannot make its table, never on the times in it.
dialogue_test(bench.first-prompt ${DIALOGUE_PYTHON} ${PROJECT_SOURCE_DIR}/bench/bench.py
              --small --web ${PROJECT_BINARY_DIR}/web-settings.json first-prompt)
# web.flow: a page whose program writes far more than its terminal can show
# at once, run with modules made for the test alone (tests/web/flood.cpp and
# endless.cpp, linked as the programs are, neither installed nor a page of
# the site): the test serves each as the module of rpncalc's page.
set(web_probes ${PROJECT_BINARY_DIR}/tests/web)
foreach(probe flood endless)
  add_executable(web-${probe} ${web}/${probe}.cpp)
  target_link_libraries(web-${probe} PRIVATE console_drills_options)
  set_target_properties(web-${probe} PROPERTIES OUTPUT_NAME ${probe}
                        RUNTIME_OUTPUT_DIRECTORY ${web_probes})
endforeach()
dialogue_test(web.flow ${NODE_PROGRAM} --test ${web}/flow.test.mjs)
set_property(TEST web.flow APPEND PROPERTY ENVIRONMENT WEB_PROBES=${web_probes})
set(web_tests web.browser web.host web.first-prompt web.screenshot bench.first-prompt web.flow)
set_property(TEST ${web_tests} web.archive web.source-map APPEND PROPERTY ENVIRONMENT
             WEB_SETTINGS=${PROJECT_BINARY_DIR}/web-settings.json)
if(NOT CHROMIUM_PROGRAM)
  message(WARNING "chromium not found: ${web_tests} will not run"
                  " (Debian: apt-get install chromium)")
  set_tests_properties(${web_tests} PROPERTIES DISABLED TRUE)
endif()
