# The libraries' layers: no source of the core includes a header of the
# presentation or the widgets, or of Qt Gui or Widgets; no source of the
# presentation one of the widgets or of Qt Widgets. The check runs on a planted
# fault too, so that a check that finds nothing fails.

# The include directory of each Qt module a layer adds.
function(quarnel_qt_directories result target module)
  get_target_property(directories ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(found "")
  foreach(directory ${directories})
    get_filename_component(name ${directory} NAME)
    if(name STREQUAL module)
      list(APPEND found ${directory})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "No include directory of ${module} among those of ${target}")
  endif()
  set(${result} ${found} PARENT_SCOPE)
endfunction()
quarnel_qt_directories(QT_GUI_DIRECTORIES Qt6::Gui QtGui)
quarnel_qt_directories(QT_WIDGETS_DIRECTORIES Qt6::Widgets QtWidgets)

# A layer's headers and sources, with their whole paths.
function(quarnel_layer_sources result target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  set(paths "")
  foreach(source ${sources})
    if(source MATCHES "\\.(h|cpp)$" AND NOT source MATCHES "^\\$<")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${directory})
      list(APPEND paths ${path})
    endif()
  endforeach()
  set(${result} ${paths} PARENT_SCOPE)
endfunction()

set(LAYERING_CHECK ${CMAKE_CURRENT_SOURCE_DIR}/layering/check_includes.cmake)
set(layers_file ${CMAKE_CURRENT_BINARY_DIR}/layers.cmake)
set(layers "set(LAYER_COUNT 3)\n")
set(layer 0)
foreach(target quarnel_core quarnel_presentation quarnel_widgets)
  quarnel_layer_sources(sources ${target})
  string(APPEND layers "set(LAYER_${layer}_NAME ${target})\nset(LAYER_${layer}_SOURCES \"${sources}\")\n")
  math(EXPR layer "${layer} + 1")
endforeach()
string(APPEND layers "set(LAYER_1_QT \"${QT_GUI_DIRECTORIES}\")\nset(LAYER_2_QT \"${QT_WIDGETS_DIRECTORIES}\")\n")
file(CONFIGURE OUTPUT ${layers_file} CONTENT "${layers}" @ONLY)
add_test(NAME build_layering COMMAND ${CMAKE_COMMAND} -DLAYERS=${layers_file} -P ${LAYERING_CHECK})

set(fault_directory ${CMAKE_CURRENT_SOURCE_DIR}/layering/fault)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/layers-fault.cmake CONTENT "set(LAYER_COUNT 2)
set(LAYER_0_NAME low)
set(LAYER_0_SOURCES \"${fault_directory}/low.h;${fault_directory}/low.cpp\")
set(LAYER_1_NAME high)
set(LAYER_1_SOURCES \"${fault_directory}/high.h\")
set(LAYER_1_QT \"${QT_WIDGETS_DIRECTORIES}\")
" @ONLY)
add_test(NAME build_layering_fault
  COMMAND ${CMAKE_COMMAND} -DLAYERS=${CMAKE_CURRENT_BINARY_DIR}/layers-fault.cmake -P ${LAYERING_CHECK})
set_tests_properties(build_layering_fault PROPERTIES
  PASS_REGULAR_EXPRESSION "low\\.cpp of low includes high\\.h, which belongs to high.*low\\.cpp of low includes QWidget, which belongs to high")
