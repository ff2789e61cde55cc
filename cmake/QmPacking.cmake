# qm_join_setup_blocks(<target> <program target> <output>)
# Makes <output>: the program with the setup program's default blocks joined to it (the
# manifest, the two page pictures, the default payload packed by 7zz, 7-Zip's library and
# the uninstaller), built by the custom target <target>.
function(qm_join_setup_blocks target program output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND $<TARGET_FILE:qmpack> --program $<TARGET_FILE:${program}> --output ${output}
            --manifest ${CMAKE_BINARY_DIR}/product/Setup.ini
            --welcome ${QM_ART_DIR}/welcome.png --installok ${QM_ART_DIR}/installok.png
            --payload ${QM_PAYLOAD_DIR} --library ${QM_SEVENZIP_LIBRARY}
            --uninstaller $<TARGET_FILE:Uninstaller>
    DEPENDS ${program} qmpack Uninstaller velmora_payload velmora_manifest velmora_art
    COMMENT "Joining the setup blocks to ${output}")
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
