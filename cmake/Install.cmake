# Where `cmake --install` and the Debian package put things (GNUInstallDirs):
#   programs             ${CMAKE_INSTALL_BINDIR}
#   our shared libraries ${KVZ_INSTALL_PRIVATE_LIBDIR} (lib/<multiarch>/kvz7-osc with prefix /usr),
#                        with the module library's default firmware image beside them
#   translations (.qm)   ${KVZ_INSTALL_TRANSLATIONSDIR} (share/kvz7-osc/translations)
#   desktop file, icon, AppStream metainfo, copyright: packaging/CMakeLists.txt
#
# The libraries stand in for the module maker's and keep their file names (libkvzapi.so,
# libKVZ7API.so, ...) without version numbers, so they stay out of the public library path: a
# private folder that the programs reach through a RUNPATH relative to their own location. The
# installed tree therefore runs wherever it is unpacked (a staging root, dpkg -x), and the maker's
# libraries take precedence when LD_LIBRARY_PATH names their folder.
#
# Adding a program to the installation is one line beside its add_executable():
#   kvz_install_programs(kvz7-record)
include(GNUInstallDirs)

set(KVZ_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/kvz7-osc")
set(KVZ_INSTALL_TRANSLATIONSDIR "${CMAKE_INSTALL_DATADIR}/kvz7-osc/translations")

# Paths relative to the folder of the programs, for RUNPATH and for look-ups at run time
# (QCoreApplication::applicationDirPath() + "/" + KVZ_TRANSLATIONS_FROM_BINDIR).
file(RELATIVE_PATH KVZ_PRIVATE_LIBDIR_FROM_BINDIR
  "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/kvz7-osc")
file(RELATIVE_PATH KVZ_TRANSLATIONS_FROM_BINDIR
  "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/kvz7-osc/translations")

# kvz_install_programs(TARGET...): executables into bin, finding our libraries in the private folder.
function(kvz_install_programs)
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "$ORIGIN/${KVZ_PRIVATE_LIBDIR_FROM_BINDIR}")
  install(TARGETS ${ARGN} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endfunction()

# kvz_install_libraries(TARGET...): shared libraries into the private folder. None of them links
# another of ours, so they carry no RUNPATH.
function(kvz_install_libraries)
  install(TARGETS ${ARGN} LIBRARY DESTINATION "${KVZ_INSTALL_PRIVATE_LIBDIR}")
endfunction()

# kvz_install_translations(QM_FILE...): compiled translations, e.g. the QM_FILES_OUTPUT_VARIABLE
# of qt_add_translations(). A listed file that was not generated fails the installation.
function(kvz_install_translations)
  install(FILES ${ARGN} DESTINATION "${KVZ_INSTALL_TRANSLATIONSDIR}")
endfunction()
