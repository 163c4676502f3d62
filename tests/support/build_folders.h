/* The folders of this build that the test programs and benchmarks read, for
 * C and C++ alike. They come from one small library whose only source CMake
 * writes into the build folder (cmake/Targets.cmake): a clone's path compiled
 * into every object would make each of them differ between two clones, and a
 * fresh clone would compile them all again instead of finding them in the
 * compiler cache. */
#ifndef WEXHOLLOW_TEST_BUILD_FOLDERS_H
#define WEXHOLLOW_TEST_BUILD_FOLDERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The source tree the build was made from. */
const char* build_source_dir(void);
/* The build folder. */
const char* build_binary_dir(void);
/* Its programs and shared libraries. */
const char* build_bin_dir(void);
/* The fixtures made at build time (tools/fixtures). */
const char* build_fixtures_dir(void);
/* The converters' and voices' assets made at build time. */
const char* build_g2p_root(void);
/* The dependency cache the build read (scripts/bootstrap fills it). */
const char* build_deps_dir(void);
/* The speech library, as an outside program loads it. */
const char* build_speech_library(void);

#ifdef __cplusplus
}
#endif

#endif
