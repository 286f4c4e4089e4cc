# The gtest cases are only known once ctest has listed them, so their properties are
# attached from a file that ctest reads after the listing:
# - every case may read the archives that app_make_fixtures (re)writes, so none starts
#   before that script has finished;
# - the cases that use the clipboard, named "...Clipboard...", take it in turn: all test
#   processes of one run share it (one wineserver, one display), and a parallel case
#   could open it, or replace its content, between another case's copy and paste;
# - the cases that click with the real mouse, named "...Clicks...", and those that move the
#   pointer and show windows under it, named "...Pointer...", each take a desktop of their
#   own (tests/own_desktop.cmake): a window or a mouse capture of another test process on
#   the same display would take the click or the drop; so do the cases that check which
#   window has the foreground, named "...Foreground...": another process's new window
#   would take it; so do the preview's typed-key cases, named "PreviewJobKeys...", which bring
#   their window to the foreground and type into it; and the cases that
#   start the program again to hand work over to their window, named "...SecondStart...":
#   the start hands over to whichever main window it finds first;
# - the two cases that pack the fixtures' folder of 20,000 small files into the archive
#   beside it take that folder in turn; and each runs alone: its job is some 100,000 calls
#   to the one wineserver of the run, which the file work of the cases beside it would make
#   several times slower (past a minute on a loaded machine);
# - the cases that write into the desktop's folder (one for every process, and checked whole
#   by the drag cases), named "...OnTheDesktop...", "...OntoTheDesktop..." or "...OfADrag...",
#   take it in turn.
if(TARGET app_tests)
  set(QVL_APP_PROPERTIES_FILE ${CMAKE_CURRENT_BINARY_DIR}/app_tests_properties.cmake)
  file(WRITE ${QVL_APP_PROPERTIES_FILE}
       "if(DEFINED app_tests_TESTS)\n"
       "  set_tests_properties(\${app_tests_TESTS} PROPERTIES FIXTURES_REQUIRED app_fixtures)\n"
       "  set(qvl_clipboard_tests \${app_tests_TESTS})\n"
       "  list(FILTER qvl_clipboard_tests INCLUDE REGEX \"Clipboard\")\n"
       "  if(qvl_clipboard_tests)\n"
       "    set_tests_properties(\${qvl_clipboard_tests} PROPERTIES RESOURCE_LOCK clipboard)\n"
       "  endif()\n"
       "  set(qvl_mouse_tests \${app_tests_TESTS})\n"
       "  list(FILTER qvl_mouse_tests INCLUDE REGEX \"Clicks|Pointer|Foreground|SecondStart|PreviewJobKeys\")\n"
       "  include(\"${QVL_OWN_DESKTOP}\")\n"
       "  qvl_own_desktop(\${qvl_mouse_tests})\n"
       "  set(qvl_desktop_tests \${app_tests_TESTS})\n"
       "  list(FILTER qvl_desktop_tests INCLUDE REGEX \"OnTheDesktop|OntoTheDesktop|OfADrag\")\n"
       "  if(qvl_desktop_tests)\n"
       "    set_tests_properties(\${qvl_desktop_tests} PROPERTIES RESOURCE_LOCK desktop_folder)\n"
       "  endif()\n"
       "  set(qvl_small_files_tests \${app_tests_TESTS})\n"
       "  list(FILTER qvl_small_files_tests INCLUDE REGEX \"Of20000SmallFiles|ThePackLogInTheForeground\")\n"
       "  if(qvl_small_files_tests)\n"
       "    set_tests_properties(\${qvl_small_files_tests} PROPERTIES RESOURCE_LOCK small_files)\n"
       "  endif()\n"
       "  list(FILTER qvl_small_files_tests INCLUDE REGEX \"ToTheArchiveInPlaceOf20000SmallFiles\")\n"
       "  if(qvl_small_files_tests)\n"
       "    set_tests_properties(\${qvl_small_files_tests} PROPERTIES RUN_SERIAL TRUE)\n"
       "  endif()\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${QVL_APP_PROPERTIES_FILE})
endif()
