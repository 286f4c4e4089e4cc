# Extraction onto a full disk: a small file system is mounted for each check and the DiskFull
# cases of the app tests (and of the runner tests, a self-extractor run) extract into it.
# Skipped where this user may not mount one. The cases are split over several checks, each
# with its own file system, so that none runs long.
function(qvl_disk_full_check name filter)
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/disk_full_check.sh ${filter} ${QVL_FIXTURE_DIR} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED app_fixtures LABELS app TIMEOUT 240
                       SKIP_RETURN_CODE 77)
endfunction()
if(TARGET app_tests)
  # The app's DiskFull suites, a check each; the last takes every suite not named here (or
  # below), so that a new one is run too.
  set(named "DiskFullExtractCases.*:DiskFullPackDialogSecondStart.*")
  foreach(part extract:DiskFull conversion:DiskFullConversion drop:DiskFullDrop sfx:DiskFullSfxBuilder)
    string(REPLACE ":" ";" part "${part}")
    list(GET part 0 tag)
    list(GET part 1 suite)
    qvl_disk_full_check(app_disk_full_check_${tag} "${suite}.*" $<TARGET_FILE:app_tests>)
    string(APPEND named ":${suite}.*")
  endforeach()
  qvl_disk_full_check(app_disk_full_check_rest "DiskFull*.*-${named}" $<TARGET_FILE:app_tests>)
  qvl_disk_full_check(app_disk_full_extract_cases_check "DiskFullExtractCases.*" $<TARGET_FILE:app_tests>)
  # On a desktop of its own: its extract-here case starts the program a second time, which
  # hands its command line to whichever main window of the shared prefix is up.
  qvl_disk_full_check(app_disk_full_extract_here_check "DiskFullPackDialogSecondStart.*" $<TARGET_FILE:app_tests>)
  set_property(GLOBAL APPEND PROPERTY QVL_OWN_DESKTOP_TESTS app_disk_full_extract_here_check)
  if(TARGET runner_tests)
    qvl_disk_full_check(runner_disk_full_check "DiskFull*.*" $<TARGET_FILE:runner_tests>)
  endif()
endif()
