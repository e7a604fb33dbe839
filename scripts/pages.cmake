# Builds the pages with Vite and turns the output into a generated C++ asset
# table (Brotli-compressed files, perfect-hash lookup, script hashes).
set(PAGES_OUT ${CMAKE_BINARY_DIR}/ui-dist)
set(ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.tsx ${CMAKE_SOURCE_DIR}/ui/*.css
  ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/*.png)
list(FILTER PAGE_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT ${ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PAGES_OUT}
  COMMAND npx vite build --logLevel warn --outDir ${PAGES_OUT} --emptyOutDir
  COMMAND node scripts/embed-assets.mjs ${PAGES_OUT} ${ASSETS_CPP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${PAGE_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.ts ${CMAKE_SOURCE_DIR}/scripts/embed-assets.mjs
          ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Building the pages and the embedded asset table"
  VERBATIM)

add_library(orvalix_assets STATIC ${ASSETS_CPP})
target_include_directories(orvalix_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
