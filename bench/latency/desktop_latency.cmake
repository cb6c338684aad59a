# The desktop latency harness (desktop_latency): Sentry's window beside zenity --password,
# pinentry-gtk-2 and a bare FLTK window (fltk_floor) on a private Xvfb. Included from
# bench/CMakeLists.txt; built only where the desktop front end is and the X test extensions'
# headers are installed (libxtst-dev, libxdamage-dev).
#
#   <build>/bin/desktop_latency --sentry <build>/bin/sentry --config <build>/bin/sentry.toml
#                               --floor <build>/bin/fltk_floor
if(SENTRY_DESKTOP AND NOT SENTRY_SANITIZE STREQUAL "thread")
  find_package(X11)
  if(X11_FOUND AND X11_Xtst_FOUND AND X11_Xdamage_FOUND)
    add_executable(desktop_latency ${CMAKE_CURRENT_LIST_DIR}/desktop_latency.cc)
    target_include_directories(desktop_latency SYSTEM PRIVATE ${X11_INCLUDE_DIR})
    # The tests' own X server and process starts; a build without the tests makes it here.
    if(NOT TARGET sentry_test_support)
      add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
    endif()
    target_link_libraries(desktop_latency PRIVATE ${X11_X11_LIB} ${X11_Xtst_LIB} ${X11_Xdamage_LIB}
                          sentry_test_support)
    # The floor: FLTK and nothing else, linked as any program of it is.
    add_executable(fltk_floor ${CMAKE_CURRENT_LIST_DIR}/fltk_floor.cc)
    target_include_directories(fltk_floor SYSTEM PRIVATE ${FLTK_INCLUDE_DIR})
    target_link_libraries(fltk_floor PRIVATE ${FLTK_BASE_LIBRARY})
    add_dependencies(desktop_latency sentry fltk_floor)
  else()
    message(STATUS "desktop_latency not built: libxtst-dev and libxdamage-dev are needed")
  endif()
endif()
