# Assembles the pages folder that the program embeds and the page tests serve: every file
# of desktop/ui but the design preview's sample data (preview/, which the page tests and a
# plain browser load from the source tree), the typeface and its licence from the pinned
# npm package, and js/site.js with the product site's addresses from the build settings. Files that no longer belong
# are removed; unchanged files keep their times, so the embedded table is rebuilt only
# when something changed.
#   cmake -DSOURCE_DIR=<ui> -DOUTPUT_DIR=<pages> -DFONT_DIR=<@fontsource-variable/inter>
#         -DWEBSITE=<url> -DCHANGELOG=<url> -DSTAMP=<file> -P AssemblePages.cmake
cmake_policy(VERSION 3.25)
foreach(file "${FONT_DIR}/files/inter-latin-wght-normal.woff2" "${FONT_DIR}/LICENSE")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The typeface is missing (${file}): run scripts/setup")
  endif()
endforeach()

function(copy_into from to)
  get_filename_component(dir "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${from}" "${to}" ONLY_IF_DIFFERENT)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(wanted "")
foreach(f IN LISTS sources)
  if(f STREQUAL "js/site.js" OR f MATCHES "^preview/")
    continue()
  endif()
  copy_into("${SOURCE_DIR}/${f}" "${OUTPUT_DIR}/${f}")
  list(APPEND wanted "${f}")
endforeach()
copy_into("${FONT_DIR}/files/inter-latin-wght-normal.woff2" "${OUTPUT_DIR}/fonts/Inter-Variable.woff2")
copy_into("${FONT_DIR}/LICENSE" "${OUTPUT_DIR}/fonts/Inter-LICENSE.txt")
list(APPEND wanted "fonts/Inter-Variable.woff2" "fonts/Inter-LICENSE.txt" "js/site.js")

function(js_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "'" "\\'" value "${value}")
  string(REPLACE "<" "\\x3c" value "${value}")
  set(${out} "'${value}'" PARENT_SCOPE)
endfunction()
js_text(website "${WEBSITE}")
js_text(changelog "${CHANGELOG}")
file(WRITE "${OUTPUT_DIR}/js/site.js.tmp"
  "// Written by the build from its settings: the product site's addresses (empty hides a link).\n"
  "export const site = { website: ${website}, changelog: ${changelog} };\n")
file(COPY_FILE "${OUTPUT_DIR}/js/site.js.tmp" "${OUTPUT_DIR}/js/site.js" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT_DIR}/js/site.js.tmp")

file(GLOB_RECURSE present RELATIVE "${OUTPUT_DIR}" "${OUTPUT_DIR}/*")
foreach(f IN LISTS present)
  if(NOT f IN_LIST wanted)
    file(REMOVE "${OUTPUT_DIR}/${f}")
  endif()
endforeach()
file(TOUCH "${STAMP}")
