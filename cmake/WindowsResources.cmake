# Windows resources of a program: its version (from the project's) and, optionally, the project's
# icon, rendered at build time from packaging/icons/brenvoxa.svg into one .ico of the usual sizes.
#
# brenvoxa_windows_resources(TARGET DESCRIPTION text [ICON])
set(BRENVOXA_RESOURCES_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../app/windows/Resources.rc.in)

function(brenvoxa_icon_file out)
  set(ico ${CMAKE_BINARY_DIR}/resources/brenvoxa.ico)
  set(svg ${PROJECT_SOURCE_DIR}/packaging/icons/brenvoxa.svg)
  if(NOT TARGET brenvoxa_icon)
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
    set(pngs)
    set(commands)
    foreach(size 16 20 24 32 40 48 64 256)
      set(png ${CMAKE_BINARY_DIR}/resources/icon-${size}.png)
      list(APPEND pngs ${png})
      list(APPEND commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
    endforeach()
    add_custom_command(OUTPUT ${ico}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
      ${commands}
      COMMAND ${IMAGEMAGICK_CONVERT} ${pngs} ${ico}
      DEPENDS ${svg}
      COMMENT "Rendering the program icon for Windows"
      VERBATIM)
    add_custom_target(brenvoxa_icon DEPENDS ${ico})
  endif()
  set(${out} ${ico} PARENT_SCOPE)
endfunction()

function(brenvoxa_windows_resources target)
  cmake_parse_arguments(ARG "ICON" "DESCRIPTION" "" ${ARGN})
  get_target_property(RESOURCE_NAME ${target} OUTPUT_NAME)
  if(NOT RESOURCE_NAME)
    set(RESOURCE_NAME ${target})
  endif()
  set(RESOURCE_FILE ${RESOURCE_NAME}.exe)
  set(RESOURCE_DESCRIPTION ${ARG_DESCRIPTION})
  set(RESOURCE_ICON_LINE "")
  if(ARG_ICON)
    brenvoxa_icon_file(ico)
    set(RESOURCE_ICON_LINE "1 ICON \"${ico}\"")
    add_dependencies(${target} brenvoxa_icon)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc)
  configure_file(${BRENVOXA_RESOURCES_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(ARG_ICON)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
  endif()
endfunction()
