# The layers of the source tree. Each library gets a folder of its own in the
# build tree that holds links to the source folders it may include from
# (its own and those of the libraries it links, which pass theirs on), and
# that folder is its only include root within the tree.

# Makes <build>/layers/<target>/<folder> link to <source>/<folder> for each
# folder (a path such as engine/zip) and adds the layer folder to the
# target's public include directories.
function(bw_layer_includes target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# bw_engine_layer(<folder> <libraries it links>...): the static library
# bw_engine_<folder> of the sources in engine/<folder>, listed in the global
# property BW_ENGINE_LAYERS.
function(bw_engine_layer folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/${folder}/*.cpp)
  add_library(bw_engine_${folder} STATIC ${sources})
  bw_layer_includes(bw_engine_${folder} engine/${folder})
  target_link_libraries(bw_engine_${folder} PUBLIC ${ARGN})
  set_property(GLOBAL APPEND PROPERTY BW_ENGINE_LAYERS bw_engine_${folder})
endfunction()
