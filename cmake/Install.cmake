# The installation's layout, for scripts/install: `cmake --install BUILD
# --component wexhollow --prefix DIR` copies a finished build, building
# nothing. The programs sit at the root, where the launcher looks for them,
# and find their libraries there ($ORIGIN), not in the build folder.
if(WEXHOLLOW_SANITIZER_BUILD OR WEXHOLLOW_FUZZ)
  return()
endif()
set_target_properties(wexhollow_app Wexhollow wexhollow PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS wexhollow_app Wexhollow RUNTIME DESTINATION . COMPONENT wexhollow)
install(TARGETS wexhollow LIBRARY DESTINATION . COMPONENT wexhollow)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/app/gui/collect-logs.sh DESTINATION . COMPONENT wexhollow)
# The modders' guide, which the player's read-me names.
install(FILES ${PROJECT_SOURCE_DIR}/docs/game-bridge.md DESTINATION . COMPONENT wexhollow)
# Beside the engine: the speech library looks there first.
install(FILES ${ORT_DIR}/lib/libonnxruntime.so.1 DESTINATION . COMPONENT wexhollow)
# The sample world where the engine looks by default, and the player's
# voices folder, empty.
install(FILES ${PROJECT_SOURCE_DIR}/data/sample-world/setting.txt DESTINATION . COMPONENT wexhollow)
install(FILES ${WEXHOLLOW_FIXTURES_DIR}/sample-world/npcs.sqlite DESTINATION data/kcd2 COMPONENT wexhollow)
install(DIRECTORY DESTINATION data/kcd2/voices COMPONENT wexhollow)
# The player's read-me, which the launcher's "Read me" opens; the licences
# file beside it depends on the chat model, so scripts/install writes it.
configure_file(${PROJECT_SOURCE_DIR}/data/install/README.txt.in ${CMAKE_BINARY_DIR}/install/README.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/README.txt DESTINATION . COMPONENT wexhollow)
