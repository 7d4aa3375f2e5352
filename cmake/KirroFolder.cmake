# Adds a folder's sources to the app: files named *_view.*, *_dialog.* or
# *_widget.* are user interface (kirro_ui_objects), everything else logic
# (kirro_logic_objects), which must not include QtWidgets.
function(kirro_folder_sources)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_ui "")
  set(_logic "")
  foreach(f IN LISTS _all)
    get_filename_component(n ${f} NAME_WE)
    if(n MATCHES "_(view|dialog|widget)$")
      list(APPEND _ui ${f})
    else()
      list(APPEND _logic ${f})
    endif()
  endforeach()
  if(_logic)
    target_sources(kirro_logic_objects PRIVATE ${_logic})
  endif()
  if(_ui)
    target_sources(kirro_ui_objects PRIVATE ${_ui})
  endif()
endfunction()

# Includes every *.cmake file of the current folder, so parts of the tree can
# register their tests or benchmarks without editing one shared list.
macro(kirro_include_parts)
  file(GLOB _parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _parts)
  foreach(_p IN LISTS _parts)
    include(${_p})
  endforeach()
endmacro()
