# Files that App's assets take from the npm packages pinned in this folder
# (package.json + package-lock.json, installed by scripts/setup.sh). Each
# entry copies one file of node_modules/ to a path under the assets folder, at
# build time into the build tree and at install time into the install tree;
# the document runtime script is built with node from the packages here.
# A new input: add the package to package.json (and its lock file with
# `npm install --package-lock-only`), then one app_npm_asset line below.
# Defines the target App_npm_assets; targets that read these assets from the
# build tree (App, tests, the gallery) depend on it.

set(APP_NPM_DIR ${CMAKE_CURRENT_LIST_DIR})
set(APP_NPM_MODULES ${APP_NPM_DIR}/node_modules)
if(NOT EXISTS ${APP_NPM_MODULES}/.package-lock.json)
  message(FATAL_ERROR "App's npm inputs are not installed (${APP_NPM_MODULES}): run scripts/setup.sh")
endif()

set(_app_npm_outputs)

# app_npm_asset(<file under node_modules> <path under the assets folder>)
function(app_npm_asset from to)
  set(source ${APP_NPM_MODULES}/${from})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The npm input ${from} is missing: is package.json's version the one pinned?")
  endif()
  set(output ${PROJECT_BINARY_DIR}/${TANDREL_ASSETS_DIR}/${to})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output}
    DEPENDS ${source} ${APP_NPM_DIR}/package-lock.json
    VERBATIM)
  get_filename_component(dest_dir ${to} DIRECTORY)
  install(FILES ${source} DESTINATION ${TANDREL_ASSETS_DIR}/${dest_dir})
  set(_app_npm_outputs ${_app_npm_outputs} ${output} PARENT_SCOPE)
endfunction()

# Fonts: the code face, the slides' face and the kit's icon font. The file
# names are the ones the kit's font loader lists (components/ui/studio_fonts.cpp).
foreach(face Regular It Medium Semibold Bold)
  app_npm_asset(source-code-pro/TTF/SourceCodePro-${face}.ttf fonts/SourceCodePro-${face}.ttf)
endforeach()
foreach(weight 400 500 600 700)
  app_npm_asset(@fontsource/outfit/files/outfit-latin-${weight}-normal.woff2
                fonts/outfit-latin-${weight}-normal.woff2)
endforeach()
app_npm_asset(lucide-static/font/lucide.ttf fonts/lucide.ttf)
# Icons drawn from their SVG files (lucide_svg_icon.cpp), by name, where a
# glyph's code point would change between versions of the font.
foreach(icon check message-square-plus message-square ellipsis pencil trash-2)
  app_npm_asset(lucide-static/icons/${icon}.svg icons/lucide/${icon}.svg)
endforeach()

# The code highlighter: highlight.js with every built-in language, bundled
# (esbuild) and lowered for the application's JavaScript engine (Babel) by
# highlighter/build_highlighter.mjs; code_editor/code_highlighter.cpp runs it.
find_program(TANDREL_NODE node REQUIRED)
set(_highlighter_output ${PROJECT_BINARY_DIR}/${TANDREL_ASSETS_DIR}/js/highlighter.js)
add_custom_command(OUTPUT ${_highlighter_output}
  COMMAND ${TANDREL_NODE} ${APP_NPM_DIR}/highlighter/build_highlighter.mjs ${_highlighter_output}
  DEPENDS ${APP_NPM_DIR}/highlighter/build_highlighter.mjs ${APP_NPM_DIR}/highlighter/highlight_entry.js
          ${APP_NPM_DIR}/package-lock.json
  COMMENT "Bundling the code highlighter"
  VERBATIM)
install(FILES ${_highlighter_output} DESTINATION ${TANDREL_ASSETS_DIR}/js)
list(APPEND _app_npm_outputs ${_highlighter_output})

# The document runtime script "js/entrypoint.txt": the session's runtime code
# bundled with the pinned yjs and lowered for the application's JavaScript
# engine (build_document_runtime.mjs says how).
set(_runtime_dir ${PROJECT_SOURCE_DIR}/src/session/documents/runtime_script)
file(GLOB _runtime_sources CONFIGURE_DEPENDS ${_runtime_dir}/*.js)
set(_runtime_output ${PROJECT_BINARY_DIR}/${TANDREL_ASSETS_DIR}/js/entrypoint.txt)
add_custom_command(OUTPUT ${_runtime_output}
  COMMAND ${TANDREL_NODE} ${APP_NPM_DIR}/build_document_runtime.mjs ${_runtime_dir}/document_runtime.js
          ${_runtime_output}
  DEPENDS ${_runtime_sources} ${APP_NPM_DIR}/build_document_runtime.mjs ${APP_NPM_DIR}/package-lock.json
  COMMENT "Building the document runtime script"
  VERBATIM)
install(FILES ${_runtime_output} DESTINATION ${TANDREL_ASSETS_DIR}/js)
list(APPEND _app_npm_outputs ${_runtime_output})

add_custom_target(App_npm_assets ALL DEPENDS ${_app_npm_outputs})
