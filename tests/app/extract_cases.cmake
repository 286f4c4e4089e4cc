# The archives of the extraction case table, made by the peer tools at build time.
set(QVL_EXTRACT_CASES_STAMP ${QVL_FIXTURE_DIR}/extract_cases.stamp)
add_custom_command(
  OUTPUT ${QVL_EXTRACT_CASES_STAMP}
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/../make_extract_cases.py ${CMAKE_CURRENT_LIST_DIR}/../extract_cases.txt
          ${QVL_FIXTURE_DIR}/extract_cases
  COMMAND ${CMAKE_COMMAND} -E touch ${QVL_EXTRACT_CASES_STAMP}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../make_extract_cases.py ${CMAKE_CURRENT_LIST_DIR}/../extract_cases.txt
  COMMENT "Making the extraction case archives")
add_custom_target(extract_case_fixtures ALL DEPENDS ${QVL_EXTRACT_CASES_STAMP})
