# Read by ctest, after it has listed a test program's cases (see the *_properties.cmake files
# the test folders write): qvl_own_desktop(cases) gives each case a desktop of its own. Under
# scripts/test (QVL_DESKTOPS set) that is one of the desktops ctest hands out as the resource
# "desktops", so such cases run beside the others; under ctest alone they run alone.
function(qvl_own_desktop)
  if(NOT ARGN)
    return()
  endif()
  if(DEFINED ENV{QVL_DESKTOPS})
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS desktops:1 RUN_SERIAL FALSE)
  else()
    set_tests_properties(${ARGN} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
