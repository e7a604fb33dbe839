# Builds the pages with Vite and turns the output into a generated C++ asset
# table (Brotli-compressed files, perfect-hash lookup, script hashes).
set(PAGES_OUT ${CMAKE_BINARY_DIR}/ui-dist)
set(ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

# The Node.js first on PATH runs the page tools, here and in the suites that
# run npx (ORVALIX_NODE_DIR leads their PATH). It must meet the floor of the
# lock file's packages; scripts/setup.sh brings one that does.
find_program(ORVALIX_NODE node NO_CACHE REQUIRED)
execute_process(COMMAND ${ORVALIX_NODE} ${CMAKE_SOURCE_DIR}/scripts/node-floor.mjs --check
                RESULT_VARIABLE node_floor_result ERROR_VARIABLE node_floor_error)
if(NOT node_floor_result EQUAL 0)
  message(FATAL_ERROR "${node_floor_error}")
endif()
get_filename_component(ORVALIX_NODE_DIR ${ORVALIX_NODE} DIRECTORY)
set(with_node ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${ORVALIX_NODE_DIR} --)

file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.tsx ${CMAKE_SOURCE_DIR}/ui/*.css
  ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/*.png)
list(FILTER PAGE_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT ${ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PAGES_OUT}
  COMMAND ${with_node} npx vite build --logLevel warn --outDir ${PAGES_OUT} --emptyOutDir
  COMMAND ${ORVALIX_NODE} scripts/embed-assets.mjs ${PAGES_OUT} ${ASSETS_CPP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${PAGE_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.ts ${CMAKE_SOURCE_DIR}/scripts/embed-assets.mjs
          ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Building the pages and the embedded asset table"
  VERBATIM)

add_library(orvalix_assets STATIC ${ASSETS_CPP})
target_include_directories(orvalix_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
