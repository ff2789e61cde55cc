# qm_import_platform_plugins(<target>)
# A static Qt carries its window-system plugins inside each program: the X11 one and the
# offscreen one that silent runs and the build's own drawing use. With a shared Qt the
# plugins are found at run time and nothing is done here.
function(qm_import_platform_plugins target)
  if(QM_DISTRIBUTABLE)
    qt_import_plugins(${target} INCLUDE Qt6::QXcbIntegrationPlugin
                      Qt6::QOffscreenIntegrationPlugin)
  endif()
endfunction()
