# A folder holding links to elsewhere and links that loop, made by the shell (Wine makes no
# links itself); the walks of the user's folders are tested on it.
set(QVL_LINKS_STAMP ${QVL_FIXTURE_DIR}/links.stamp)
add_custom_command(
  OUTPUT ${QVL_LINKS_STAMP}
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/link_fixtures.sh ${QVL_FIXTURE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QVL_LINKS_STAMP}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/link_fixtures.sh
  COMMENT "Making the folder of links")
add_custom_target(link_fixtures ALL DEPENDS ${QVL_LINKS_STAMP})
