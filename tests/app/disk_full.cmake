# Extraction onto a full disk: a small file system is mounted for the run and the DiskFull
# cases of the app tests (and of the runner tests, a self-extractor run) extract into it.
# Skipped where this user may not mount one.
if(TARGET app_tests)
  set(QVL_DISK_FULL_MORE "")
  if(TARGET runner_tests)
    set(QVL_DISK_FULL_MORE $<TARGET_FILE:runner_tests>)
  endif()
  add_test(NAME app_disk_full_check
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/disk_full_check.sh $<TARGET_FILE:app_tests> ${QVL_FIXTURE_DIR}
                   ${QVL_DISK_FULL_MORE})
  # On a desktop of its own: its extract-here case starts the program a second time, which hands its command
  # line to whichever main window of the shared prefix is up.
  set_tests_properties(app_disk_full_check PROPERTIES FIXTURES_REQUIRED app_fixtures LABELS app TIMEOUT 240
                       SKIP_RETURN_CODE 77)
  set_property(GLOBAL APPEND PROPERTY QVL_OWN_DESKTOP_TESTS app_disk_full_check)
endif()
