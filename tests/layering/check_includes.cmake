# Fails when a source of a lower library includes a header of a higher one:
# the core < the presentation < the widgets. Run as a script:
#   cmake -DLAYERS=FILE -P check_includes.cmake
# FILE sets, per layer from the lowest, LAYER_<n>_NAME, LAYER_<n>_SOURCES (its
# files, absolute), LAYER_<n>_QT (the include directories of the Qt modules it
# may include that the layers below it may not), and LAYER_COUNT.
include(${LAYERS})

# Which layer each of the project's headers belongs to, by file name, as the
# sources include them.
math(EXPR last "${LAYER_COUNT} - 1")
foreach(layer RANGE ${last})
  foreach(source ${LAYER_${layer}_SOURCES})
    if(source MATCHES "\\.h$")
      get_filename_component(header ${source} NAME)
      set(layer_of_${header} ${layer})
    endif()
  endforeach()
endforeach()

# The layer whose Qt module holds a header included in angle brackets, as
# <QWidget> or <QtWidgets/QWidget>, or nothing.
function(qt_layer_of header result)
  set(${result} "" PARENT_SCOPE)
  foreach(layer RANGE ${last})
    foreach(directory ${LAYER_${layer}_QT})
      get_filename_component(module ${directory} NAME)
      if(EXISTS ${directory}/${header} OR header MATCHES "^${module}/")
        set(${result} ${layer} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

set(faults 0)
foreach(layer RANGE ${last})
  foreach(source ${LAYER_${layer}_SOURCES})
    if(NOT source MATCHES "\\.(h|cpp)$")
      continue()
    endif()
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
      set(included "")
      if(line MATCHES "\"")
        get_filename_component(name ${header} NAME)
        if(DEFINED layer_of_${name})
          set(included ${layer_of_${name}})
        endif()
      else()
        qt_layer_of(${header} included)
      endif()
      if(NOT included STREQUAL "" AND included GREATER layer)
        get_filename_component(name ${source} NAME)
        message(SEND_ERROR "${name} of ${LAYER_${layer}_NAME} includes ${header}, which belongs to ${LAYER_${included}_NAME}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults EQUAL 0)
  message(STATUS "No file includes a header of a library above its own")
endif()
