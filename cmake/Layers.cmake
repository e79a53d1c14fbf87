# The library folders as layers: each is a library of its own that sees, on
# its include path, and links only the folders below it, so an include that
# runs upward or sideways fails to compile. The table is kept here only; the
# layer_includes test reads what is written from it.
#
#   base < portable < filesystem < memory, drives, trees, files < extension
#   host: base, the interface header of extension/ and the version header
# portable/ holds the code that needs no Windows: it includes no header of
# Windows (the layer_includes test refuses one) and builds natively whole.
set(HALVORIX_LAYERS base portable filesystem memory drives trees files extension)
set(HALVORIX_BELOW_base "")
set(HALVORIX_BELOW_portable base)
set(HALVORIX_BELOW_filesystem base portable)
set(HALVORIX_BELOW_memory base portable filesystem)
set(HALVORIX_BELOW_drives base portable filesystem)
set(HALVORIX_BELOW_trees base portable filesystem)
set(HALVORIX_BELOW_files base portable filesystem)
set(HALVORIX_BELOW_extension base portable filesystem memory drives trees files)

set(HALVORIX_LAYER_DIR ${CMAKE_BINARY_DIR}/layers)
set(HALVORIX_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/HalvorixVersion.h)

# halvorix_include_root(NAME ENTRY...): BUILD/layers/NAME, a folder holding
# links to the given folders and files of the source tree (an entry that is
# an absolute path is linked under its own name), to be the one include
# root of NAME's code. Its line of the table goes to BUILD/layers/table.txt.
function(halvorix_include_root name)
  set(root ${HALVORIX_LAYER_DIR}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  set(line "${name}:")
  foreach(entry ${ARGN})
    if(IS_ABSOLUTE ${entry})
      get_filename_component(link ${entry} NAME)
      set(target ${entry})
    else()
      set(link ${entry})
      set(target ${CMAKE_SOURCE_DIR}/${entry})
    endif()
    get_filename_component(parent ${root}/${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${target} ${root}/${link} SYMBOLIC)
    string(APPEND line " ${link}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY HALVORIX_LAYER_TABLE "${line}")
  set(HALVORIX_ROOT_${name} ${root} PARENT_SCOPE)
endfunction()

foreach(layer ${HALVORIX_LAYERS})
  set(entries ${HALVORIX_BELOW_${layer}} ${layer})
  if(layer STREQUAL "extension")
    list(APPEND entries ${HALVORIX_VERSION_HEADER})
  endif()
  halvorix_include_root(${layer} ${entries})
endforeach()
halvorix_include_root(host base extension/ExtensionInterface.h host ${HALVORIX_VERSION_HEADER})

# halvorix_layer_library(LAYER source...): halvorix_LAYER, linking the
# libraries of the layers below it that exist in this build; the caller puts
# the layer's root on its include path.
function(halvorix_layer_library layer)
  add_library(halvorix_${layer} STATIC ${ARGN})
  foreach(below ${HALVORIX_BELOW_${layer}})
    if(TARGET halvorix_${below})
      target_link_libraries(halvorix_${layer} PUBLIC halvorix_${below})
    endif()
  endforeach()
endfunction()

# halvorix_header_units(LAYER OUT): in OUT, a source for every header of
# LAYER that includes that header alone, so that compiled against the
# layer's root a header no source of its own folder includes cannot reach
# upward either.
function(halvorix_header_units layer out)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${layer}/*.h)
  set(units "")
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} unit)
    set(unit_file ${HALVORIX_LAYER_DIR}/header-units/${unit}.cpp)
    file(CONFIGURE OUTPUT ${unit_file} CONTENT "#include \"${header}\"\n")
    list(APPEND units ${unit_file})
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

function(halvorix_write_layer_table)
  get_property(lines GLOBAL PROPERTY HALVORIX_LAYER_TABLE)
  list(JOIN lines "\n" table)
  file(WRITE ${HALVORIX_LAYER_DIR}/table.txt "${table}\n")
endfunction()
