# What a Windows program of the project says about itself, one template for both programs: its
# version block (the project's version, the developers as company, the licence's copyright line),
# the project's icon (rendered at build time from packaging/icons/brenvoxa.svg into one .ico of the
# usual sizes) and, with MANIFEST, the manifest of ui/win32 (which the window layer otherwise
# brings: its window settings do nothing in a program without windows). And the minimum Windows
# its headers declare: Windows 10, the first with the per-monitor DPI calls the window layer
# imports (the installer refuses anything before 1607).
#
# brenvoxa_windows_resources(TARGET DESCRIPTION text [MANIFEST])
set(BRENVOXA_RESOURCES_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../app/windows/Resources.rc.in)
set(BRENVOXA_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/../ui/win32/brenvoxa.manifest)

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
  cmake_parse_arguments(ARG "MANIFEST" "DESCRIPTION" "" ${ARGN})
  get_target_property(RESOURCE_NAME ${target} OUTPUT_NAME)
  if(NOT RESOURCE_NAME)
    set(RESOURCE_NAME ${target})
  endif()
  set(RESOURCE_FILE ${RESOURCE_NAME}.exe)
  set(RESOURCE_DESCRIPTION ${ARG_DESCRIPTION})
  set(RESOURCE_COMPANY "The Brenvoxa developers")
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE RESOURCE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  brenvoxa_icon_file(RESOURCE_ICON)
  add_dependencies(${target} brenvoxa_icon)
  set(RESOURCE_MANIFEST_LINE "")
  if(ARG_MANIFEST)
    set(RESOURCE_MANIFEST_LINE "1 24 \"${BRENVOXA_MANIFEST}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc)
  configure_file(${BRENVOXA_RESOURCES_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${RESOURCE_ICON};${BRENVOXA_MANIFEST}")
  # The linker's default, 4.0 and 5.2, would promise systems the program cannot start on.
  target_link_options(${target} PRIVATE -Wl,--major-os-version,10,--minor-os-version,0
                      -Wl,--major-subsystem-version,10,--minor-subsystem-version,0)
endfunction()
