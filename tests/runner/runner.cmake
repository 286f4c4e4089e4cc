# The runner tests start the real Hobbleton.exe (self-extractors are built from it) and a
# small program that a self-extractor starts after its extraction; both sit beside them.
if(TARGET runner_tests)
  add_executable(qvl_cwd_probe ${CMAKE_CURRENT_LIST_DIR}/probe/cwd_probe.cpp)
  target_compile_options(qvl_cwd_probe PRIVATE ${QVL_WARNINGS})
  if(MINGW)
    target_link_options(qvl_cwd_probe PRIVATE -municode)
  endif()
  add_dependencies(runner_tests Hobbleton qvl_cwd_probe)
endif()

# A key goes to the control with the keyboard focus, which a window of another test process
# on the same display can take away: the cases that press keys, named "...Keys...", and those
# that read the focus or click (named as the app tests name theirs: "...Foreground...",
# "...Clicks...", "...Pointer...", "...SecondStart..."), each take a desktop of their own.
# The cases that save shortcuts on the desktop folder take it as the app's drags onto the
# desktop do, which check all that folder holds.
if(TARGET runner_tests)
  set(QVL_RUNNER_PROPERTIES_FILE ${CMAKE_CURRENT_BINARY_DIR}/runner_tests_properties.cmake)
  file(WRITE ${QVL_RUNNER_PROPERTIES_FILE}
       "if(DEFINED runner_tests_TESTS)\n"
       "  set(qvl_key_tests \${runner_tests_TESTS})\n"
       "  list(FILTER qvl_key_tests INCLUDE REGEX \"Keys|Foreground|Clicks|Pointer|SecondStart\")\n"
       "  include(\"${QVL_OWN_DESKTOP}\")\n"
       "  qvl_own_desktop(\${qvl_key_tests})\n"
       "  set(qvl_shortcut_tests \${runner_tests_TESTS})\n"
       "  list(FILTER qvl_shortcut_tests INCLUDE REGEX \"Shortcut\")\n"
       "  if(qvl_shortcut_tests)\n"
       "    set_tests_properties(\${qvl_shortcut_tests} PROPERTIES RESOURCE_LOCK desktop_folder)\n"
       "  endif()\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${QVL_RUNNER_PROPERTIES_FILE})
endif()
