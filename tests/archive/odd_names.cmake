# A folder of files named as Windows names devices or trims names, made by the shell (a
# Windows path does not make them); the packer's reads are tested on it.
set(QVL_ODD_NAMES_STAMP ${QVL_FIXTURE_DIR}/odd_names.stamp)
add_custom_command(
  OUTPUT ${QVL_ODD_NAMES_STAMP}
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/odd_name_fixtures.sh ${QVL_FIXTURE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QVL_ODD_NAMES_STAMP}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/odd_name_fixtures.sh
  COMMENT "Making the folder of odd names")
add_custom_target(odd_name_fixtures ALL DEPENDS ${QVL_ODD_NAMES_STAMP})
