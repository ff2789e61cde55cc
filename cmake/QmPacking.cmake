# qm_join_setup_blocks(<target> <program target> <output>)
# Makes <output>: the program with the setup program's default blocks joined to it (the
# manifest, the two page pictures at 1x and 2x, the default payload packed by 7zz, 7-Zip's
# library, the uninstaller, the two system tools and the product's icon), built by the custom
# target <target>. The programs joined are those of the targets Uninstaller, regsvr32 and qmbatch.
# Packed blocks are kept in the build's qmpack-cache folder for the next packing. Only the
# distributable packs them at the strongest preset; builds that test pack them fast.
function(qm_join_setup_blocks target program output)
  set(effort "")
  if(NOT QM_DISTRIBUTABLE)
    set(effort --fast)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND $<TARGET_FILE:qmpack> --program $<TARGET_FILE:${program}> --output ${output}
            --manifest ${CMAKE_BINARY_DIR}/product/Setup.ini
            --welcome ${QM_ART_DIR}/welcome.png --installok ${QM_ART_DIR}/installok.png
            --welcome-2x ${QM_ART_DIR}/welcome@2x.png
            --installok-2x ${QM_ART_DIR}/installok@2x.png
            --payload ${QM_PAYLOAD_DIR} --library ${QM_SEVENZIP_LIBRARY}
            --uninstaller $<TARGET_FILE:Uninstaller> --regsvr32 $<TARGET_FILE:regsvr32>
            --qmbatch $<TARGET_FILE:qmbatch> --icon ${QM_ART_PRODUCT_ICON}
            --pack-cache ${CMAKE_BINARY_DIR}/qmpack-cache
            ${effort}
    DEPENDS ${program} qmpack Uninstaller regsvr32 qmbatch velmora_payload velmora_manifest
            velmora_art
    COMMENT "Joining the setup blocks to ${output}")
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
