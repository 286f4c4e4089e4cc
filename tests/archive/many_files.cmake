# A folder of many small files, made by the shell; the packing roads read it as it is.
set(QVL_MANY_FILES_STAMP ${QVL_FIXTURE_DIR}/many_files.stamp)
add_custom_command(
  OUTPUT ${QVL_MANY_FILES_STAMP}
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/many_file_fixtures.sh ${QVL_FIXTURE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QVL_MANY_FILES_STAMP}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/many_file_fixtures.sh
  COMMENT "Making the folder of many small files")
add_custom_target(many_file_fixtures ALL DEPENDS ${QVL_MANY_FILES_STAMP})
