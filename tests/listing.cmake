# What the Disassembly shows of names and rows, and writes of them: demangled
# or mangled names, find over annotations, the bytes column, the references
# dialog, big copies and the exported listing. A small C++ program of their own.
find_program(LISTING_CXX NAMES g++ c++ REQUIRED)
set(CALLERS_CPP ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/callers.cpp)
add_custom_command(OUTPUT ${FIXTURE_DIR}/callers
  COMMAND ${LISTING_CXX} -O1 -fPIE -pie -o ${FIXTURE_DIR}/callers ${CALLERS_CPP}
  DEPENDS ${CALLERS_CPP} VERBATIM)
add_custom_target(listing_fixtures DEPENDS ${FIXTURE_DIR}/callers)
quarnel_test(windows_listing test_listing.cpp windows_support.h gui_support.h)
add_dependencies(windows_listing listing_fixtures)
# The instruction texts stay in view at twice the scale on a 1920x1080 screen.
add_test(NAME windows_listing_scaled COMMAND windows_listing textStaysInViewAtTwiceTheScale)
set_tests_properties(windows_listing_scaled PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/screen-1920x1080.json;QT_SCALE_FACTOR=2")
