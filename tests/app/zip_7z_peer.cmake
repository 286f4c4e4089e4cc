# Archives written by the ZIP/7z jobs of the main window, checked by unzip and 7z: a check per
# part of the cases, so that none runs long.
if(TARGET app_tests)
  foreach(part jobs passwords edits_u8 edits_aes edits_zc edits_names edits_stream)
    set(name app_zip_7z_peer_check_${part})
    add_test(NAME ${name}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/zip_7z_peer_check.sh ${part} $<TARGET_FILE:app_tests>
                     ${QVL_FIXTURE_DIR} ${CMAKE_BINARY_DIR}/${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED app_fixtures LABELS app TIMEOUT 240)
  endforeach()
endif()
